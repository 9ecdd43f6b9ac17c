// Word-index arithmetic and Fortran names: the conversions every
// upper-case memory form and the diagnostics share.
#pragma once

#include <cstdint>

#include "memory/memory_codes.h"
#include "vrx_internal.h"

namespace vrx::memory {

// Bytes in one word, the unit of every length and index of the Fortran forms.
inline constexpr int64_t kWordBytes = 8;

// Word index of `address` relative to `base`: (address - base) / 8 + 1, the
// division truncating toward zero. Index 1 is the base itself; addresses
// below the base give 0 or negative indexes. Wraps instead of overflowing.
inline int64_t word_index(const void* address, const void* base) {
  uint64_t diff = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
  return static_cast<int64_t>(diff) / kWordBytes + 1;
}

// Address of word `index` relative to `base`: base + (index - 1) * 8.
inline void* word_address(const void* base, int64_t index) {
  uint64_t offset = (static_cast<uint64_t>(index) - 1u) * static_cast<uint64_t>(kWordBytes);
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(base) + offset);
}

// A Fortran name is two 64-bit words carrying four characters each in their
// first four bytes (characters 1-4 in word 1, 5-8 in word 2); the other bytes
// are ignored on input and blank on output.

// Text of a Fortran name as a NUL-terminated string of at most eight
// characters, ready for the name-making rules of the value forms. A null
// pointer or a first word that is entirely zero gives the blank name "".
VRX_INTERNAL void fortran_name_text(const int64_t* words, char out[9]);

// Stores eight characters (`text`, blank-padded when shorter or null) as a
// Fortran name: both words become eight blanks, then each receives its four
// characters in its first four bytes. A null `words` is left alone.
VRX_INTERNAL void store_fortran_name(const char* text, int64_t* words);

}  // namespace vrx::memory
