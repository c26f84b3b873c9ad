// The host's records of one page's sub-frames, made as the web process reports frames
// or their queries arrive. The ids come from the web process, so the table is bounded:
// a web process inventing frame ids cannot grow the host's memory. Owned by the page's
// browser; used on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/browser.h"

namespace velmora {

class WebKitFrameRecord final : public Frame {
 public:
  WebKitFrameRecord(int64_t id, bool is_main) : id_(id), is_main_(is_main) {}
  int64_t GetIdentifier() const override { return id_; }
  bool IsMain() const override { return is_main_; }
  std::string GetUrl() const override;
  void SetUrl(std::string url);
  void SetIdentifier(int64_t id) { id_ = id; }

 private:
  int64_t id_;
  bool is_main_;
  mutable std::mutex mutex_;  // the URL may be read from a job thread
  std::string url_;
};

class FrameRecords {
 public:
  // Sub-frame records kept per page at most.
  static constexpr size_t kMaxFrameRecords = 1000;

  // The record of frame id, made on first sight; null once kMaxFrameRecords are kept.
  std::shared_ptr<WebKitFrameRecord> GetOrAdd(int64_t id);
  // All records go when the main frame commits a new document.
  void Clear() { records_.clear(); }
  size_t Size() const { return records_.size(); }

 private:
  std::map<int64_t, std::shared_ptr<WebKitFrameRecord>> records_;
};

}  // namespace velmora
