// Waiting in tests for something another thread does, without a fixed sleep.
#pragma once

#include <chrono>
#include <functional>

namespace velmora::testing {

// Checks condition every millisecond (every `every`, for a condition that costs a query
// or more) until it holds (true) or timeout has passed (false, after one last check).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5),
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

}  // namespace velmora::testing
