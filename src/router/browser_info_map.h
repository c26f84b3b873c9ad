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
class TBrowserInfoMap {
 public:
  using InfoPtr = std::shared_ptr<InfoType>;

  class TVisitor {
   public:
    virtual ~TVisitor() = default;
    // Set remove to drop the entry; return false to stop the walk.
    virtual bool OnNextInfo(int browser_id, IdType info_id, const InfoPtr& info, bool& remove) = 0;
  };

  // A visitor from a callable with the OnNextInfo signature.
  template <class Fn>
  class TFnVisitor final : public TVisitor {
   public:
    explicit TFnVisitor(Fn fn) : fn_(std::move(fn)) {}
    bool OnNextInfo(int browser_id, IdType info_id, const InfoPtr& info, bool& remove) override {
      return fn_(browser_id, info_id, info, remove);
    }

   private:
    Fn fn_;
  };

  TBrowserInfoMap() = default;
  TBrowserInfoMap(const TBrowserInfoMap&) = delete;
  TBrowserInfoMap& operator=(const TBrowserInfoMap&) = delete;

  // Adding an id already present for the browser is a programming error.
  void Add(int browser_id, IdType info_id, InfoPtr info) {
    auto& inner = Fbrowser_info_map[browser_id];
    const bool inserted = inner.emplace(info_id, std::move(info)).second;
    if (!inserted) Fail("TBrowserInfoMap::Add: duplicate info id");
  }

  // The entry's object, or null. With a visitor, OnNextInfo runs once and may remove
  // the entry; the object is returned either way.
  InfoPtr Find(int browser_id, IdType info_id, TVisitor* visitor = nullptr) {
    auto outer = Fbrowser_info_map.find(browser_id);
    if (outer == Fbrowser_info_map.end()) return nullptr;
    auto& inner = outer->second;
    auto it = inner.find(info_id);
    if (it == inner.end()) return nullptr;
    InfoPtr info = it->second;
    if (visitor) {
      bool remove = false;
      visitor->OnNextInfo(browser_id, info_id, info, remove);
      if (remove) {
        inner.erase(info_id);  // the visitor may have changed the map: erase by key
        if (inner.empty()) Fbrowser_info_map.erase(browser_id);
      }
    }
    return info;
  }

  // Every entry of every browser, over snapshots: the visitor may remove the entry it
  // visits. A false return ends the walk after the current browser's clean-up.
  void FindAll(TVisitor* visitor) {
    if (!visitor) Fail("TBrowserInfoMap::FindAll: visitor required");
    if (Fbrowser_info_map.empty()) return;
    std::vector<int> browsers;
    browsers.reserve(Fbrowser_info_map.size());
    for (const auto& [id, inner] : Fbrowser_info_map) browsers.push_back(id);
    for (int browser_id : browsers) {
      if (!VisitBrowser(browser_id, visitor)) break;
    }
  }

  void FindAll(int browser_id, TVisitor* visitor) {
    if (!visitor) Fail("TBrowserInfoMap::FindAll: visitor required");
    VisitBrowser(browser_id, visitor);
  }

  template <class Fn>
  void ForEach(Fn fn) {
    TFnVisitor<Fn> v(std::move(fn));
    FindAll(&v);
  }
  template <class Fn>
  void ForEach(int browser_id, Fn fn) {
    TFnVisitor<Fn> v(std::move(fn));
    FindAll(browser_id, &v);
  }

  bool Empty() const { return Fbrowser_info_map.empty(); }

  size_t Size() const {
    size_t n = 0;
    for (const auto& [id, inner] : Fbrowser_info_map) n += inner.size();
    return n;
  }

  size_t Size(int browser_id) const {
    auto it = Fbrowser_info_map.find(browser_id);
    return it == Fbrowser_info_map.end() ? 0 : it->second.size();
  }

  // Drops every entry (the objects live on where others hold them).
  void Clear() { Fbrowser_info_map.clear(); }

 private:
  using InnerMap = std::unordered_map<IdType, InfoPtr, InfoIdHash>;

  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }

  // Returns false when the visitor asked to stop.
  bool VisitBrowser(int browser_id, TVisitor* visitor) {
    auto outer = Fbrowser_info_map.find(browser_id);
    if (outer == Fbrowser_info_map.end()) return true;
    std::vector<std::pair<IdType, InfoPtr>> entries(outer->second.begin(), outer->second.end());
    bool go_on = true;
    for (auto& [info_id, info] : entries) {
      bool remove = false;
      go_on = visitor->OnNextInfo(browser_id, info_id, info, remove);
      if (remove) {
        // Look the browser up again: the visitor may have added or removed entries.
        auto again = Fbrowser_info_map.find(browser_id);
        if (again != Fbrowser_info_map.end()) again->second.erase(info_id);
      }
      if (!go_on) break;
    }
    auto again = Fbrowser_info_map.find(browser_id);
    if (again != Fbrowser_info_map.end() && again->second.empty()) Fbrowser_info_map.erase(again);
    return go_on;
  }

  std::unordered_map<int, InnerMap> Fbrowser_info_map;
};

}  // namespace velmora
