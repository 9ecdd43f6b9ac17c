// Runtime heap wrappers with allocation-failure injection for tests.
// Backend-independent: it needs only the C runtime.
#include "os/alloc.h"

#include <cerrno>
#include <cstdlib>

namespace vrx::os {

namespace {
struct AllocState {
  long count = 0;       // allocations attempted so far
  long fail_at = 0;     // count value that fails; 0 = never
};
AllocState alloc_state;

// True when this attempt is the one chosen to fail.
bool next_attempt_fails() {
  ++alloc_state.count;
  if (alloc_state.fail_at != 0 && alloc_state.count == alloc_state.fail_at) {
    alloc_state.fail_at = 0;
    errno = ENOMEM;
    return true;
  }
  return false;
}
}  // namespace

void* rt_malloc(size_t size) {
  if (next_attempt_fails()) return nullptr;
  return std::malloc(size);
}

void* rt_calloc(size_t count, size_t size) {
  if (next_attempt_fails()) return nullptr;
  return std::calloc(count, size);
}

void* rt_realloc(void* block, size_t size) {
  if (next_attempt_fails()) return nullptr;
  return std::realloc(block, size);
}

void rt_free(void* block) { std::free(block); }

void inject_allocation_failure(long n) {
  alloc_state.fail_at = n > 0 ? alloc_state.count + n : 0;
}

long allocation_count() { return alloc_state.count; }

}  // namespace vrx::os
