// Asking the real database handler a query and waiting for its answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handlers/db/db_handler.h"
#include "router/testing/recording_callback.h"

namespace velmora::db::testing {

struct TAnswer {
  bool claimed = false;
  bool answered = false;
  bool success = false;
  std::string response;
  int code = 0;
  std::string message;
};

inline TAnswer Ask(TJsDbHandler& handler, const std::string& request) {
  static int64_t next_id = 1;
  auto cb = std::make_shared<velmora::testing::RecordingCallBack>();
  TAnswer a;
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

}  // namespace velmora::db::testing
