#include "render/jsc/js_immediate.h"

#include <cmath>

namespace velmora::jsc::immediate {

bool Enabled(JSContextRef ctx) {
  static const bool kEnabled = [ctx] {
    if (sizeof(void*) != 8) return false;
    // Made by the engine, read back by the direct decoding; and made directly, read
    // back by the engine.
    const double samples[] = {0,   7,    -7,    2147483647.0, -2147483648.0, 2147483648.0,
                              1.5, -0.0, 1e300, -2.5e-310};
    for (double d : samples) {
      JSValueRef api = JSValueMakeNumber(ctx, d);
      if (TypeOf(ctx, api, true) != kJSTypeNumber || JSValueGetType(ctx, api) != kJSTypeNumber) return false;
      double back = NumberOf(ctx, api, true);
      if (back != d || std::signbit(back) != std::signbit(d)) return false;
      JSValueRef direct = MakeNumber(ctx, d, true);
      if (!JSValueIsNumber(ctx, direct) || !JSValueIsStrictEqual(ctx, direct, api)) return false;
      double engine = JSValueToNumber(ctx, direct, nullptr);
      if (engine != d || std::signbit(engine) != std::signbit(d)) return false;
    }
    // Cells: objects and strings are pointers, an object's value is its object reference.
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    JSStringRef text = JSStringCreateWithUTF8CString("x");
    JSValueRef string = JSValueMakeString(ctx, text);
    JSStringRelease(text);
    if (!detail::IsCell(detail::Bits(object)) || !detail::IsCell(detail::Bits(string)) ||
        TypeOf(ctx, object, true) != kJSTypeObject || TypeOf(ctx, string, true) != kJSTypeString ||
        ObjectOf(ctx, object, true) != JSValueToObject(ctx, object, nullptr))
      return false;
    return detail::Bits(JSValueMakeNull(ctx)) == detail::kNull &&
           detail::Bits(JSValueMakeUndefined(ctx)) == detail::kUndefined &&
           detail::Bits(JSValueMakeBoolean(ctx, false)) == detail::kFalse &&
           detail::Bits(JSValueMakeBoolean(ctx, true)) == detail::kTrue;
  }();
  return kEnabled;
}

}  // namespace velmora::jsc::immediate
