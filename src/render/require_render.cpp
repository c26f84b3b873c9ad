#include "render/require_render.h"

#include <cassert>

#include "render/jsc/js_native.h"
#include "render/render_thread.h"

namespace velmora::render {

namespace {
constexpr std::string_view kBadArguments = "Invalid arguments; expecting a single string";
constexpr std::string_view kNoModule = "Invalid module; not such a module";
}  // namespace

const TCefRequireConfig& DefaultRequireConfig() {
  static const TCefRequireConfig config;
  return config;
}

TCefRequireRender::TCefRequireRender(TCefRequireConfig config) : fconfig(std::move(config)) {}

TCefRequireRender::~TCefRequireRender() {
  while (!fmodule_context_map.empty()) fmodule_context_map.pop_back();
}

void TCefRequireRender::AddClass(const RenderModule* metadata, Factory create) {
  if (!metadata || metadata->Name.empty()) throw TRegistrationError("unknow module");
  std::string name(metadata->Name);
  if (fmodules.contains(name)) throw TRegistrationError("already such module");
  fmodules.emplace(std::move(name), ModuleClass{std::string(metadata->Version), std::move(create)});
}

void TCefRequireRender::OnContextCreated(JSContextRef ctx) {
  AssertRenderThread();
  // The handler of this context: its loader context id stays 0 until the first call.
  auto context_id = std::make_shared<int32_t>(0);
  JSObjectRef fn = jsc::MakeFunction(
      ctx, fconfig.js_require_function, [this, context_id](const jsc::JsCall& call) {
        return OnRequire(call.ctx, *context_id, call.count(), call.args.data(), call.exception);
      });
  jsc::SetProperty(ctx, JSContextGetGlobalObject(ctx), fconfig.js_require_function, fn,
                   jsc::kReadOnlyHidden);
}

JSValueRef TCefRequireRender::OnRequire(JSContextRef ctx, int32_t& context_id, size_t argc,
                                        const JSValueRef* argv, JSValueRef* exception) {
  AssertRenderThread();
  if (argc != 1 || !JSValueIsString(ctx, argv[0])) return jsc::ThrowError(ctx, exception, kBadArguments);
  std::string name = jsc::JsString::Adopt(JSValueToStringCopy(ctx, argv[0], nullptr)).ToUtf8();
  if (context_id == 0) context_id = CreateContextId(ctx);
  JSValueRef object = InstantiateModule(ctx, context_id, name);
  if (!object) return jsc::ThrowError(ctx, exception, kNoModule);
  return object;
}

int32_t TCefRequireRender::CreateContextId(JSContextRef ctx) {
  assert(FindContextId(ctx, false) == 0 && "context already has a loader id");
  int32_t id = fcontext_id_generator.GetNextId();
  fcontext_map.emplace(id, jsc::JsGlobalContext(ctx));
  return id;
}

int32_t TCefRequireRender::FindContextId(JSContextRef ctx, bool remove) {
  JSGlobalContextRef global = JSContextGetGlobalContext(ctx);
  for (auto it = fcontext_map.begin(); it != fcontext_map.end(); ++it) {
    if (it->second.get() == global) {
      int32_t id = it->first;
      if (remove) fcontext_map.erase(it);
      return id;
    }
  }
  return 0;
}

JSValueRef TCefRequireRender::InstantiateModule(JSContextRef ctx, int32_t context_id,
                                                const std::string& name) {
  auto found = fmodules.find(name);
  if (found == fmodules.end()) return nullptr;
  std::unique_ptr<TCefRenderModule> module = found->second.create();
  JSValueRef value = module->Init(ctx, nullptr);
  if (!value || !JSValueIsObject(ctx, value)) return nullptr;  // refused: the instance goes
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  fmodule_context_map.push_back(Instance{std::move(module), context_id});
  jsc::SetProperty(ctx, object, "version", jsc::MakeStringUtf8(ctx, found->second.version),
                   kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete);
  jsc::SetUserData(ctx, object, jsc::UserData{context_id, ++fnext_instance_id});
  return object;
}

void TCefRequireRender::OnContextReleased(JSContextRef ctx) {
  AssertRenderThread();
  int32_t id = FindContextId(ctx, true);
  if (id == 0) return;
  for (size_t i = fmodule_context_map.size(); i-- > 0;) {
    if (fmodule_context_map[i].context_id == id)
      fmodule_context_map.erase(fmodule_context_map.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace velmora::render
