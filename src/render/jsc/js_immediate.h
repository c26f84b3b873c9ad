// Numbers, null, undefined, booleans and object references read and made without a
// JavaScriptCore API call.
//
// Inside a native function every API call takes the engine's lock again (the engine
// drops it around the call), which costs more than binding a number. On 64-bit builds a
// JSValueRef is the engine's encoded value: immediates (numbers, null, undefined,
// booleans) are tagged bit patterns and every other value is a pointer to its cell, the
// same pointer JSValueToObject gives for an object. The hot paths (the SQLite module,
// native calls) use that directly. The encoding is checked once against the API at start;
// when it does not match (another engine build), every helper here falls back to the API.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora::jsc::immediate {

// Whether the direct encoding was verified for this engine (checked on first use).
bool Enabled(JSContextRef ctx);

namespace detail {
inline constexpr uint64_t kNumberTag = 0xfffe000000000000ull;
inline constexpr uint64_t kDoubleOffset = 1ull << 49;
inline constexpr uint64_t kOtherTag = 0x02;
inline constexpr uint64_t kNull = 0x02, kUndefined = 0x0a, kFalse = 0x06, kTrue = 0x07;
inline uint64_t Bits(JSValueRef v) { return reinterpret_cast<uintptr_t>(v); }
inline JSValueRef Ref(uint64_t bits) { return reinterpret_cast<JSValueRef>(static_cast<uintptr_t>(bits)); }
// A cell (string, object, symbol, big integer): neither a number nor a tagged constant.
inline bool IsCell(uint64_t b) { return b != 0 && !(b & kNumberTag) && !(b & kOtherTag); }
}  // namespace detail

// The type of v; only cells (strings, objects, symbols) need the API.
inline JSType TypeOf(JSContextRef ctx, JSValueRef v, bool enabled) {
  using namespace detail;
  if (enabled) {
    uint64_t b = Bits(v);
    if (b & kNumberTag) return kJSTypeNumber;
    if (b == kNull) return kJSTypeNull;
    if (b == kUndefined) return kJSTypeUndefined;
    if (b == kFalse || b == kTrue) return kJSTypeBoolean;
  }
  return JSValueGetType(ctx, v);
}

// The number of a value already known to be a number.
inline double NumberOf(JSContextRef ctx, JSValueRef v, bool enabled) {
  using namespace detail;
  if (enabled) {
    uint64_t b = Bits(v);
    if ((b & kNumberTag) == kNumberTag)
      return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(b)));
    uint64_t raw = b - kDoubleOffset;
    double d;
    std::memcpy(&d, &raw, sizeof d);
    return d;
  }
  return JSValueToNumber(ctx, v, nullptr);
}

// The object of a value already known to be an object.
inline JSObjectRef ObjectOf(JSContextRef ctx, JSValueRef v, bool enabled) {
  if (enabled) return const_cast<JSObjectRef>(reinterpret_cast<const OpaqueJSValue*>(v));
  return JSValueToObject(ctx, v, nullptr);
}

inline JSValueRef MakeNumber(JSContextRef ctx, double d, bool enabled) {
  using namespace detail;
  if (enabled && d == d) {  // NaN goes through the engine, which has its own canonical form
    if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(d)) == d &&
        !(d == 0 && std::signbit(d)))
      return Ref(kNumberTag | static_cast<uint32_t>(static_cast<int32_t>(d)));
    uint64_t raw;
    std::memcpy(&raw, &d, sizeof raw);
    return Ref(raw + kDoubleOffset);
  }
  return JSValueMakeNumber(ctx, d);
}

inline JSValueRef MakeNull(JSContextRef ctx, bool enabled) {
  return enabled ? detail::Ref(detail::kNull) : JSValueMakeNull(ctx);
}

inline JSValueRef MakeUndefined(JSContextRef ctx, bool enabled) {
  return enabled ? detail::Ref(detail::kUndefined) : JSValueMakeUndefined(ctx);
}

}  // namespace velmora::jsc::immediate
