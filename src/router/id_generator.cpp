#include "router/id_generator.h"

namespace velmora {
namespace {

// Two's-complement increment without signed overflow.
template <class T, class U>
T Wrapped(T v) {
  return static_cast<T>(static_cast<U>(static_cast<U>(v) + 1u));
}

}  // namespace

int32_t IdGenerator::GetNextId() {
  // fetch_add on a signed atomic wraps (two's complement); it returns the old value.
  int32_t id = Wrapped<int32_t, uint32_t>(next_id_.fetch_add(1, std::memory_order_relaxed));
  if (id == 0) id = Wrapped<int32_t, uint32_t>(next_id_.fetch_add(1, std::memory_order_relaxed));
  return id;
}

int64_t IdGenerator64::GetNextId() {
  int64_t current = next_id_.load(std::memory_order_relaxed);
  int64_t next;
  do {
    next = Wrapped<int64_t, uint64_t>(current);
    if (next == 0) next = 1;
  } while (!next_id_.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

}  // namespace velmora
