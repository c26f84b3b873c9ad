#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "js_test_context.h"
#include "render/jsc/js_native.h"
#include "render/require_render.h"

namespace velmora::render {
namespace {

using testing::JsTestContext;

std::vector<std::string> g_destroyed;

// A module that returns an object with one function and records its destruction.
class TEchoModule : public TCefRenderModule {
 public:
  static constexpr RenderModule kRenderModule{"echo", "1.0.0"};
  ~TEchoModule() override { g_destroyed.push_back("echo#" + std::to_string(serial_)); }
  JSValueRef Init(JSContextRef ctx, JSValueRef option) override {
    EXPECT_EQ(option, nullptr);
    serial_ = ++count_;
    JSObjectRef obj = jsc::MakeObject(ctx);
    jsc::SetUserData(ctx, obj, {42});  // replaced by the loader
    jsc::SetProperty(ctx, obj, "serial", jsc::MakeInt(ctx, serial_));
    return obj;
  }
  static inline int count_ = 0;

 private:
  int serial_ = 0;
};

class TPlainObjectModule : public TCefRenderModule {
 public:
  static constexpr RenderModule kRenderModule{"plain", "2.5"};
  JSValueRef Init(JSContextRef ctx, JSValueRef) override { return JSObjectMake(ctx, nullptr, nullptr); }
};

class TRefusingModule : public TCefRenderModule {
 public:
  static constexpr RenderModule kRenderModule{"refuse", "1"};
  ~TRefusingModule() override { g_destroyed.push_back("refuse"); }
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};

struct TNotAModule {
  static constexpr RenderModule kRenderModule{"x", "1"};
};
class TNoMetadata : public TCefRenderModule {
 public:
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};
class TEmptyName : public TCefRenderModule {
 public:
  static constexpr RenderModule kRenderModule{"", "1"};
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};
class TEchoAgain : public TNoMetadata {
 public:
  static constexpr RenderModule kRenderModule{"echo", "9"};
};

template <class T>
std::string RegistrationError(TCefRequireRender& loader) {
  try {
    loader.Register<T>();
  } catch (const TRegistrationError& e) {
    return e.what();
  }
  return "";
}

class RequireRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed.clear();
    loader.Register<TEchoModule>();
    loader.Register<TPlainObjectModule>();
    loader.Register<TRefusingModule>();
    loader.OnContextCreated(main.get());
    loader.OnContextCreated(frame.get());
  }
  TCefRequireRender loader;
  JsTestContext main;
  JsTestContext frame;
};

TEST_F(RequireRenderTest, RegistrationChecks) {
  EXPECT_EQ(RegistrationError<TNotAModule>(loader), "class must inherit from TCefRenderModule");
  EXPECT_EQ(RegistrationError<TNoMetadata>(loader), "unknow module");
  EXPECT_EQ(RegistrationError<TEmptyName>(loader), "unknow module");
  EXPECT_EQ(RegistrationError<TEchoAgain>(loader), "already such module");
}

TEST_F(RequireRenderTest, ArgumentAndModuleErrors) {
  const std::string bad_args = "THROWN: Invalid arguments; expecting a single string";
  const std::string no_module = "THROWN: Invalid module; not such a module";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cefRequire()", bad_args},
      {"cefRequire(1)", bad_args},
      {"cefRequire('a', 'b')", bad_args},
      {"cefRequire(new String('echo'))", bad_args},
      {"cefRequire('ECHO')", no_module},
      {"cefRequire('nothing')", no_module},
      {"cefRequire('refuse')", no_module},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(main.EvalText(script), expected) << script;
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"refuse"});  // the refusing instance went at once
  EXPECT_EQ(loader.InstanceCount(), 0u);
}

TEST_F(RequireRenderTest, FunctionIsFixedOnTheGlobalObject) {
  EXPECT_EQ(main.EvalText("typeof cefRequire"), "function");
  EXPECT_EQ(main.EvalText("cefRequire = null; delete cefRequire; typeof cefRequire"), "function");
  EXPECT_EQ(main.EvalText("Object.keys(this).indexOf('cefRequire')"), "-1");
}

TEST_F(RequireRenderTest, ObjectCarriesReadOnlyVersionAndHiddenUserData) {
  main.Eval("var a = cefRequire('echo'); var b = cefRequire('echo'); var p = cefRequire('plain');");
  EXPECT_EQ(main.EvalText("a.version + ' ' + p.version"), "1.0.0 2.5");
  EXPECT_EQ(main.EvalText("a.version = 'x'; delete a.version; a.version"), "1.0.0");
  EXPECT_EQ(main.EvalText("'use strict'; try { p.version = 'x'; 'no' } catch (e) { 'threw' }"), "threw");
  EXPECT_EQ(main.EvalText("a === b"), "false");
  EXPECT_EQ(main.EvalText("Object.getOwnPropertyNames(a).sort().join()"), "serial,version");
  EXPECT_EQ(main.EvalText("Object.getOwnPropertyNames(p).join()"), "version");

  auto a = jsc::GetUserData(main.get(), main.Eval("a"));
  auto b = jsc::GetUserData(main.get(), main.Eval("b"));
  auto p = jsc::GetUserData(main.get(), main.Eval("p"));
  ASSERT_TRUE(a && b && p);
  ASSERT_EQ(a->size(), 2u);  // the module's own {42} was replaced
  EXPECT_GT((*a)[0], 0);
  EXPECT_EQ((*a)[0], (*b)[0]);  // same context
  EXPECT_EQ((*a)[0], (*p)[0]);
  EXPECT_NE((*a)[1], (*b)[1]);  // distinct instances

  frame.Eval("var f = cefRequire('echo');");
  auto f = jsc::GetUserData(frame.get(), frame.Eval("f"));
  ASSERT_TRUE(f);
  EXPECT_NE((*f)[0], (*a)[0]);
}

TEST_F(RequireRenderTest, ReleaseDestroysOnlyThatContextsInstancesNewestFirst) {
  TEchoModule::count_ = 0;
  main.Eval("cefRequire('echo'); cefRequire('echo');");
  frame.Eval("cefRequire('echo');");
  main.Eval("cefRequire('echo');");
  EXPECT_EQ(loader.InstanceCount(), 4u);
  EXPECT_EQ(loader.ContextCount(), 2u);

  loader.OnContextReleased(main.get());
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"echo#4", "echo#2", "echo#1"}));
  EXPECT_EQ(loader.InstanceCount(), 1u);
  loader.OnContextReleased(main.get());  // once only
  EXPECT_EQ(g_destroyed.size(), 3u);

  JsTestContext unused;
  loader.OnContextCreated(unused.get());
  loader.OnContextReleased(unused.get());  // never called the function: nothing happens
  EXPECT_EQ(loader.ContextCount(), 1u);
  EXPECT_EQ(loader.InstanceCount(), 1u);
}

}  // namespace
}  // namespace velmora::render
