#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/jsc/js_native.h"
#include "render/module_loader.h"
#include "render/page_task.h"
#include "support/js_test_context.h"

namespace velmora::render {
namespace {

using testing::JsTestContext;

std::vector<std::string> g_destroyed;

// A module that returns an object with one function and records its destruction.
class EchoModule : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"echo", "1.0.0"};
  ~EchoModule() override { g_destroyed.push_back("echo#" + std::to_string(serial_)); }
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

class PlainObjectModule : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"plain", "2.5"};
  JSValueRef Init(JSContextRef ctx, JSValueRef) override { return JSObjectMake(ctx, nullptr, nullptr); }
};

class RefusingModule : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"refuse", "1"};
  ~RefusingModule() override { g_destroyed.push_back("refuse"); }
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};

struct NotAModule {
  static constexpr RenderModule kRenderModule{"x", "1"};
};
class NoMetadata : public PageModule {
 public:
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};
class EmptyName : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"", "1"};
  JSValueRef Init(JSContextRef, JSValueRef) override { return nullptr; }
};
class EchoAgain : public NoMetadata {
 public:
  static constexpr RenderModule kRenderModule{"echo", "9"};
};

template <class T>
std::string RegistrationError(ModuleLoader& loader) {
  try {
    loader.Register<T>();
  } catch (const ModuleRegistrationError& e) {
    return e.what();
  }
  return "";
}

class RequireRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed.clear();
    loader_.Register<EchoModule>();
    loader_.Register<PlainObjectModule>();
    loader_.Register<RefusingModule>();
    loader_.OnContextCreated(main_.get());
    loader_.OnContextCreated(frame_.get());
  }
  ManualPageTaskQueue tasks_;
  ModuleLoader loader_{ModuleEnvironment{tasks_, nullptr, {}}};
  JsTestContext main_;
  JsTestContext frame_;
};

TEST_F(RequireRenderTest, RegistrationChecks) {
  EXPECT_EQ(RegistrationError<NotAModule>(loader_), "class must inherit from PageModule");
  EXPECT_EQ(RegistrationError<NoMetadata>(loader_), "unknow module");
  EXPECT_EQ(RegistrationError<EmptyName>(loader_), "unknow module");
  EXPECT_EQ(RegistrationError<EchoAgain>(loader_), "already such module");
}

TEST_F(RequireRenderTest, ArgumentAndModuleErrors) {
  const std::string bad_args = "THROWN: Invalid arguments; expecting a single string";
  const std::string no_module = "THROWN: Invalid module; not such a module";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cefRequire()", bad_args},          {"cefRequire(1)", bad_args},
      {"cefRequire('a', 'b')", bad_args},  {"cefRequire(new String('echo'))", bad_args},
      {"cefRequire('ECHO')", no_module},   {"cefRequire('nothing')", no_module},
      {"cefRequire('refuse')", no_module},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(main_.EvalText(script), expected) << script;
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"refuse"});  // the refusing instance went at once
  EXPECT_EQ(loader_.InstanceCount(), 0u);
}

TEST_F(RequireRenderTest, FunctionIsFixedOnTheGlobalObject) {
  EXPECT_EQ(main_.EvalText("typeof cefRequire"), "function");
  EXPECT_EQ(main_.EvalText("cefRequire = null; delete cefRequire; typeof cefRequire"), "function");
  EXPECT_EQ(main_.EvalText("Object.keys(this).indexOf('cefRequire')"), "-1");
}

TEST_F(RequireRenderTest, ObjectCarriesReadOnlyVersionAndHiddenUserData) {
  main_.Eval("var a = cefRequire('echo'); var b = cefRequire('echo'); var p = cefRequire('plain');");
  EXPECT_EQ(main_.EvalText("a.version + ' ' + p.version"), "1.0.0 2.5");
  EXPECT_EQ(main_.EvalText("a.version = 'x'; delete a.version; a.version"), "1.0.0");
  EXPECT_EQ(main_.EvalText("'use strict'; try { p.version = 'x'; 'no' } catch (e) { 'threw' }"), "threw");
  EXPECT_EQ(main_.EvalText("a === b"), "false");
  EXPECT_EQ(main_.EvalText("Object.getOwnPropertyNames(a).sort().join()"), "serial,version");
  EXPECT_EQ(main_.EvalText("Object.getOwnPropertyNames(p).join()"), "version");

  auto a = jsc::GetUserData(main_.get(), main_.Eval("a"));
  auto b = jsc::GetUserData(main_.get(), main_.Eval("b"));
  auto p = jsc::GetUserData(main_.get(), main_.Eval("p"));
  ASSERT_TRUE(a && b && p);
  ASSERT_EQ(a->size(), 2u);  // the module's own {42} was replaced
  EXPECT_GT((*a)[0], 0);
  EXPECT_EQ((*a)[0], (*b)[0]);  // same context
  EXPECT_EQ((*a)[0], (*p)[0]);
  EXPECT_NE((*a)[1], (*b)[1]);  // distinct instances

  frame_.Eval("var f = cefRequire('echo');");
  auto f = jsc::GetUserData(frame_.get(), frame_.Eval("f"));
  ASSERT_TRUE(f);
  EXPECT_NE((*f)[0], (*a)[0]);
}

TEST_F(RequireRenderTest, ReleaseDestroysOnlyThatContextsInstancesNewestFirst) {
  EchoModule::count_ = 0;
  main_.Eval("cefRequire('echo'); cefRequire('echo');");
  frame_.Eval("cefRequire('echo');");
  main_.Eval("cefRequire('echo');");
  EXPECT_EQ(loader_.InstanceCount(), 4u);
  EXPECT_EQ(loader_.ContextCount(), 2u);

  loader_.OnContextReleased(main_.get());
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"echo#4", "echo#2", "echo#1"}));
  EXPECT_EQ(loader_.InstanceCount(), 1u);
  loader_.OnContextReleased(main_.get());  // once only
  EXPECT_EQ(g_destroyed.size(), 3u);

  JsTestContext unused;
  loader_.OnContextCreated(unused.get());
  loader_.OnContextReleased(unused.get());  // never called the function: nothing happens
  EXPECT_EQ(loader_.ContextCount(), 1u);
  EXPECT_EQ(loader_.InstanceCount(), 1u);
}

}  // namespace
}  // namespace velmora::render
