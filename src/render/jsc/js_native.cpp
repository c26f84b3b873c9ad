#include "render/jsc/js_native.h"

#include <map>
#include <memory>

#include "render/jsc/js_immediate.h"
#include "render/jsc/js_value.h"

namespace velmora::jsc {

namespace {

// Private data of the objects made here. Freed by the class finalizer, which may not
// call back into the engine: it holds only C++ data.
struct Slot {
  NativeCallback call;
  std::optional<UserData> user_data;
};

JSValueRef CallSlot(JSContextRef ctx, JSObjectRef function, JSObjectRef receiver, size_t argc,
                    const JSValueRef argv[], JSValueRef* exception) {
  auto* slot = static_cast<Slot*>(JSObjectGetPrivate(function));
  if (!slot || !slot->call) return JSValueMakeUndefined(ctx);
  JsCall call{ctx, function, receiver, std::span<const JSValueRef>(argv, argc), exception};
  JSValueRef result = slot->call(call);
  return result ? result : immediate::MakeUndefined(ctx, immediate::Enabled(ctx));
}

JSValueRef ReturnUndefined(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                           JSValueRef*) {
  return JSValueMakeUndefined(ctx);
}

JSClassRef FunctionClass() {
  static JSClassRef cls = MakeFunctionClass(Finalize<Slot>, CallSlot);
  return cls;
}

JSClassRef ObjectClass() {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "Object";
    def.finalize = Finalize<Slot>;
    return JSClassCreate(&def);
  }();
  return cls;
}

Slot* SlotOf(JSContextRef ctx, JSValueRef value) {
  if (!JSValueIsObjectOfClass(ctx, value, ObjectClass()) &&
      !JSValueIsObjectOfClass(ctx, value, FunctionClass()))
    return nullptr;
  return static_cast<Slot*>(JSObjectGetPrivate(JSValueToObject(ctx, value, nullptr)));
}

// Objects not made here: the entry keeps the object alive, so its address cannot be
// reused by another object while the entry exists.
struct SideEntry {
  JsProtected object;
  UserData data;
};
std::map<JSObjectRef, SideEntry>& SideTable() {
  static std::map<JSObjectRef, SideEntry> table;
  return table;
}

}  // namespace

JSClassRef MakeFunctionClass(JSObjectFinalizeCallback finalize, JSObjectCallAsFunctionCallback call,
                             JSObjectCallAsConstructorCallback construct) {
  JSClassDefinition def = kJSClassDefinitionEmpty;
  def.className = "Function";
  def.finalize = finalize;
  def.callAsFunction = call;
  def.callAsConstructor = construct;
  return JSClassCreate(&def);
}

JSValueRef JsCall::Throw(std::string_view message) const { return ThrowError(ctx, exception, message); }

JSObjectRef MakeFunction(JSContextRef ctx, std::string_view, NativeCallback callback) {
  auto slot = std::make_unique<Slot>();
  slot->call = std::move(callback);
  JSObjectRef fn = JSObjectMake(ctx, FunctionClass(), slot.release());
  // The context's own Function.prototype (taken from a fresh built-in function, not from
  // the global "Function" the page may have replaced), so call/apply/bind work.
  JSObjectRef plain = JSObjectMakeFunctionWithCallback(ctx, nullptr, &ReturnUndefined);
  JSObjectSetPrototype(ctx, fn, JSObjectGetPrototype(ctx, plain));
  return fn;
}

JSObjectRef MakeObject(JSContextRef ctx) {
  return JSObjectMake(ctx, ObjectClass(), std::make_unique<Slot>().release());
}

void SetUserData(JSContextRef ctx, JSObjectRef object, UserData data) {
  if (Slot* slot = SlotOf(ctx, object)) {
    slot->user_data = std::move(data);
    return;
  }
  auto& table = SideTable();
  auto it = table.find(object);
  if (it != table.end()) {
    it->second.data = std::move(data);
  } else {
    table.emplace(object, SideEntry{JsProtected(ctx, object), std::move(data)});
  }
}

std::optional<UserData> GetUserData(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return std::nullopt;
  if (Slot* slot = SlotOf(ctx, value)) return slot->user_data;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  auto& table = SideTable();
  auto it = table.find(object);
  if (it == table.end()) return std::nullopt;
  return it->second.data;
}

void ReleaseUserData(JSGlobalContextRef ctx) {
  auto& table = SideTable();
  for (auto it = table.begin(); it != table.end();) {
    if (it->second.object.Context() == ctx)
      it = table.erase(it);
    else
      ++it;
  }
}

}  // namespace velmora::jsc
