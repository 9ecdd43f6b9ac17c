// Paths and environment: the state record, the conversion table's layout,
// and the normalising and lookup helpers the two conversions share.
#pragma once

#include <cstdint>

#include "vrx_internal.h"

namespace vrx::platform {

// ---------------------------------------------------------------------------
// Sizes.

inline constexpr int64_t kEnvValueBuffer = 8192;  // static value buffer, terminator included
inline constexpr uint32_t kPathBuffer = 260;      // full or normalised input name with its NUL
inline constexpr uint32_t kTableString = 256;     // a normalised table string with its NUL
inline constexpr uint32_t kHostBuffer = 129;      // DNS host name (128 characters) with its NUL
inline constexpr uint32_t kShareNameBuffer = 257;
inline constexpr uint32_t kSourcePathBuffer = 4096;

// Statuses of pathtouncname and unctopathname.
enum : int32_t {
  kConverted = 0,
  kNotConverted = 1,
  kConvertedTooLong = 2,
  kNotConvertedTooLong = 3,
  kNoName = 4,
};

// Build results of the conversion table (negative ones are returned by every
// conversion of the process).
enum : int32_t {
  kTableNotBuilt = 1,
  kTableBuilt = 0,
  kTableSharesFailed = -1,
  kTableRootsFailed = -2,
  kTableNoMemory = -3,
  kTableNoExitRoutine = -4,
  kTableInconsistent = -5,
  kTableUnsupportedSystem = -6,
  kTableNoHostName = -7,
};

// ---------------------------------------------------------------------------
// The conversion table: one heap block holding this header, the path-to-UNC
// pair list, the UNC-to-path pair list (the same pairs, key and value
// swapped), the drive-substitution list and then the strings they point to.
//
// Every key and value of a pair ends with '/'; a substitution's key is a
// drive ("x:", letter in lower case) and its value the directory it stands
// for, without a final '/'. Both pair lists are sorted by key length, longest
// first, and keys of equal length in ascending byte order, so the first
// prefix that matches is the longest.

struct NamePair {
  const char* key;
  const char* value;
  uint32_t key_length;
  uint32_t value_length;
};
static_assert(sizeof(NamePair) == 24, "two string pointers and two 32-bit lengths");

struct UncTable {
  NamePair* to_unc;       // key = local prefix, value = UNC prefix
  NamePair* to_path;      // key = UNC prefix, value = local prefix
  NamePair* substitutes;  // key = drive, value = target directory
  uint32_t pair_count;
  uint32_t substitute_count;
};

// ---------------------------------------------------------------------------
// The subsystem's process-wide state.

struct PlatformState {
  char env_value[kEnvValueBuffer];  // get_environment_var's static buffer
  UncTable* unc_table;              // null until built, and again after the exit clean-up
  int32_t unc_build_state;          // kTableNotBuilt, kTableBuilt or a negative failure
};
VRX_INTERNAL extern PlatformState platform_state;

// Normalising copy: '\\' becomes '/', every other character is lower-cased
// (runtime tolower). Copies at most `size` characters of `from` (stopping at
// its terminator) and always terminates, overwriting the last copied
// character when the buffer is filled. Returns the copied length plus one.
// `to` may be `from`. size must be at least 1.
VRX_INTERNAL uint32_t normalise_copy(char* to, const char* from, uint32_t size);

// Builds the conversion table once per process; returns the build state.
VRX_INTERNAL int32_t unc_table_build();

// Looks the normalised name[0..length-1] up in a pair list. Statuses:
// kConverted (result stored NUL-terminated in out), kConvertedTooLong (the
// result and its terminator exceed size; out untouched), kNotConverted.
VRX_INTERNAL int32_t unc_lookup(const NamePair* list, uint32_t count, const char* name,
                                uint32_t length, char* out, int32_t size);

// The normalised full path with a substituted drive ("x:...") replaced by the
// directory it stands for (the first substitution of that letter), into
// work[2 * kPathBuffer]. false when the path's drive is not substituted.
VRX_INTERNAL bool unc_resolve_substitute(const char* path, char* work);

}  // namespace vrx::platform
