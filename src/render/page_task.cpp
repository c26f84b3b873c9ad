#include "render/page_task.h"

#include <vector>

#include "render/jsc/js_value.h"

namespace velmora::render {

void PageTaskPoster::PostCallback(JSContextRef ctx, JSObjectRef callback, std::span<const JSValueRef> args) {
  std::vector<jsc::JsProtected> kept;
  kept.reserve(args.size() + 1);
  kept.emplace_back(ctx, callback);
  for (JSValueRef a : args) kept.emplace_back(ctx, a);
  Post(JSContextGetGlobalContext(ctx), [kept = std::move(kept)] {
    JSGlobalContextRef gctx = kept[0].Context();
    JSObjectRef fn = kept[0].Object();
    if (!fn || !JSObjectIsFunction(gctx, fn)) return;
    std::vector<JSValueRef> values;
    values.reserve(kept.size() - 1);
    for (size_t i = 1; i < kept.size(); ++i) values.push_back(kept[i].get());
    jsc::CallFunction(gctx, fn, nullptr, values);
  });
}

void ManualPageTaskQueue::Post(JSGlobalContextRef ctx, PageTask task) {
  tasks_.emplace_back(ctx, std::move(task));
}

void ManualPageTaskQueue::ForgetContext(JSGlobalContextRef ctx) {
  std::erase_if(tasks_, [ctx](const auto& entry) { return entry.first == ctx; });
}

size_t ManualPageTaskQueue::RunPending() {
  size_t ran = 0;
  while (!tasks_.empty()) {
    PageTask task = std::move(tasks_.front().second);
    tasks_.pop_front();
    task();
    ++ran;
  }
  return ran;
}

}  // namespace velmora::render
