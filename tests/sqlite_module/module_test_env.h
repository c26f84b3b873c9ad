// A bare JavaScriptCore context with the built-in modules loaded and a manual queue for
// the callbacks pages get later. Scripts log into the global array `log`; Log() gives
// it as JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "js_test_context.h"
#include "render/modules/korvel/korvel_module.h"
#include "render/modules/sqlite/node_sqlite3.h"
#include "render/page_task.h"
#include "render/require_render.h"

namespace velmora::render::testing {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPageTaskPoster(&queue);
    loader.Register<TNode_Sqlite3>();
    loader.Register<TKorvel>();
    loader.OnContextCreated(js.get());
    ASSERT_EQ(js.EvalText("var log = []; var sqlite = cefRequire('node-sqlite3'); "
                          "function L() { log.push(Array.prototype.slice.call(arguments)); } typeof sqlite"),
              "object");
  }
  void TearDown() override {
    loader.OnContextReleased(js.get());
    queue.ForgetContext(js.get());
    SetPageTaskPoster(nullptr);
  }

  // Runs script (a thrown error fails the test) and gives the log as JSON, emptying it.
  std::string Run(const std::string& script) {
    std::string error;
    js.Eval(script, &error);
    EXPECT_EQ(error, "") << script;
    return TakeLog();
  }
  std::string TakeLog() { return js.EvalText("var t = JSON.stringify(log); log = []; t"); }
  // The message a script throws, or "" when it does not throw.
  std::string Thrown(const std::string& script) {
    std::string error;
    js.Eval(script, &error);
    return error;
  }

  ManualPageTaskQueue queue;
  TCefRequireRender loader;
  JsTestContext js;
};

}  // namespace velmora::render::testing
