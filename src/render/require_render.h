// The module loader: injects the require function (cefRequire) into every context it is
// given, creates a new module instance per call, and destroys a context's instances,
// newest first, when the context is released. Owned by the render process handler;
// it owns the registry of module classes and every live module instance.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/jsc/js_value.h"
#include "render/render_module.h"
#include "router/id_generator.h"

namespace velmora::render {

struct TCefRequireConfig {
  std::string js_require_function = "cefRequire";
};

// The process-wide default ("cefRequire").
const TCefRequireConfig& DefaultRequireConfig();

// A registration that breaks the module contract: a fault of the start-up code.
class TRegistrationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TCefRequireRender {
 public:
  explicit TCefRequireRender(TCefRequireConfig config = DefaultRequireConfig());
  TCefRequireRender(const TCefRequireRender&) = delete;
  TCefRequireRender& operator=(const TCefRequireRender&) = delete;
  // Destroys the instances still listed, newest first.
  ~TCefRequireRender();

  // Registers a module class. Throws TRegistrationError with "class must inherit from
  // TCefRenderModule", "unknow module" (no kRenderModule metadata, or an empty name)
  // or "already such module", checked in that order.
  template <class T>
  void Register();

  // Sets the require function on ctx's global object (read-only, hidden, not deletable).
  void OnContextCreated(JSContextRef ctx);
  // Destroys the module instances made for ctx, newest first.
  void OnContextReleased(JSContextRef ctx);

  // Live module instances (all contexts) and contexts that have called the function.
  size_t InstanceCount() const { return fmodule_context_map.size(); }
  size_t ContextCount() const { return fcontext_map.size(); }

 private:
  using Factory = std::function<std::unique_ptr<TCefRenderModule>()>;
  struct ModuleClass {
    std::string version;
    Factory create;
  };
  struct Instance {
    std::unique_ptr<TCefRenderModule> module;
    int32_t context_id;
  };

  void AddClass(const RenderModule* metadata, Factory create);
  JSValueRef OnRequire(JSContextRef ctx, int32_t& context_id, size_t argc, const JSValueRef* argv,
                       JSValueRef* exception);
  int32_t CreateContextId(JSContextRef ctx);
  int32_t FindContextId(JSContextRef ctx, bool remove);
  JSValueRef InstantiateModule(JSContextRef ctx, int32_t context_id, const std::string& name);

  TCefRequireConfig fconfig;
  std::map<std::string, ModuleClass, std::less<>> fmodules;
  TIdGeneratorInt fcontext_id_generator;
  std::unordered_map<int32_t, jsc::JsGlobalContext> fcontext_map;
  std::vector<Instance> fmodule_context_map;  // creation order
  int64_t fnext_instance_id = 0;
};

template <class T>
void TCefRequireRender::Register() {
  if constexpr (!std::is_base_of_v<TCefRenderModule, T>) {
    throw TRegistrationError("class must inherit from TCefRenderModule");
  } else {
    const RenderModule* metadata = nullptr;
    if constexpr (requires {
                    { T::kRenderModule } -> std::convertible_to<RenderModule>;
                  })
      metadata = &T::kRenderModule;
    AddClass(metadata, [] { return std::unique_ptr<TCefRenderModule>(std::make_unique<T>()); });
  }
}

}  // namespace velmora::render
