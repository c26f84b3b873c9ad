// Lock-free identifier sources. 0 is reserved and never handed out: the first id is 1,
// and a counter that wraps around skips 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora {

class IdGenerator {
 public:
  IdGenerator() = default;
  // For tests of the wrap-around: the next id is start + 1 (0 skipped).
  explicit IdGenerator(int32_t start) : next_id_(start) {}
  int32_t GetNextId();

 private:
  std::atomic<int32_t> next_id_{0};
};

class IdGenerator64 {
 public:
  IdGenerator64() = default;
  explicit IdGenerator64(int64_t start) : next_id_(start) {}
  int64_t GetNextId();

 private:
  std::atomic<int64_t> next_id_{0};
};

}  // namespace velmora
