// Deferred work that must run as a task of a page: answers of queries and the delayed
// callbacks of modules. Run from a plain main-loop source, a page callback would not see
// its promise continuations run before the next callback; run as a task of the page,
// each callback is followed by its microtasks, as in a browser.
//
// A poster decides how a task reaches the page: the web extension owns one that
// dispatches a private event per task (event_page_task_poster.h) and hands it to the
// page's router and, through the module loader, to the modules; tests use a manual
// queue. A task posted for a context that is released before it runs is dropped.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <deque>
#include <functional>
#include <span>
#include <utility>

namespace velmora::render {

using PageTask = std::function<void()>;

class PageTaskPoster {
 public:
  virtual ~PageTaskPoster() = default;
  // Runs task later, on the main thread, as a task of ctx's page.
  virtual void Post(JSGlobalContextRef ctx, PageTask task) = 0;
  // ctx is released: drop its queued tasks.
  virtual void ForgetContext(JSGlobalContextRef ctx) = 0;

  // Calls callback later with no receiver and these arguments, in its context, as a task
  // of that page. callback and the arguments are kept alive until then; an exception the
  // callback throws is left to the page.
  void PostCallback(JSContextRef ctx, JSObjectRef callback, std::span<const JSValueRef> args);
};

// A poster that queues tasks until RunPending (tests, and a bare context).
class ManualPageTaskQueue : public PageTaskPoster {
 public:
  void Post(JSGlobalContextRef ctx, PageTask task) override;
  void ForgetContext(JSGlobalContextRef ctx) override;
  // Runs queued tasks in order, including those posted while running; returns how many ran.
  size_t RunPending();
  size_t size() const { return tasks_.size(); }

 private:
  std::deque<std::pair<JSGlobalContextRef, PageTask>> tasks_;
};

}  // namespace velmora::render
