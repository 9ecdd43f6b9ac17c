// The operating-system layer: every service the subsystems need from the
// system, as plain functions named after what they do. One backend per OS
// lives in its own folder (src/os/posix/ here); subsystems include only this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::os {

// ---------------------------------------------------------------------------
// Process and system facts.

// Seconds since 1970-01-01 UTC (the 64-bit time of the runtime).
VRX_INTERNAL int64_t time_now();

// Size of a virtual-memory page in bytes; read once and cached.
VRX_INTERNAL size_t page_size();

// Bytes that may be read from a block obtained from the runtime heap
// (malloc/calloc/realloc), counted from its start. At least the size the
// block was asked for; 0 for a null block.
VRX_INTERNAL size_t heap_block_extent(const void* block);

// Width in columns of the terminal that standard output writes to, or -1
// when standard output is not a terminal (or its width is unknown).
VRX_INTERNAL int console_width();

// A name for a file that does not exist yet: in the directory named by the
// TMP environment variable when that is a directory, else in `dir` when
// that is a directory, else in the system's temporary directory; the file
// part starts with `prefix` (may be null). The result comes from the
// runtime heap (the caller frees it with free()), or null with errno set.
VRX_INTERNAL char* temp_name(const char* dir, const char* prefix);

// ---------------------------------------------------------------------------
// Environment variables.

// Copies the value of `name` (NUL-terminated) into buf[0..size-1], cut to
// fit. Returns the full length of the value, or -1 when it is not set.
VRX_INTERNAL long env_get(const char* name, char* buf, size_t size);

// Sets `name` to `value`, or removes it when `value` is null. 0 or an OS
// error code.
VRX_INTERNAL uint32_t env_set(const char* name, const char* value);

}  // namespace vrx::os
