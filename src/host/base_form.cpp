#include "host/base_form.h"

#include "host/border_hit_test.h"

namespace velmora {
namespace {

constexpr int kInset = 2;
constexpr double kBorderGrey = 227.0 / 255.0;  // 0xE3E3E3

bool EdgeOf(BorderHit hit, GdkWindowEdge& edge) {
  switch (hit) {
    case BorderHit::TopLeft: edge = GDK_WINDOW_EDGE_NORTH_WEST; return true;
    case BorderHit::Top: edge = GDK_WINDOW_EDGE_NORTH; return true;
    case BorderHit::TopRight: edge = GDK_WINDOW_EDGE_NORTH_EAST; return true;
    case BorderHit::Left: edge = GDK_WINDOW_EDGE_WEST; return true;
    case BorderHit::Right: edge = GDK_WINDOW_EDGE_EAST; return true;
    case BorderHit::BottomLeft: edge = GDK_WINDOW_EDGE_SOUTH_WEST; return true;
    case BorderHit::Bottom: edge = GDK_WINDOW_EDGE_SOUTH; return true;
    case BorderHit::BottomRight: edge = GDK_WINDOW_EDGE_SOUTH_EAST; return true;
    case BorderHit::None: break;
  }
  return false;
}

const char* CursorOf(BorderHit hit) {
  switch (hit) {
    case BorderHit::TopLeft: return "nw-resize";
    case BorderHit::Top: return "n-resize";
    case BorderHit::TopRight: return "ne-resize";
    case BorderHit::Left: return "w-resize";
    case BorderHit::Right: return "e-resize";
    case BorderHit::BottomLeft: return "sw-resize";
    case BorderHit::Bottom: return "s-resize";
    case BorderHit::BottomRight: return "se-resize";
    case BorderHit::None: break;
  }
  return nullptr;
}

}  // namespace

TBaseForm::TBaseForm() : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  g_object_ref_sink(window_);
  // Undecorated, yet still a normal window: the taskbar and the window manager's
  // keyboard commands can minimise and restore it.
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  ApplyState();
}

TBaseForm::~TBaseForm() {
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

void TBaseForm::SetContent(GtkWidget* child) { gtk_container_add(GTK_CONTAINER(window_), child); }

void TBaseForm::Maximize() {
  // A minimised window must come back before it can be maximised.
  if (state_ == BenchWindowState::Minimized) gtk_window_deiconify(window_);
  gtk_window_maximize(window_);
  state_ = BenchWindowState::Maximized;
  ApplyState();
}

void TBaseForm::Restore() {
  if (state_ == BenchWindowState::Minimized) gtk_window_deiconify(window_);
  gtk_window_unmaximize(window_);
  state_ = BenchWindowState::Normal;
  ApplyState();
}

void TBaseForm::Minimize() { gtk_window_iconify(window_); }

void TBaseForm::ApplyState() {
  // Maximised means the work area: the window manager sizes a maximised window to the
  // monitor's work area (struts of panels excluded), so nothing is set by hand here.
  if (state_ == BenchWindowState::Minimized) return;
  gtk_container_set_border_width(GTK_CONTAINER(window_), state_ == BenchWindowState::Maximized ? 0 : kInset);
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

gboolean TBaseForm::OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  // The strip: everything the child does not cover.
  cairo_set_source_rgb(cr, kBorderGrey, kBorderGrey, kBorderGrey);
  cairo_paint(cr);
  return FALSE;
}

gboolean TBaseForm::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* form = static_cast<TBaseForm*>(self);
  const GdkWindowState s = event->new_window_state;
  if (s & GDK_WINDOW_STATE_ICONIFIED)
    form->state_ = BenchWindowState::Minimized;
  else if (s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    form->state_ = BenchWindowState::Maximized;
  else
    form->state_ = BenchWindowState::Normal;
  form->ApplyState();
  form->StateChanged();
  return FALSE;
}

gboolean TBaseForm::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* form = static_cast<TBaseForm*>(self);
  if (form->state_ != BenchWindowState::Normal || event->button != 1 || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  GdkWindowEdge edge;
  if (!EdgeOf(BorderHitTest(static_cast<int>(event->x), static_cast<int>(event->y),
                            gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)),
              edge))
    return FALSE;
  gtk_window_begin_resize_drag(form->window_, edge, static_cast<int>(event->button), static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
  return TRUE;
}

gboolean TBaseForm::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* form = static_cast<TBaseForm*>(self);
  GdkWindow* gdkWindow = gtk_widget_get_window(widget);
  if (!gdkWindow) return FALSE;
  const BorderHit hit = form->state_ == BenchWindowState::Normal
                            ? BorderHitTest(static_cast<int>(event->x), static_cast<int>(event->y),
                                            gtk_widget_get_allocated_width(widget),
                                            gtk_widget_get_allocated_height(widget))
                            : BorderHit::None;
  const char* name = CursorOf(hit);
  GdkCursor* cursor = name ? gdk_cursor_new_from_name(gdk_window_get_display(gdkWindow), name) : nullptr;
  gdk_window_set_cursor(gdkWindow, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

}  // namespace velmora
