// Page tasks without a trip through WebKit's task queues. Each context gets a private
// EventTarget with one native listener, made when the context is set up (before any
// page script, so the constructors and methods are the genuine ones) and never shown
// to page script. A posted task waits in a queue; a main-loop source at the priority of
// WebKit's own tasks runs the queue, each task by dispatching the target's event. An
// event listener is run by WebCore, which performs a microtask checkpoint when the
// outermost script returns: each callback is followed by its promise continuations,
// as after any task of the page. (A private MessageChannel gives the same order, but a
// port message costs about 300 us in this WebKit, measured; it seems to travel through
// another process.) Without a target (setup failed) a task runs as a plain call. After
// 100 ms of tasks back to back the source waits 1 ms, so that the main loop's sources of
// lower priority (the engine's collection timers) are not held off for as long as a page
// keeps posting.
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <utility>

#include "framework/wake_source.h"
#include "render/jsc/js_value.h"
#include "render/page_task.h"

namespace velmora::render {

class EventPageTaskPoster : public PageTaskPoster {
 public:
  EventPageTaskPoster();
  EventPageTaskPoster(const EventPageTaskPoster&) = delete;
  EventPageTaskPoster& operator=(const EventPageTaskPoster&) = delete;
  ~EventPageTaskPoster() override;

  // Makes the event target of a new context (call before page script runs).
  void Attach(JSContextRef ctx);
  void Post(JSGlobalContextRef ctx, PageTask task) override;
  void ForgetContext(JSGlobalContextRef ctx) override;

 private:
  struct Target {
    uint64_t serial = 0;  // contexts' addresses are reused; the serial is not
    jsc::JsProtected target;
    jsc::JsProtected event;
    jsc::JsProtected dispatch;  // EventTarget.prototype.dispatchEvent
    std::deque<PageTask> queue;
  };

  void RunReady();
  // Makes the source ready now, or at the end of a breather (see the .cpp).
  void Arm();
  // Runs the oldest task of the context with that serial (if it still exists).
  void RunOne(JSGlobalContextRef ctx, uint64_t serial);

  std::unordered_map<JSGlobalContextRef, Target> targets_;
  // Posting order across contexts: one entry per posted task.
  std::deque<std::pair<JSGlobalContextRef, uint64_t>> ready_;
  uint64_t next_serial_ = 0;
  uint64_t ran_ = 0;  // tasks run so far
  // Monotonic times (us): the start of the current run of tasks back to back, the end of
  // the last turn, and until when the source waits.
  gint64 run_since_ = 0;
  gint64 last_run_end_ = 0;
  gint64 breather_until_ = 0;
  WakeSource wake_;  // runs RunReady
};

}  // namespace velmora::render
