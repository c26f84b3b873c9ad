#include "render/extension/event_page_task_poster.h"

#include "render/jsc/js_native.h"

namespace velmora::render {

namespace {

// WebKit's own tasks (run-loop dispatches, DOM timers) run at this main-loop priority;
// page tasks take their turn among them rather than before or after all of them.
constexpr int kWebKitTaskPriority = 100;

constexpr const char* kEventType = "velmora-task";

// Page tasks that keep coming (a page reading a cursor batch after batch) would keep the
// source ready at every turn of the main loop, and GLib then never runs the sources of
// lower priority: the engine's garbage-collection timers among them, so the heap grows
// by hundreds of megabytes. After this long of tasks back to back the source waits a
// moment, in which those run.
constexpr gint64 kLongestRunUs = 100'000;
constexpr gint64 kBreatherUs = 1'000;
// Turns of the main loop less than this apart count as one run of tasks.
constexpr gint64 kSameRunUs = 2'000;

JSObjectRef ObjectMember(JSContextRef ctx, JSObjectRef object, const char* name) {
  if (!object) return nullptr;
  JSValueRef v = jsc::GetProperty(ctx, object, name);
  return v && JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

JSObjectRef Construct(JSContextRef ctx, JSObjectRef ctor, std::span<const JSValueRef> args) {
  if (!ctor || !JSObjectIsConstructor(ctx, ctor)) return nullptr;
  JSValueRef exception = nullptr;
  JSObjectRef made = JSObjectCallAsConstructor(ctx, ctor, args.size(), args.data(), &exception);
  return exception ? nullptr : made;
}

}  // namespace

EventPageTaskPoster::EventPageTaskPoster()
    : wake_(
          nullptr, kWebKitTaskPriority,
          [](void* self) { static_cast<EventPageTaskPoster*>(self)->RunReady(); }, this) {}

EventPageTaskPoster::~EventPageTaskPoster() = default;

void EventPageTaskPoster::Attach(JSContextRef ctx) {
  JSGlobalContextRef global_ctx = JSContextGetGlobalContext(ctx);
  Target entry;
  entry.serial = ++next_serial_;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSObjectRef target = Construct(ctx, ObjectMember(ctx, global, "EventTarget"), {});
  JSValueRef type = jsc::MakeStringUtf8(ctx, kEventType);
  JSObjectRef event = Construct(ctx, ObjectMember(ctx, global, "Event"), {&type, 1});
  JSObjectRef add = ObjectMember(ctx, target, "addEventListener");
  JSObjectRef dispatch = ObjectMember(ctx, target, "dispatchEvent");
  if (target && event && add && dispatch && JSObjectIsFunction(ctx, add) &&
      JSObjectIsFunction(ctx, dispatch)) {
    const uint64_t serial = entry.serial;
    JSObjectRef listener = jsc::MakeFunction(ctx, "run", [this, global_ctx, serial](const jsc::JsCall&) {
      RunOne(global_ctx, serial);
      return nullptr;
    });
    JSValueRef args[] = {type, listener};
    JSValueRef exception = nullptr;
    jsc::CallFunction(ctx, add, target, args, &exception);
    if (!exception) {
      entry.target = jsc::JsProtected(ctx, target);
      entry.event = jsc::JsProtected(ctx, event);
      entry.dispatch = jsc::JsProtected(ctx, dispatch);
    }
  }
  targets_.insert_or_assign(global_ctx, std::move(entry));
}

void EventPageTaskPoster::Post(JSGlobalContextRef ctx, PageTask task) {
  auto it = targets_.find(ctx);
  if (it == targets_.end()) return;  // not a context of ours (or released): dropped
  it->second.queue.push_back(std::move(task));
  ready_.emplace_back(ctx, it->second.serial);
  Arm();
}

void EventPageTaskPoster::Arm() {
  const gint64 now = g_get_monotonic_time();
  if (breather_until_ > now) {
    wake_.WakeAt(breather_until_);
  } else {
    wake_.Wake();
  }
}

void EventPageTaskPoster::RunReady() {
  const gint64 started = g_get_monotonic_time();
  if (started - last_run_end_ > kSameRunUs) run_since_ = started;
  // The tasks queued when the source fired; those they post wait for the next turn, so
  // WebKit's own tasks are not held back by a chain of page tasks.
  for (size_t n = ready_.size(); n > 0 && !ready_.empty(); --n) {
    const auto [ctx, serial] = ready_.front();
    ready_.pop_front();
    auto it = targets_.find(ctx);
    if (it == targets_.end() || it->second.serial != serial || it->second.queue.empty()) continue;
    if (!it->second.dispatch) {
      RunOne(ctx, serial);
      continue;
    }
    // Copies: the task may release this context (and its entry) while it runs.
    jsc::JsProtected dispatch = it->second.dispatch;
    jsc::JsProtected target = it->second.target;
    JSValueRef event = it->second.event.get();
    const uint64_t ran = ran_;
    jsc::CallFunction(ctx, dispatch.Object(), target.Object(), {&event, 1});
    if (ran_ == ran) RunOne(ctx, serial);  // the listener did not run: the task still must
  }
  last_run_end_ = g_get_monotonic_time();
  if (last_run_end_ - run_since_ > kLongestRunUs) {
    breather_until_ = last_run_end_ + kBreatherUs;
    run_since_ = breather_until_;
  }
  if (!ready_.empty()) Arm();
}

void EventPageTaskPoster::RunOne(JSGlobalContextRef ctx, uint64_t serial) {
  auto it = targets_.find(ctx);
  if (it == targets_.end() || it->second.serial != serial || it->second.queue.empty()) return;
  PageTask task = std::move(it->second.queue.front());
  it->second.queue.pop_front();
  ++ran_;
  task();  // may post more tasks or release contexts: `it` is not used after this
}

void EventPageTaskPoster::ForgetContext(JSGlobalContextRef ctx) {
  // Entries still in ready_ find no target (or another serial) and are skipped.
  targets_.erase(ctx);
}

}  // namespace velmora::render
