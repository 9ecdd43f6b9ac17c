// The one reader of the MEMOPTS environment variable: the memory layer's
// switches and the keyed layer's trace level come from the same list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::common {

// Characters of MEMOPTS that are read; the rest is ignored.
inline constexpr size_t kMemoptsChars = 512;

// The list is comma-separated options read left to right, no blanks
// skipped: a word (up to the first comma or decimal digit), then optionally
// a decimal number (the value; 1 when there is none). An option whose
// number is followed by anything but a comma or the end is ignored, and
// reading goes on after the next comma (stops when there is none). A word
// beginning with "no" loses those letters and gets the value 0. Values are
// 32-bit; longer numbers saturate. Each layer picks its own words and
// ignores the others.
struct MemoptsOption {
  const char* word;  // not NUL-terminated
  size_t length;
  int32_t value;
};

// Calls visit(option, data) for every option of `text` (already
// lower-cased, NUL-terminated), in order.
VRX_INTERNAL void for_each_memopts_option(const char* text,
                                          void (*visit)(const MemoptsOption& option, void* data),
                                          void* data);

// Reads MEMOPTS: its first kMemoptsChars characters, lower-cased and
// NUL-terminated, into `text`. Returns how many were read; 0 when the
// variable is unset or empty (text is then "").
VRX_INTERNAL size_t read_memopts(char (&text)[kMemoptsChars + 1]);

// The memory layer's switches: words "bounds", "debug", "trace"; 0 unless set.
struct MemorySwitches {
  int32_t bounds_check;
  int32_t debug_print;
  int32_t trace_alloc;
};
VRX_INTERNAL MemorySwitches memory_switches(const char* text);

// The keyed layer's trace level: the value of the last word "context"
// ("context" alone 1, "context3" 3, "nocontext" 0); 0 when there is none.
VRX_INTERNAL int32_t keyed_trace_level(const char* text);

// What the two layers call at their own first entry: MEMOPTS read now and
// applied (all zero when it is unset or empty).
VRX_INTERNAL MemorySwitches read_memory_switches();
VRX_INTERNAL int32_t read_keyed_trace_level();

}  // namespace vrx::common
