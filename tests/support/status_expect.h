// Reading an engine's Status or Result in a test: an unexpected failure or success is
// reported with its message where it happened, and the test goes on with a default.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/status.h"

namespace velmora::testing {

// The value; an empty one, and a test failure naming the message, when r failed.
template <typename T>
T ValueOf(Result<T> r) {
  if (r.IsOk()) return std::move(r).Value();
  ADD_FAILURE() << "failed: " << r.GetStatus().Message();
  return T();
}

inline void ExpectOk(const Status& s) { EXPECT_TRUE(s.IsOk()) << s.Message(); }

// The failure's message; "" and a test failure when s is ok.
inline std::string FailureOf(const Status& s) {
  if (s.IsOk()) ADD_FAILURE() << "succeeded";
  return s.Message();
}

template <typename T>
std::string FailureOf(const Result<T>& r) {
  return FailureOf(r.GetStatus());
}

}  // namespace velmora::testing
