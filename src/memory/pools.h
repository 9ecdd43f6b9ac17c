// Pool operations that other files of the memory layer call: the pool pair
// of the allocation routine table and the caller-named forms of the exports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::memory {

// The pool pair of the allocation routine table. They work on the current
// pool allocator state (memory_state.current_pool_state); with no state
// selected user_mem_malloc and user_mem_realloc return null and
// user_mem_free does nothing.
VRX_INTERNAL void* user_mem_malloc(size_t bytes);
VRX_INTERNAL void user_mem_free(void* block);
VRX_INTERNAL void* user_mem_realloc(void* block, size_t bytes);

// Bytes of a live pool block that may be copied out of it when a resize
// falls back to another allocator (its chunk size less the size word).
VRX_INTERNAL size_t user_mem_block_size(const void* block);
// Copies `bytes` bytes out of a live pool block (see suballoc_copy_out).
VRX_INTERNAL void user_mem_copy_out(void* dest, const void* block, size_t bytes);

// Makes the pool state of `record` current (null when it has no pool).
struct ContextRecord;
VRX_INTERNAL void selectpoolstate(const ContextRecord* record);

// The exported pool operations with the caller name used in trace lines
// (the Fortran forms pass their own names).
VRX_INTERNAL int setcontextpool(const char* name, uint64_t* handle, void* pool, uint64_t bytes,
                                int64_t flags, bool only_new);
VRX_INTERNAL int addmemorypool(uint64_t handle, void* pool, uint64_t bytes, int64_t flags);
VRX_INTERNAL int removememorypool(uint64_t handle, void* pool, const char* caller);

}  // namespace vrx::memory
