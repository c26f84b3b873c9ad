// Asking the real database handler a query and waiting for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "router/testing/recording_callback.h"
#include "support/wait_until.h"

namespace velmora::db::testing {

// The UI thread's runner of a handler whose test asks no route that runs there.
inline std::shared_ptr<TaskRunner> IdleUiRunner() {
  return std::make_shared<velmora::testing::ManualTaskRunner>();
}

struct CapturedAnswer {
  bool claimed = false;
  bool answered = false;
  bool success = false;
  std::string response;
  int code = 0;
  std::string message;
};

inline CapturedAnswer Ask(DbHandler& handler, const std::string& request) {
  static int64_t next_id = 1;
  auto cb = std::make_shared<velmora::testing::RecordingCallBack>();
  CapturedAnswer a;
  a.claimed = handler.OnQuery(nullptr, nullptr, next_id++, request, false, cb);
  if (!a.claimed) return a;
  a.answered = cb->WaitFor(1, std::chrono::seconds(30));
  if (!a.answered) return a;
  auto answers = cb->Answers();
  a.success = answers[0].success;
  a.response = answers[0].response;
  a.code = answers[0].error_code;
  a.message = answers[0].error_message;
  return a;
}

// A query cancelled while its statement runs: how long until its job was gone from the
// handler (the pool thread free), and whether it answered anyway (it must not).
struct CancelledProbe {
  bool claimed = false;
  bool freed = false;  // within 10 s
  std::chrono::milliseconds took_to_free{0};
  size_t answers = 0;
};

inline CancelledProbe CancelWhileRunning(DbHandler& handler, const std::string& request,
                                         std::chrono::milliseconds run_for = std::chrono::milliseconds(700)) {
  static int64_t next_id = 1000000;
  const int64_t id = next_id++;
  auto cb = std::make_shared<velmora::testing::RecordingCallBack>();
  CancelledProbe c;
  c.claimed = handler.OnQuery(nullptr, nullptr, id, request, false, cb);
  if (!c.claimed) return c;
  std::this_thread::sleep_for(run_for);
  EXPECT_EQ(cb->Count(), 0u) << "answered before the cancel: "
                             << (cb->Count() ? cb->Answers()[0].error_message : "");
  const auto start = std::chrono::steady_clock::now();
  handler.OnQueryCanceled(nullptr, nullptr, id);
  c.freed =
      velmora::testing::WaitUntil([&] { return handler.Worker().JobCount() == 0; }, std::chrono::seconds(10));
  c.took_to_free =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  c.answers = cb->Count();
  return c;
}

}  // namespace velmora::db::testing
