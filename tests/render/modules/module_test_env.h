// A bare JavaScriptCore context with the built-in modules loaded, a manual queue for
// the callbacks pages get later and a manual runner for the render thread. Scripts log
// into the global array `log`; Log() gives it as JSON text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/testing/manual_task_runner.h"
#include "render/module_loader.h"
#include "render/modules/korvel/korvel_module.h"
#include "render/modules/sqlite/sqlite_module.h"
#include "render/page_task.h"
#include "support/js_test_context.h"

namespace velmora::render::testing {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_ = std::make_unique<ModuleLoader>(ModuleEnvironment{queue_, render_.get(), settings_});
    loader_->Register<SqliteModule>();
    loader_->Register<KorvelModule>();
    loader_->OnContextCreated(js_.get());
    ASSERT_EQ(js_.EvalText("var log = []; var sqlite = cefRequire('node-sqlite3'); "
                           "function L() { log.push(Array.prototype.slice.call(arguments)); } typeof sqlite"),
              "object");
  }
  void TearDown() override {
    loader_->OnContextReleased(js_.get());
    queue_.ForgetContext(js_.get());
  }

  // Runs script (a thrown error fails the test) and gives the log as JSON, emptying it.
  std::string Run(const std::string& script) {
    std::string error;
    js_.Eval(script, &error);
    EXPECT_EQ(error, "") << script;
    return TakeLog();
  }
  std::string TakeLog() { return js_.EvalText("var t = JSON.stringify(log); log = []; t"); }
  // The message a script throws, or "" when it does not throw.
  std::string Thrown(const std::string& script) {
    std::string error;
    js_.Eval(script, &error);
    return error;
  }

  ::velmora::testing::ManualTaskRunnerScope render_;  // the render thread's runner
  RenderSettings settings_;                           // the modules are made with it: set it before SetUp
  ManualPageTaskQueue queue_;
  std::unique_ptr<ModuleLoader> loader_;
  JsTestContext js_;
};

}  // namespace velmora::render::testing
