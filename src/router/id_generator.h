// Lock-free identifier sources. 0 is reserved and never handed out: the first id is 1,
// and a counter that wraps around skips 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace velmora {

class TIdGeneratorInt {
 public:
  TIdGeneratorInt() = default;
  // For tests of the wrap-around: the next id is start + 1 (0 skipped).
  explicit TIdGeneratorInt(int32_t start) : fnext_id(start) {}
  int32_t GetNextId();

 private:
  std::atomic<int32_t> fnext_id{0};
};

class TIdGeneratorInt64 {
 public:
  TIdGeneratorInt64() = default;
  explicit TIdGeneratorInt64(int64_t start) : fnext_id(start) {}
  int64_t GetNextId();

 private:
  std::atomic<int64_t> fnext_id{0};
};

}  // namespace velmora
