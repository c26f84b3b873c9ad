#include "render/extension/channel_page_task_poster.h"

#include <glib.h>

#include <memory>

#include "render/jsc/js_native.h"

namespace velmora::render {

namespace {

struct IdleRun {
  ChannelPageTaskPoster* poster;
  JSGlobalContextRef ctx;
  uint64_t serial;
};

JSObjectRef ObjectMember(JSContextRef ctx, JSObjectRef object, const char* name) {
  if (!object) return nullptr;
  JSValueRef v = jsc::GetProperty(ctx, object, name);
  return v && JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

}  // namespace

ChannelPageTaskPoster::~ChannelPageTaskPoster() = default;

void ChannelPageTaskPoster::Attach(JSContextRef ctx) {
  JSGlobalContextRef global_ctx = JSContextGetGlobalContext(ctx);
  Channel channel;
  channel.serial = ++next_serial_;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  if (JSObjectRef ctor = ObjectMember(ctx, global, "MessageChannel")) {
    JSValueRef exception = nullptr;
    JSObjectRef mc = JSObjectCallAsConstructor(ctx, ctor, 0, nullptr, &exception);
    JSObjectRef port1 = exception ? nullptr : ObjectMember(ctx, mc, "port1");
    JSObjectRef port2 = exception ? nullptr : ObjectMember(ctx, mc, "port2");
    JSObjectRef post = ObjectMember(ctx, port2, "postMessage");
    if (port1 && port2 && post && JSObjectIsFunction(ctx, post)) {
      const uint64_t serial = channel.serial;
      JSObjectRef run = jsc::MakeFunction(ctx, "run", [this, global_ctx, serial](const jsc::JsCall&) {
        RunOne(global_ctx, serial);
        return nullptr;
      });
      if (jsc::SetProperty(ctx, port1, "onmessage", run)) {
        channel.port1 = jsc::JsProtected(ctx, port1);
        channel.port2 = jsc::JsProtected(ctx, port2);
        channel.post_message = jsc::JsProtected(ctx, post);
      }
    }
  }
  channels_.insert_or_assign(global_ctx, std::move(channel));
}

void ChannelPageTaskPoster::Post(JSGlobalContextRef ctx, PageTask task) {
  auto it = channels_.find(ctx);
  if (it == channels_.end()) return;  // not a context of ours (or released): dropped
  Channel& channel = it->second;
  channel.queue.push_back(std::move(task));
  if (channel.post_message) {
    JSValueRef arg = JSValueMakeNull(ctx);
    JSValueRef exception = nullptr;
    jsc::CallFunction(ctx, channel.post_message.object(), channel.port2.object(), {&arg, 1}, &exception);
    if (!exception) return;
  }
  g_idle_add(&ChannelPageTaskPoster::OnIdle, new IdleRun{this, ctx, channel.serial});
}

int ChannelPageTaskPoster::OnIdle(void* data) {
  std::unique_ptr<IdleRun> run(static_cast<IdleRun*>(data));
  run->poster->RunOne(run->ctx, run->serial);
  return G_SOURCE_REMOVE;
}

void ChannelPageTaskPoster::RunOne(JSGlobalContextRef ctx, uint64_t serial) {
  auto it = channels_.find(ctx);
  if (it == channels_.end() || it->second.serial != serial || it->second.queue.empty()) return;
  PageTask task = std::move(it->second.queue.front());
  it->second.queue.pop_front();
  task();  // may post more tasks or release contexts: `it` is not used after this
}

void ChannelPageTaskPoster::ForgetContext(JSGlobalContextRef ctx) {
  auto it = channels_.find(ctx);
  if (it == channels_.end()) return;
  // Messages still queued for its port find no channel (or another serial) and do nothing.
  channels_.erase(it);
}

}  // namespace velmora::render
