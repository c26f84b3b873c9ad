// Page tasks through a private MessageChannel per context: each posted task is one
// message on the channel, so it runs as a task of the page and the page's microtasks
// run after it, as after any event. The channel is made when the context is set up,
// before any page script, so its constructor and postMessage are the genuine ones; page
// script never sees the channel. Without a channel (setup failed) tasks fall back to
// main-loop idle sources.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <deque>
#include <unordered_map>

#include "render/jsc/js_value.h"
#include "render/page_task.h"

namespace velmora::render {

class ChannelPageTaskPoster : public IPageTaskPoster {
 public:
  ChannelPageTaskPoster() = default;
  ChannelPageTaskPoster(const ChannelPageTaskPoster&) = delete;
  ChannelPageTaskPoster& operator=(const ChannelPageTaskPoster&) = delete;
  ~ChannelPageTaskPoster() override;

  // Makes the channel of a new context (call before page script runs).
  void Attach(JSContextRef ctx);
  void Post(JSGlobalContextRef ctx, PageTask task) override;
  void ForgetContext(JSGlobalContextRef ctx) override;

 private:
  struct Channel {
    uint64_t serial = 0;  // contexts' addresses are reused; the serial is not
    jsc::JsProtected port1;
    jsc::JsProtected port2;
    jsc::JsProtected post_message;
    std::deque<PageTask> queue;
  };
  // Runs the oldest task of the channel with that serial (if it still exists).
  void RunOne(JSGlobalContextRef ctx, uint64_t serial);
  static int OnIdle(void* data);

  std::unordered_map<JSGlobalContextRef, Channel> channels_;
  uint64_t next_serial_ = 0;
};

}  // namespace velmora::render
