// The test switch of the runtime heap wrappers (inline in alloc.h).
// Backend-independent: it needs only the C runtime.
#include "os/alloc.h"

#include <cerrno>

namespace vrx::os {

AllocCounters alloc_counters{0, 0, false};

void* injected_failure() {
  alloc_counters.fail_at = alloc_counters.fail_on ? alloc_counters.count + 1 : 0;
  errno = ENOMEM;
  return nullptr;
}

void inject_allocation_failure(long n) {
  alloc_counters.fail_at = n > 0 ? alloc_counters.count + n : 0;
  alloc_counters.fail_on = false;
}

void inject_allocation_failures_from(long n) {
  alloc_counters.fail_at = n > 0 ? alloc_counters.count + n : 0;
  alloc_counters.fail_on = n > 0;
}

long allocation_count() { return alloc_counters.count; }

}  // namespace vrx::os
