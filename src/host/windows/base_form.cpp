#include "host/windows/base_form.h"

#include "host/windows/border_hit_test.h"

namespace velmora {
namespace {

constexpr int kInset = 2;
constexpr double kBorderGrey = 227.0 / 255.0;  // 0xE3E3E3

bool EdgeOf(BorderHit hit, GdkWindowEdge& edge) {
  switch (hit) {
    case BorderHit::kTopLeft: edge = GDK_WINDOW_EDGE_NORTH_WEST; return true;
    case BorderHit::kTop: edge = GDK_WINDOW_EDGE_NORTH; return true;
    case BorderHit::kTopRight: edge = GDK_WINDOW_EDGE_NORTH_EAST; return true;
    case BorderHit::kLeft: edge = GDK_WINDOW_EDGE_WEST; return true;
    case BorderHit::kRight: edge = GDK_WINDOW_EDGE_EAST; return true;
    case BorderHit::kBottomLeft: edge = GDK_WINDOW_EDGE_SOUTH_WEST; return true;
    case BorderHit::kBottom: edge = GDK_WINDOW_EDGE_SOUTH; return true;
    case BorderHit::kBottomRight: edge = GDK_WINDOW_EDGE_SOUTH_EAST; return true;
    case BorderHit::kNone: break;
  }
  return false;
}

const char* CursorOf(BorderHit hit) {
  switch (hit) {
    case BorderHit::kTopLeft: return "nw-resize";
    case BorderHit::kTop: return "n-resize";
    case BorderHit::kTopRight: return "ne-resize";
    case BorderHit::kLeft: return "w-resize";
    case BorderHit::kRight: return "e-resize";
    case BorderHit::kBottomLeft: return "sw-resize";
    case BorderHit::kBottom: return "s-resize";
    case BorderHit::kBottomRight: return "se-resize";
    case BorderHit::kNone: break;
  }
  return nullptr;
}

}  // namespace

BaseForm::BaseForm() : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  g_object_ref_sink(window_.get());
  // Undecorated, yet still a normal window: the taskbar and the window manager's
  // keyboard commands can minimise and restore it.
  gtk_window_set_decorated(window_.get(), FALSE);
  gtk_window_set_type_hint(window_.get(), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_set_app_paintable(GTK_WIDGET(window_.get()), TRUE);
  gtk_widget_add_events(GTK_WIDGET(window_.get()), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(window_.get(), "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_.get(), "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_.get(), "motion-notify-event", G_CALLBACK(OnMotion), this);
  ApplyState();
}

BaseForm::~BaseForm() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

void BaseForm::SetContent(GtkWidget* child) { gtk_container_add(GTK_CONTAINER(window_.get()), child); }

void BaseForm::Maximize() {
  // A minimised window must come back before it can be maximised.
  if (state_ == BenchWindowState::kMinimized) gtk_window_deiconify(window_.get());
  gtk_window_maximize(window_.get());
  state_ = BenchWindowState::kMaximized;
  ApplyState();
}

void BaseForm::Restore() {
  if (state_ == BenchWindowState::kMinimized) gtk_window_deiconify(window_.get());
  gtk_window_unmaximize(window_.get());
  state_ = BenchWindowState::kNormal;
  ApplyState();
}

void BaseForm::Minimize() { gtk_window_iconify(window_.get()); }

void BaseForm::ApplyState() {
  // Maximised means the work area: the window manager sizes a maximised window to the
  // monitor's work area (struts of panels excluded), so nothing is set by hand here.
  if (state_ == BenchWindowState::kMinimized) return;
  gtk_container_set_border_width(GTK_CONTAINER(window_.get()),
                                 state_ == BenchWindowState::kMaximized ? 0 : kInset);
  gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
}

gboolean BaseForm::OnDraw(GtkWidget*, cairo_t* cr, gpointer) {
  // The strip: everything the child does not cover.
  cairo_set_source_rgb(cr, kBorderGrey, kBorderGrey, kBorderGrey);
  cairo_paint(cr);
  return FALSE;
}

gboolean BaseForm::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* form = static_cast<BaseForm*>(self);
  const GdkWindowState s = event->new_window_state;
  if (s & GDK_WINDOW_STATE_ICONIFIED)
    form->state_ = BenchWindowState::kMinimized;
  else if (s & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    form->state_ = BenchWindowState::kMaximized;
  else
    form->state_ = BenchWindowState::kNormal;
  form->ApplyState();
  form->StateChanged();
  return FALSE;
}

gboolean BaseForm::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* form = static_cast<BaseForm*>(self);
  if (form->state_ != BenchWindowState::kNormal || event->button != 1 || event->type != GDK_BUTTON_PRESS)
    return FALSE;
  GdkWindowEdge edge;
  if (!EdgeOf(BorderHitTest(static_cast<int>(event->x), static_cast<int>(event->y),
                            gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)),
              edge))
    return FALSE;
  gtk_window_begin_resize_drag(form->window_.get(), edge, static_cast<int>(event->button),
                               static_cast<int>(event->x_root), static_cast<int>(event->y_root), event->time);
  return TRUE;
}

gboolean BaseForm::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* form = static_cast<BaseForm*>(self);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  const BorderHit hit =
      form->state_ == BenchWindowState::kNormal
          ? BorderHitTest(static_cast<int>(event->x), static_cast<int>(event->y),
                          gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget))
          : BorderHit::kNone;
  const char* name = CursorOf(hit);
  const GObjectPtr<GdkCursor> cursor(name ? gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), name)
                                          : nullptr);
  gdk_window_set_cursor(gdk_window, cursor.get());
  return FALSE;
}

}  // namespace velmora
