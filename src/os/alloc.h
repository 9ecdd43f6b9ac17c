// Runtime heap wrappers used for every record the library keeps for itself,
// with a test switch that makes a chosen allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "vrx_internal.h"

namespace vrx::os {

// Attempts counted so far and the count whose attempt fails (0: none, as
// the count is at least 1 when compared). Inline, so that the allocate and
// release paths of areas pay a compare, not a call, for the test switch.
// `fail_on` (set by inject_allocation_failures_from) keeps the switch on
// after a failure: fail_at moves to the next attempt, so every later
// attempt fails too while the fast path stays one compare.
struct AllocCounters {
  long count;
  long fail_at;
  bool fail_on;
};
VRX_INTERNAL extern AllocCounters alloc_counters;

// The injected failure: errno = ENOMEM, null; the switch off, or armed for
// the next attempt when every attempt from the chosen one on fails.
VRX_INTERNAL void* injected_failure();

inline bool next_attempt_fails() {
  return ++alloc_counters.count == alloc_counters.fail_at;
}

// malloc/calloc/realloc/free of the runtime. A failure (real or injected)
// returns null with errno = ENOMEM and leaves a realloc'd block untouched.
inline void* rt_malloc(size_t size) {
  if (next_attempt_fails()) [[unlikely]]
    return injected_failure();
  return std::malloc(size);
}
inline void* rt_calloc(size_t count, size_t size) {
  if (next_attempt_fails()) [[unlikely]]
    return injected_failure();
  return std::calloc(count, size);
}
inline void* rt_realloc(void* block, size_t size) {
  if (next_attempt_fails()) [[unlikely]]
    return injected_failure();
  return std::realloc(block, size);
}
inline void rt_free(void* block) { std::free(block); }

// Allocator for standard containers over the wrappers above, so that the
// switch reaches their memory too. It throws std::bad_alloc on failure, as
// the containers require: code that uses it catches that before it could
// leave the library.
template <class T>
struct RuntimeAllocator {
  using value_type = T;
  RuntimeAllocator() = default;
  template <class U>
  RuntimeAllocator(const RuntimeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    void* block = n <= SIZE_MAX / sizeof(T) ? rt_malloc(n * sizeof(T)) : nullptr;
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) noexcept { rt_free(block); }
  friend bool operator==(const RuntimeAllocator&, const RuntimeAllocator&) { return true; }
};

// Test switch: the n-th runtime allocation from now (1 = the next one)
// fails; n <= 0 turns injection off. Counts malloc, calloc and realloc.
VRX_INTERNAL void inject_allocation_failure(long n);

// Test switch: every runtime allocation from the n-th from now on
// (1 = the next one) fails, until the switch is turned off with
// inject_allocation_failure(0); n <= 0 turns injection off.
VRX_INTERNAL void inject_allocation_failures_from(long n);

// Number of runtime allocations made since the process started (for tests
// that first count the allocations of an operation, then fail each in turn).
VRX_INTERNAL long allocation_count();

}  // namespace vrx::os
