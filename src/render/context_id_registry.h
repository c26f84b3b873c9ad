// The ids the page side gives its JavaScript contexts (the query router's for queries
// and cancels, the module loader's for module instances): a context gets one on its
// first use and keeps it until it is released. Holds a retain of each registered global
// context; ids come from an IdGenerator, so 0 means "none". Render thread only.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <unordered_map>

#include "render/jsc/js_value.h"
#include "router/id_generator.h"

namespace velmora::render {

class ContextIdRegistry {
 public:
  // Gives ctx's global context a new id; it must have none yet.
  int32_t Add(JSContextRef ctx);
  // The id of ctx's global context, 0 when it has none.
  int32_t IdOf(JSContextRef ctx) const;
  // Forgets ctx's global context and releases it; returns the id it had (0 for none).
  int32_t Remove(JSContextRef ctx);
  // The global context holding that id, null when none does.
  JSGlobalContextRef Find(int32_t id) const;

  size_t size() const { return contexts_.size(); }

 private:
  IdGenerator ids_;
  std::unordered_map<int32_t, jsc::JsGlobalContext> contexts_;
};

}  // namespace velmora::render
