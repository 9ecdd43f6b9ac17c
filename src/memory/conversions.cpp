// Conversions between addresses and word indexes, index ranges between two
// bases, and Fortran names. None of them touches the context registry.
#include "memory/conversions.h"

#include <cstring>

#include "vrx_memory.h"

namespace vrx::memory {

void fortran_name_text(const int64_t* words, char out[9]) {
  std::memset(out, 0, 9);
  if (!words || words[0] == 0) return;
  std::memcpy(out, &words[0], 4);
  std::memcpy(out + 4, &words[1], 4);
}

void store_fortran_name(const char* text, int64_t* words) {
  if (!words) return;
  char chars[8];
  std::memset(chars, ' ', sizeof chars);
  if (text) {
    size_t n = strnlen(text, sizeof chars);
    std::memcpy(chars, text, n);
  }
  for (int w = 0; w < 2; ++w) {
    char bytes[8];
    std::memset(bytes, ' ', sizeof bytes);
    std::memcpy(bytes, chars + 4 * w, 4);
    std::memcpy(&words[w], bytes, sizeof bytes);
  }
}

}  // namespace vrx::memory

namespace mem = vrx::memory;

extern "C" {

VRX_API int Get_Mem_Index(const void* address, const void* base, int64_t* index) {
  int64_t value = address ? mem::word_index(address, base) : 0;
  if (index) *index = value;
  return address ? 0 : -1;
}

VRX_API int64_t FIDX2PTR(const void* base, const int64_t* index, int64_t* address) {
  int64_t i = index ? *index : 0;
  if (address) *address = reinterpret_cast<intptr_t>(mem::word_address(base, i));
  return i;
}

VRX_API int64_t FPTR2IDX(const int64_t* address, const void* base, int64_t* index) {
  int64_t a = address ? *address : 0;
  int64_t i = a ? mem::word_index(reinterpret_cast<const void*>(a), base) : 0;
  if (index) *index = i;
  return i;
}

// Element ranges are (index, count) pairs; mode 0 keeps the first element
// where it is (its index may then name a word that straddles the new base's
// word grid), modes 1 and 2 round the start up to the first whole word of
// the new base and count only the words left before the old end.
VRX_API void CHMIDX(const void* base, const int64_t* kind, const int64_t* index,
                    const int64_t* count, const void* new_base, const int64_t* mode,
                    int64_t* new_index, int64_t* new_count, int64_t* status) {
  if (!kind || !index || !count || !mode || !new_index || !new_count || !status) {
    if (status) *status = mem::CHMIDX_BAD_MODE;
    return;
  }
  // A negative mode is refused like one above 2: no rounding rule exists for it.
  if (*mode >= 3 || *mode < 0) {
    *status = mem::CHMIDX_BAD_MODE;
    return;
  }
  if (*kind < 0 || *kind > 2) {
    *status = mem::CHMIDX_BAD_KIND;
    *new_index = 0;
    *new_count = 0;
    return;
  }
  const uint64_t first = reinterpret_cast<uintptr_t>(mem::word_address(base, *index));
  const uint64_t nb = reinterpret_cast<uintptr_t>(new_base);
  const int64_t n = *count;
  const uint64_t end = first + static_cast<uint64_t>(n) * static_cast<uint64_t>(mem::kWordBytes);
  int64_t out_count = n > 0 ? n : 0;
  const int64_t delta = static_cast<int64_t>(first - nb);
  int64_t out_index;
  if (*mode == 0) {
    out_index = delta / mem::kWordBytes + 1;
  } else {
    out_index = first > nb ? (delta + mem::kWordBytes - 1) / mem::kWordBytes + 1
                           : delta / mem::kWordBytes + 1;
    if (n > 0) {
      uint64_t start = reinterpret_cast<uintptr_t>(mem::word_address(new_base, out_index));
      out_count = static_cast<int64_t>(end - start) / mem::kWordBytes;
    }
  }
  *new_index = out_index;
  *new_count = out_count;
  *status = 0;
}

}  // extern "C"
