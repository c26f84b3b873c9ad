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

#include "render/context_id_registry.h"
#include "render/jsc/js_value.h"
#include "render/render_module.h"

namespace velmora::render {

struct RequireConfig {
  std::string js_require_function = "cefRequire";
};

// The process-wide default ("cefRequire").
const RequireConfig& DefaultRequireConfig();

// A registration that breaks the module contract: a fault of the start-up code.
class ModuleRegistrationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ModuleLoader {
 public:
  // env: given to every module made (see render_module.h).
  explicit ModuleLoader(ModuleEnvironment env, RequireConfig config = DefaultRequireConfig());
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;
  // Destroys the instances still listed, newest first.
  ~ModuleLoader();

  // Registers a module class. Throws ModuleRegistrationError with "class must inherit from
  // PageModule", "unknow module" (no kRenderModule metadata, or an empty name)
  // or "already such module", checked in that order.
  template <class T>
  void Register();

  // Sets the require function on ctx's global object (read-only, hidden, not deletable).
  void OnContextCreated(JSContextRef ctx);
  // Destroys the module instances made for ctx, newest first.
  void OnContextReleased(JSContextRef ctx);

  // Live module instances (all contexts) and contexts that have called the function.
  size_t InstanceCount() const { return module_context_map_.size(); }
  size_t ContextCount() const { return contexts_.size(); }

 private:
  using Factory = std::function<std::unique_ptr<PageModule>()>;
  struct ModuleClass {
    std::string version;
    Factory create;
  };
  struct Instance {
    std::unique_ptr<PageModule> module;
    int32_t context_id;
  };

  void AddClass(const RenderModule* metadata, Factory create);
  JSValueRef OnRequire(JSContextRef ctx, int32_t& context_id, size_t argc, const JSValueRef* argv,
                       JSValueRef* exception);
  JSValueRef InstantiateModule(JSContextRef ctx, int32_t context_id, const std::string& name);

  ModuleEnvironment env_;
  RequireConfig config_;
  std::map<std::string, ModuleClass, std::less<>> modules_;
  ContextIdRegistry contexts_;
  std::vector<Instance> module_context_map_;  // creation order
  int64_t next_instance_id_ = 0;
};

template <class T>
void ModuleLoader::Register() {
  if constexpr (!std::is_base_of_v<PageModule, T>) {
    throw ModuleRegistrationError("class must inherit from PageModule");
  } else {
    const RenderModule* metadata = nullptr;
    if constexpr (requires {
                    { T::kRenderModule } -> std::convertible_to<RenderModule>;
                  })
      metadata = &T::kRenderModule;
    if constexpr (std::is_constructible_v<T, const ModuleEnvironment&>)
      AddClass(metadata, [this] { return std::unique_ptr<PageModule>(std::make_unique<T>(env_)); });
    else
      AddClass(metadata, [] { return std::unique_ptr<PageModule>(std::make_unique<T>()); });
  }
}

}  // namespace velmora::render
