// Owning wrapper of a JavaScriptCore string, and lossless conversions between page
// strings and C++ text. Page strings are UTF-16 code units: NULs and lone surrogates
// are kept as they are when carried as std::u16string; only the UTF-8 view replaces a
// lone surrogate with U+FFFD.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>
#include <string_view>

namespace velmora::jsc {

// Owns one reference of a JSStringRef.
class JsString {
 public:
  JsString() = default;
  // Takes over a reference the caller owns (e.g. from JSValueToStringCopy).
  static JsString Adopt(JSStringRef s) { return JsString(s); }
  static JsString FromUtf16(std::u16string_view text);
  static JsString FromUtf8(std::string_view text);

  JsString(const JsString& other);
  JsString& operator=(const JsString& other);
  JsString(JsString&& other) noexcept : s_(other.s_) { other.s_ = nullptr; }
  JsString& operator=(JsString&& other) noexcept;
  ~JsString();

  JSStringRef get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

  std::u16string ToUtf16() const;
  std::string ToUtf8() const;

 private:
  explicit JsString(JSStringRef s) : s_(s) {}
  JSStringRef s_ = nullptr;
};

}  // namespace velmora::jsc
