#include "handlers/mainbench/main_bench_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "router/testing/recording_callback.h"

namespace velmora {
namespace {

class FakeWindow final : public MainBenchWindow {
 public:
  BenchWindowState WindowState() const override { return state; }
  void CloseWindow() override { calls.push_back("close"); }
  void MinimizeWindow() override {
    calls.push_back("min");
    state = BenchWindowState::kMinimized;
  }
  void MaximizeWindow() override {
    calls.push_back("max");
    state = BenchWindowState::kMaximized;
  }
  void RestoreWindow() override {
    calls.push_back("restore");
    state = BenchWindowState::kNormal;
  }
  void BeginMove() override { calls.push_back("move"); }

  BenchWindowState state = BenchWindowState::kMaximized;
  std::vector<std::string> calls;
};

struct Asked {
  bool handled;
  std::vector<testing::RecordingCallBack::Answer> answers;
};

Asked Ask(MainBenchHandler& h, const std::string& request) {
  auto cb = std::make_shared<testing::RecordingCallBack>();
  bool handled = h.OnQuery(nullptr, nullptr, 1, request, false, cb);
  return {handled, cb->Answers()};
}

TEST(MainBenchHandler, StateFollowsTheWindow) {
  FakeWindow w;
  MainBenchHandler h(&w);
  const std::pair<BenchWindowState, const char*> states[] = {{BenchWindowState::kMaximized, "max"},
                                                             {BenchWindowState::kMinimized, "min"},
                                                             {BenchWindowState::kNormal, "normal"}};
  for (auto [state, name] : states) {
    w.state = state;
    for (const char* request : {"mainbench/state", "mainbench/state?{}"}) {
      Asked a = Ask(h, request);
      ASSERT_TRUE(a.handled);
      ASSERT_EQ(a.answers.size(), 1u);
      EXPECT_TRUE(a.answers[0].success);
      EXPECT_EQ(a.answers[0].response, std::string("{\"windowstate\":\"") + name + "\"}");
    }
  }
  EXPECT_TRUE(w.calls.empty());
}

TEST(MainBenchHandler, CommandsAnswerEmptySuccess) {
  FakeWindow w;
  MainBenchHandler h(&w);
  for (const char* request :
       {"mainbench/close", "mainbench/min", "mainbench/max", "mainbench/move?{\"x\":1}"}) {
    Asked a = Ask(h, request);
    ASSERT_TRUE(a.handled) << request;
    ASSERT_EQ(a.answers.size(), 1u);
    EXPECT_TRUE(a.answers[0].success);
    EXPECT_EQ(a.answers[0].response, "");
  }
  EXPECT_EQ(w.calls, (std::vector<std::string>{"close", "min", "max", "move"}));
}

TEST(MainBenchHandler, ResizeTwiceReturnsToTheState) {
  for (BenchWindowState start : {BenchWindowState::kMaximized, BenchWindowState::kNormal}) {
    FakeWindow w;
    w.state = start;
    MainBenchHandler h(&w);
    EXPECT_TRUE(Ask(h, "mainbench/resize").handled);
    EXPECT_NE(w.state, start);
    Asked a = Ask(h, "mainbench/resize");
    EXPECT_EQ(w.state, start);
    ASSERT_EQ(a.answers.size(), 1u);
    EXPECT_EQ(a.answers[0].response, "");
  }
  FakeWindow minimised;
  minimised.state = BenchWindowState::kMinimized;
  MainBenchHandler h(&minimised);
  Ask(h, "mainbench/resize");
  EXPECT_EQ(minimised.state, BenchWindowState::kMaximized);
}

TEST(MainBenchHandler, OtherPathsAreNotClaimed) {
  FakeWindow w;
  MainBenchHandler h(&w);
  for (const char* request :
       {"MainBench/state", "mainbench/State", "mainbench/", "mainbench/maximize", "app/productname"}) {
    Asked a = Ask(h, request);
    EXPECT_FALSE(a.handled) << request;
    EXPECT_TRUE(a.answers.empty());
  }
  EXPECT_TRUE(w.calls.empty());
}

}  // namespace
}  // namespace velmora
