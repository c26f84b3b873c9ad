#include "render/module_loader.h"

#include "render/jsc/js_builtins.h"
#include "render/jsc/js_native.h"
#include "render/render_thread.h"

namespace velmora::render {

namespace {
constexpr std::string_view kBadArguments = "Invalid arguments; expecting a single string";
constexpr std::string_view kNoModule = "Invalid module; not such a module";
}  // namespace

const RequireConfig& DefaultRequireConfig() {
  static const RequireConfig kConfig;
  return kConfig;
}

ModuleLoader::ModuleLoader(ModuleEnvironment env, RequireConfig config)
    : env_(std::move(env)), config_(std::move(config)) {}

ModuleLoader::~ModuleLoader() {
  while (!module_context_map_.empty()) module_context_map_.pop_back();
}

void ModuleLoader::AddClass(const RenderModule* metadata, Factory create) {
  if (!metadata || metadata->name.empty()) throw ModuleRegistrationError("unknow module");
  std::string name(metadata->name);
  if (modules_.contains(name)) throw ModuleRegistrationError("already such module");
  modules_.emplace(std::move(name), ModuleClass{std::string(metadata->version), std::move(create)});
}

void ModuleLoader::OnContextCreated(JSContextRef ctx) {
  AssertRenderThread();
  // The handler of this context: its loader context id stays 0 until the first call.
  auto context_id = std::make_shared<int32_t>(0);
  JSObjectRef fn =
      jsc::MakeFunction(ctx, config_.js_require_function, [this, context_id](const jsc::JsCall& call) {
        return OnRequire(call.ctx, *context_id, call.Count(), call.args.data(), call.exception);
      });
  jsc::SetProperty(ctx, JSContextGetGlobalObject(ctx), config_.js_require_function, fn, jsc::kReadOnlyHidden);
  // Modules' private JavaScript takes its built-ins from here, as they are before any
  // page script runs.
  jsc::CaptureBuiltins(ctx);
}

JSValueRef ModuleLoader::OnRequire(JSContextRef ctx, int32_t& context_id, size_t argc, const JSValueRef* argv,
                                   JSValueRef* exception) {
  AssertRenderThread();
  if (argc != 1 || !JSValueIsString(ctx, argv[0])) return jsc::ThrowError(ctx, exception, kBadArguments);
  std::string name = jsc::JsString::Adopt(JSValueToStringCopy(ctx, argv[0], nullptr)).ToUtf8();
  if (context_id == 0) context_id = contexts_.Add(ctx);
  JSValueRef object = InstantiateModule(ctx, context_id, name);
  if (!object) return jsc::ThrowError(ctx, exception, kNoModule);
  return object;
}

JSValueRef ModuleLoader::InstantiateModule(JSContextRef ctx, int32_t context_id, const std::string& name) {
  auto found = modules_.find(name);
  if (found == modules_.end()) return nullptr;
  std::unique_ptr<PageModule> module = found->second.create();
  JSValueRef value = module->Init(ctx, nullptr);
  if (!value || !JSValueIsObject(ctx, value)) return nullptr;  // refused: the instance goes
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  module_context_map_.push_back(Instance{std::move(module), context_id});
  jsc::SetProperty(ctx, object, "version", jsc::MakeStringUtf8(ctx, found->second.version),
                   kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete);
  jsc::SetUserData(ctx, object, jsc::UserData{context_id, ++next_instance_id_});
  return object;
}

void ModuleLoader::OnContextReleased(JSContextRef ctx) {
  AssertRenderThread();
  jsc::ReleaseBuiltins(ctx);
  int32_t id = contexts_.Remove(ctx);
  if (id == 0) return;
  for (size_t i = module_context_map_.size(); i-- > 0;) {
    if (module_context_map_[i].context_id == id)
      module_context_map_.erase(module_context_map_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace velmora::render
