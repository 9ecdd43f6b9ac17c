// Internal forms of the read-only queries and listings, shared by their
// value forms and by the Fortran forms (which store names and numbers in
// their own layouts and keep the FORTRAN index base as they set it).
#pragma once

#include <cstdint>

#include "memory/memory.h"

namespace vrx::memory {

// Stores entry `i` of a name list: the plain forms use 9-byte entries
// (eight characters and a NUL), the Fortran forms two words per entry.
using NameStore = void (*)(void* names, int64_t i, const char name[9]);
VRX_INTERNAL void storeplainname(void* names, int64_t i, const char name[9]);
VRX_INTERNAL void storefortranname(void* names, int64_t i, const char name[9]);

// Areas of the context found by (name, handle), for the first `max` in
// address order: with a null `base` their addresses and lengths in bytes,
// else their word indexes relative to `base` and lengths in words (lengths
// are 0 without bounds checking); `count` = all areas. 0, 208, 209, 210,
// 214, 227. Null output arrays are skipped.
VRX_INTERNAL int getcontextareas(const char* name, uint64_t handle, const void* base,
                                 int64_t max, int64_t* addresses, int64_t* lengths,
                                 int64_t* count);

// Distinct pools in chain order, for the first `max`: with a null `base`
// start addresses and lengths in bytes, else word indexes relative to
// `base` and lengths in words; the display name and handle of the first
// context carrying each; `count` = all pools. 0 or 227. Null output arrays
// are skipped.
VRX_INTERNAL int listmempools(const void* base, int64_t max, int64_t* starts, int64_t* lengths,
                              void* names, NameStore store, uint64_t* handles, int64_t* count);

// Contexts using the pool that starts at `pool`: the greatest length in
// bytes, and for the first `max` of them name, handle and flags (flags go
// to whichever of flags32 / flags64 is non-null). 0 or 227.
VRX_INTERNAL int mempooldata(const void* pool, int64_t* largest, int64_t max, void* names,
                             NameStore store, uint64_t* handles, int32_t* flags32,
                             int64_t* flags64, int64_t* count);

// Greatest length in bytes of the pool starting at `pool` among the
// contexts using it; 0 when none (or a null pool).
VRX_INTERNAL int64_t mempoolsize(const void* pool);

// The corruption check without report, leaving the FORTRAN index base as it
// is: 0, or -1 with the failing area, the failure offset in bytes from it,
// the owner's display name and handle.
VRX_INTERNAL int checkmemory(void** area, int64_t* offset, char name[9], uint64_t* handle);

// The area listing of the context of `handle` (0 = every context), printed
// against the FORTRAN index base as it is. 0 or the lookup's code (-1 for
// a handle that names no context).
VRX_INTERNAL int printcontextareas(uint64_t handle);

}  // namespace vrx::memory
