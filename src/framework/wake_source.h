// A GLib main-context source that runs one callback each time it is woken: always
// attached, armed by setting its ready time, so a wake costs no new source and any
// number of wakes before the callback runs count as one. Wake may be called from any
// thread; the callback runs on the thread that runs the context. Owns its source, which
// is destroyed with it (call the destructor on the context's thread).
#pragma once

#include <glib.h>

namespace velmora {

class WakeSource {
 public:
  using Callback = void (*)(void* data);

  // context: nullptr = the default main context.
  WakeSource(GMainContext* context, int priority, Callback callback, void* data);
  ~WakeSource();
  WakeSource(const WakeSource&) = delete;
  WakeSource& operator=(const WakeSource&) = delete;

  // Makes the callback run at the context's next turn (thread-safe).
  void Wake() { g_source_set_ready_time(source_, 0); }
  // Makes it run once g_get_monotonic_time() reaches due_us (thread-safe); replaces an
  // earlier wake that has not run yet.
  void WakeAt(int64_t due_us) { g_source_set_ready_time(source_, due_us); }

 private:
  static gboolean OnReady(gpointer self);

  Callback callback_;
  void* data_;
  GSource* source_;
};

}  // namespace velmora
