#include <gtest/gtest.h>

#include "render/jsc/js_native.h"
#include "render/jsc/js_string.h"
#include "render/jsc/js_value.h"
#include "render/page_task.h"
#include "support/js_test_context.h"

namespace velmora::render {
namespace {

using testing::JsTestContext;

TEST(JsString, KeepsNulAndLoneSurrogatesThroughThePage) {
  JsTestContext js;
  const std::u16string text = {u'a', 0, u'b', 0xD800, u'c', 0xDC00, 0xD83D, 0xDE00};
  jsc::SetProperty(js.get(), js.Global(), "s", jsc::MakeString(js.get(), text));
  EXPECT_EQ(js.EvalText("s.length"), std::to_string(text.size()));
  EXPECT_EQ(js.EvalText("s.charCodeAt(1) + ',' + s.charCodeAt(3)"), "0,55296");
  JSValueRef back = js.Eval("s + ''");
  EXPECT_EQ(jsc::StringValue(js.get(), back).value(), text);
  // The UTF-8 view replaces only the lone surrogates.
  EXPECT_EQ(jsc::JsString::FromUtf16(text).ToUtf8(), std::string("a\0b\xEF\xBF\xBD"
                                                                 "c\xEF\xBF\xBD\xF0\x9F\x98\x80",
                                                                 14));
}

TEST(NativeFunction, IsAFunctionWithReceiverArgumentsAndExceptions) {
  JsTestContext js;
  JSObjectRef fn = jsc::MakeFunction(js.get(), "f", [](const jsc::JsCall& call) -> JSValueRef {
    if (call.Count() == 0) return call.Throw("need one");
    return jsc::MakeInt(call.ctx, static_cast<int64_t>(call.Count()) * 10 +
                                      (call.receiver == JSContextGetGlobalObject(call.ctx) ? 1 : 0));
  });
  jsc::SetProperty(js.get(), js.Global(), "f", fn, jsc::kReadOnlyHidden);
  EXPECT_EQ(js.EvalText("typeof f"), "function");
  EXPECT_EQ(js.EvalText("f instanceof Function"), "true");
  // The genuine prototype even when the page replaced the global Function.
  js.Eval("var RealFunction = Function; Function = function () {};");
  jsc::SetProperty(js.get(), js.Global(), "g",
                   jsc::MakeFunction(js.get(), "g", [](const jsc::JsCall&) { return nullptr; }));
  EXPECT_EQ(js.EvalText("Object.getPrototypeOf(g) === RealFunction.prototype"), "true");
  EXPECT_EQ(js.EvalText("f.call({}, 1, 2)"), "20");
  EXPECT_EQ(js.EvalText("f.call(this, 1)"), "11");
  EXPECT_EQ(js.EvalText("f()"), "THROWN: need one");
  EXPECT_EQ(js.EvalText("try { f() } catch (e) { e instanceof Error }"), "true");
  // Read-only, hidden and not deletable.
  EXPECT_EQ(js.EvalText("f = 5; delete f; typeof f"), "function");
  EXPECT_EQ(js.EvalText("Object.keys(this).indexOf('f')"), "-1");
  EXPECT_EQ(js.EvalText("'use strict'; try { f = 1; 'no' } catch (e) { 'threw' }"), "threw");
}

TEST(UserData, InvisibleToPageScriptAndReleasedWithTheContext) {
  JsTestContext js;
  JSObjectRef made = jsc::MakeObject(js.get());
  jsc::SetUserData(js.get(), made, {7, 8});
  jsc::SetProperty(js.get(), js.Global(), "made", made);
  JSObjectRef plain = JSValueToObject(js.get(), js.Eval("plain = {a: 1}; plain"), nullptr);
  jsc::SetUserData(js.get(), plain, {9});
  for (const char* name : {"made", "plain"}) {
    std::string n = name;
    EXPECT_EQ(js.EvalText("Object.getOwnPropertyNames(" + n + ").length + Object.getOwnPropertySymbols(" + n +
                          ").length"),
              n == "made" ? "0" : "1");
    EXPECT_EQ(js.EvalText("JSON.stringify(" + n + ")"), n == "made" ? "{}" : "{\"a\":1}");
  }
  EXPECT_EQ(js.EvalText("Object.prototype.toString.call(made)"), "[object Object]");
  EXPECT_EQ(jsc::GetUserData(js.get(), made), (jsc::UserData{7, 8}));
  EXPECT_EQ(jsc::GetUserData(js.get(), js.Eval("made")), (jsc::UserData{7, 8}));
  EXPECT_EQ(jsc::GetUserData(js.get(), plain), (jsc::UserData{9}));
  EXPECT_FALSE(jsc::GetUserData(js.get(), js.Eval("({})")).has_value());
  EXPECT_FALSE(jsc::GetUserData(js.get(), js.Eval("1")).has_value());
  jsc::ReleaseUserData(js.get());
  EXPECT_FALSE(jsc::GetUserData(js.get(), plain).has_value());
  EXPECT_EQ(jsc::GetUserData(js.get(), made), (jsc::UserData{7, 8}));
}

TEST(PageTasks, CallbackTaskRunsLaterAndIsDroppedWithItsContext) {
  ManualPageTaskQueue queue;
  JsTestContext a;
  JsTestContext b;
  a.Eval("var got = []; function cb(x, y) { got.push(x + ':' + y); }");
  b.Eval("var got = []; function cb(x) { got.push(x); }");
  JSValueRef args[] = {jsc::MakeInt(a.get(), 1), jsc::MakeStringUtf8(a.get(), "z")};
  queue.PostCallback(a.get(), JSValueToObject(a.get(), a.Eval("cb"), nullptr), args);
  queue.PostCallback(b.get(), JSValueToObject(b.get(), b.Eval("cb"), nullptr), {});
  EXPECT_EQ(a.EvalText("got.length"), "0");
  queue.ForgetContext(b.get());
  EXPECT_EQ(queue.RunPending(), 1u);
  EXPECT_EQ(a.EvalText("got.join()"), "1:z");
  EXPECT_EQ(b.EvalText("got.length"), "0");
}

}  // namespace
}  // namespace velmora::render
