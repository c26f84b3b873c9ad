#include "render/jsc/js_string.h"

#include "common/utf8.h"

namespace velmora::jsc {

namespace {

const JSChar* AsJsChars(const char16_t* p) { return reinterpret_cast<const JSChar*>(p); }
const char16_t* AsChar16(const JSChar* p) { return reinterpret_cast<const char16_t*>(p); }

}  // namespace

JsString JsString::FromUtf16(std::u16string_view text) {
  return JsString(JSStringCreateWithCharacters(AsJsChars(text.data()), text.size()));
}

JsString JsString::FromUtf8(std::string_view text) { return FromUtf16(Utf8ToUtf16(text)); }

JsString::JsString(const JsString& other) : s_(other.s_) {
  if (s_) JSStringRetain(s_);
}

JsString& JsString::operator=(const JsString& other) {
  if (this != &other) {
    JsString copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsString& JsString::operator=(JsString&& other) noexcept {
  if (this != &other) {
    if (s_) JSStringRelease(s_);
    s_ = other.s_;
    other.s_ = nullptr;
  }
  return *this;
}

JsString::~JsString() {
  if (s_) JSStringRelease(s_);
}

std::u16string JsString::ToUtf16() const {
  if (!s_) return {};
  return std::u16string(AsChar16(JSStringGetCharactersPtr(s_)), JSStringGetLength(s_));
}

std::string JsString::ToUtf8() const { return Utf16ToUtf8(ToUtf16()); }

}  // namespace velmora::jsc
