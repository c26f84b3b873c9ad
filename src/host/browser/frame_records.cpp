#include "host/browser/frame_records.h"

namespace velmora {

std::string WebKitFrameRecord::GetUrl() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void WebKitFrameRecord::SetUrl(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

std::shared_ptr<WebKitFrameRecord> FrameRecords::GetOrAdd(int64_t id) {
  auto it = records_.find(id);
  if (it != records_.end()) return it->second;
  if (records_.size() >= kMaxFrameRecords) return nullptr;  // ids past the cap are not believed
  auto record = std::make_shared<WebKitFrameRecord>(id, false);
  records_.emplace(id, record);
  return record;
}

}  // namespace velmora
