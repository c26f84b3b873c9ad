// BaseForm: an undecorated top-level window that the taskbar can still minimise and
// restore, with a 2-pixel border strip (colour 0xE3E3E3) around its one child in the
// normal state and none when maximised. The strip's corners and sides are resize
// handles. Owns its GtkWindow (one reference); the child belongs to the window.
#pragma once

#include <gtk/gtk.h>

#include "framework/gobject_ptr.h"
#include "handlers/mainbench/main_bench_window.h"

namespace velmora {

class BaseForm {
 public:
  BaseForm();
  virtual ~BaseForm();
  BaseForm(const BaseForm&) = delete;
  BaseForm& operator=(const BaseForm&) = delete;

  GtkWindow* Window() const { return window_.get(); }
  // The state as last reported by the window manager, or as last asked for.
  BenchWindowState State() const { return state_; }

 protected:
  // Puts the form's one child inside the border strip.
  void SetContent(GtkWidget* child);
  void Maximize();
  void Restore();
  void Minimize();
  // Called after every state change the window manager reports.
  virtual void StateChanged() {}

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer self);
  // FormResize: the strip and the inset follow the state.
  void ApplyState();

  GObjectPtr<GtkWindow> window_;
  BenchWindowState state_ = BenchWindowState::kNormal;
};

}  // namespace velmora
