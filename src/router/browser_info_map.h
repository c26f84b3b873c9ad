// Two-level map browser id -> info id -> info object, in which each router half keeps
// its pending queries. Info objects are shared: the map holds one reference and
// Find/visitors hand out another, so whoever removes an entry keeps the object alive
// as long as it needs it. Not thread-safe: each map belongs to one router thread.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// Hash for the info ids: integers and (context id, request id) pairs.
struct InfoIdHash {
  template <class T>
  size_t operator()(const T& v) const {
    return std::hash<T>{}(v);
  }
  size_t operator()(const std::pair<int32_t, int32_t>& v) const {
    return std::hash<uint64_t>{}((static_cast<uint64_t>(static_cast<uint32_t>(v.first)) << 32) |
                                 static_cast<uint32_t>(v.second));
  }
};

template <class IdType, class InfoType>
class BrowserInfoMap {
 public:
  using InfoPtr = std::shared_ptr<InfoType>;

  class Visitor {
   public:
    virtual ~Visitor() = default;
    // Set remove to drop the entry; return false to stop the walk.
    virtual bool OnNextInfo(int browser_id, IdType info_id, const InfoPtr& info, bool& remove) = 0;
  };

  // A visitor from a callable with the OnNextInfo signature.
  template <class Fn>
  class FunctionVisitor final : public Visitor {
   public:
    explicit FunctionVisitor(Fn fn) : fn_(std::move(fn)) {}
    bool OnNextInfo(int browser_id, IdType info_id, const InfoPtr& info, bool& remove) override {
      return fn_(browser_id, info_id, info, remove);
    }

   private:
    Fn fn_;
  };

  BrowserInfoMap() = default;
  BrowserInfoMap(const BrowserInfoMap&) = delete;
  BrowserInfoMap& operator=(const BrowserInfoMap&) = delete;

  // Adding an id already present for the browser is a programming error.
  void Add(int browser_id, IdType info_id, InfoPtr info) {
    auto& inner = browser_info_map_[browser_id];
    const bool inserted = inner.emplace(info_id, std::move(info)).second;
    if (!inserted) Fail("BrowserInfoMap::Add: duplicate info id");
  }

  // The entry's object, or null. With a visitor, OnNextInfo runs once and may remove
  // the entry; the object is returned either way.
  InfoPtr Find(int browser_id, IdType info_id, Visitor* visitor = nullptr) {
    auto outer = browser_info_map_.find(browser_id);
    if (outer == browser_info_map_.end()) return nullptr;
    auto& inner = outer->second;
    auto it = inner.find(info_id);
    if (it == inner.end()) return nullptr;
    InfoPtr info = it->second;
    if (visitor) {
      bool remove = false;
      visitor->OnNextInfo(browser_id, info_id, info, remove);
      if (remove) {
        inner.erase(info_id);  // the visitor may have changed the map: erase by key
        if (inner.empty()) browser_info_map_.erase(browser_id);
      }
    }
    return info;
  }

  // Every entry of every browser, over snapshots: the visitor may remove the entry it
  // visits. A false return ends the walk after the current browser's clean-up.
  void FindAll(Visitor* visitor) {
    if (!visitor) Fail("BrowserInfoMap::FindAll: visitor required");
    if (browser_info_map_.empty()) return;
    std::vector<int> browsers;
    browsers.reserve(browser_info_map_.size());
    for (const auto& [id, inner] : browser_info_map_) browsers.push_back(id);
    for (int browser_id : browsers) {
      if (!VisitBrowser(browser_id, visitor)) break;
    }
  }

  void FindAll(int browser_id, Visitor* visitor) {
    if (!visitor) Fail("BrowserInfoMap::FindAll: visitor required");
    VisitBrowser(browser_id, visitor);
  }

  template <class Fn>
  void ForEach(Fn fn) {
    FunctionVisitor<Fn> v(std::move(fn));
    FindAll(&v);
  }
  template <class Fn>
  void ForEach(int browser_id, Fn fn) {
    FunctionVisitor<Fn> v(std::move(fn));
    FindAll(browser_id, &v);
  }

  bool Empty() const { return browser_info_map_.empty(); }

  size_t Size() const {
    size_t n = 0;
    for (const auto& [id, inner] : browser_info_map_) n += inner.size();
    return n;
  }

  size_t Size(int browser_id) const {
    auto it = browser_info_map_.find(browser_id);
    return it == browser_info_map_.end() ? 0 : it->second.size();
  }

  // Drops every entry (the objects live on where others hold them).
  void Clear() { browser_info_map_.clear(); }

 private:
  using InnerMap = std::unordered_map<IdType, InfoPtr, InfoIdHash>;

  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }

  // Returns false when the visitor asked to stop.
  bool VisitBrowser(int browser_id, Visitor* visitor) {
    auto outer = browser_info_map_.find(browser_id);
    if (outer == browser_info_map_.end()) return true;
    std::vector<std::pair<IdType, InfoPtr>> entries(outer->second.begin(), outer->second.end());
    bool go_on = true;
    for (auto& [info_id, info] : entries) {
      bool remove = false;
      go_on = visitor->OnNextInfo(browser_id, info_id, info, remove);
      if (remove) {
        // Look the browser up again: the visitor may have added or removed entries.
        auto again = browser_info_map_.find(browser_id);
        if (again != browser_info_map_.end()) again->second.erase(info_id);
      }
      if (!go_on) break;
    }
    auto again = browser_info_map_.find(browser_id);
    if (again != browser_info_map_.end() && again->second.empty()) browser_info_map_.erase(again);
    return go_on;
  }

  std::unordered_map<int, InnerMap> browser_info_map_;
};

}  // namespace velmora
