#include "render/context_id_registry.h"

#include <cassert>

namespace velmora::render {

int32_t ContextIdRegistry::Add(JSContextRef ctx) {
  assert(IdOf(ctx) == 0 && "context already has an id");
  const int32_t id = ids_.GetNextId();
  contexts_.emplace(id, jsc::JsGlobalContext(ctx));
  return id;
}

int32_t ContextIdRegistry::IdOf(JSContextRef ctx) const {
  const JSGlobalContextRef global = JSContextGetGlobalContext(ctx);
  for (const auto& [id, context] : contexts_) {
    if (context.get() == global) return id;
  }
  return 0;
}

int32_t ContextIdRegistry::Remove(JSContextRef ctx) {
  const int32_t id = IdOf(ctx);
  if (id != 0) contexts_.erase(id);
  return id;
}

JSGlobalContextRef ContextIdRegistry::Find(int32_t id) const {
  const auto it = contexts_.find(id);
  return it == contexts_.end() ? nullptr : it->second.get();
}

}  // namespace velmora::render
