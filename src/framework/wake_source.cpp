#include "framework/wake_source.h"

namespace velmora {
namespace {

// Disarms before the callback, so a wake from inside it (or from another thread while
// it runs) makes it run once more.
gboolean DispatchReady(GSource* source, GSourceFunc callback, gpointer data) {
  g_source_set_ready_time(source, -1);
  return callback ? callback(data) : G_SOURCE_CONTINUE;
}

GSourceFuncs g_wake_source_funcs = {nullptr, nullptr, DispatchReady, nullptr, nullptr, nullptr};

}  // namespace

WakeSource::WakeSource(GMainContext* context, int priority, Callback callback, void* data)
    : callback_(callback), data_(data), source_(g_source_new(&g_wake_source_funcs, sizeof(GSource))) {
  g_source_set_priority(source_, priority);
  g_source_set_callback(source_, &WakeSource::OnReady, this, nullptr);
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, context);
}

WakeSource::~WakeSource() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

gboolean WakeSource::OnReady(gpointer self) {
  auto* wake = static_cast<WakeSource*>(self);
  wake->callback_(wake->data_);
  return G_SOURCE_CONTINUE;
}

}  // namespace velmora
