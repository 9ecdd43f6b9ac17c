// Runtime heap wrappers used for every record the library keeps for itself,
// with a test switch that makes a chosen allocation fail.
#pragma once

#include <cstddef>

#include "vrx_internal.h"

namespace vrx::os {

// malloc/calloc/realloc/free of the runtime. A failure (real or injected)
// returns null with errno = ENOMEM and leaves a realloc'd block untouched.
VRX_INTERNAL void* rt_malloc(size_t size);
VRX_INTERNAL void* rt_calloc(size_t count, size_t size);
VRX_INTERNAL void* rt_realloc(void* block, size_t size);
VRX_INTERNAL void rt_free(void* block);

// Test switch: the n-th runtime allocation from now (1 = the next one)
// fails; n <= 0 turns injection off. Counts malloc, calloc and realloc.
VRX_INTERNAL void inject_allocation_failure(long n);

// Number of runtime allocations made since the process started (for tests
// that first count the allocations of an operation, then fail each in turn).
VRX_INTERNAL long allocation_count();

}  // namespace vrx::os
