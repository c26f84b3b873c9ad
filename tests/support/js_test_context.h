// A bare JavaScriptCore global context for tests, with helpers to run script text.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "render/jsc/js_value.h"

namespace velmora::render::testing {

class JsTestContext {
 public:
  JsTestContext() : ctx_(JSGlobalContextCreate(nullptr)) {}
  JsTestContext(const JsTestContext&) = delete;
  JsTestContext& operator=(const JsTestContext&) = delete;
  ~JsTestContext() { JSGlobalContextRelease(ctx_); }

  JSGlobalContextRef get() const { return ctx_; }
  JSObjectRef Global() const { return JSContextGetGlobalObject(ctx_); }

  // Evaluates script; the value, or nullptr with the exception text in *error.
  JSValueRef Eval(const std::string& script, std::string* error = nullptr) {
    jsc::JsString s = jsc::JsString::FromUtf8(script);
    JSValueRef exception = nullptr;
    JSValueRef v = JSEvaluateScript(ctx_, s.get(), nullptr, nullptr, 1, &exception);
    if (exception) {
      if (error) *error = jsc::ExceptionText(ctx_, exception);
      return nullptr;
    }
    if (error) error->clear();
    return v;
  }
  // The string form of the script's value, or "THROWN: <message>".
  std::string EvalText(const std::string& script) {
    std::string error;
    JSValueRef v = Eval(script, &error);
    if (!v) return "THROWN: " + error;
    return jsc::JsString::Adopt(JSValueToStringCopy(ctx_, v, nullptr)).ToUtf8();
  }

 private:
  JSGlobalContextRef ctx_;
};

}  // namespace velmora::render::testing
