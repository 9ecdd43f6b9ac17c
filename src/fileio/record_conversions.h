// Element conversions between the caller's 8-byte memory words and the four
// binary record formats: byte-order and width helpers, the element size
// table per type code, and the per-element conversion in both directions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "fileio/byte_order.h"

namespace vrx::fileio::records {

// Memory words are the host's own; the little-endian formats are stored as
// they stand, so every load and store below is a plain move on this host.
static_assert(std::endian::native == std::endian::little,
              "little-endian formats are stored without conversion");

// ---------------------------------------------------------------------------
// Byte order. A load with Big true reverses; with Big false it is one move.

// Written as shifts and masks, which vector code handles as well as single
// values: runs of reversed words become a few vector operations each.
inline uint32_t swap32(uint32_t v) {
  v = (v << 16) | (v >> 16);
  return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
}
inline uint64_t swap64(uint64_t v) {
  v = (v << 32) | (v >> 32);
  v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
  return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
}

template <bool Big>
inline uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return Big ? swap32(v) : v;
}
template <bool Big>
inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return Big ? swap64(v) : v;
}
template <bool Big>
inline void store32(unsigned char* p, uint32_t v) {
  if (Big) v = swap32(v);
  std::memcpy(p, &v, 4);
}
template <bool Big>
inline void store64(unsigned char* p, uint64_t v) {
  if (Big) v = swap64(v);
  std::memcpy(p, &v, 8);
}

// Length words: little-endian in formats 1 and 3, big-endian in 2 and 4.
inline uint32_t load_length(const unsigned char* p, bool big) {
  return big ? load32<true>(p) : load32<false>(p);
}
inline void store_length(unsigned char* p, uint32_t v, bool big) {
  if (big)
    store32<true>(p, v);
  else
    store32<false>(p, v);
}

// Reverses each run of `unit` bytes (4, 8 or 16) of p[0..n-1]; unit 0
// leaves the bytes as they are.
inline void reverse_units(unsigned char* p, int n, int unit) {
  if (unit <= 1) return;
  for (int at = 0; at + unit <= n; at += unit)
    for (int i = 0, j = unit - 1; i < j; ++i, --j) {
      unsigned char t = p[at + i];
      p[at + i] = p[at + j];
      p[at + j] = t;
    }
}

// ---------------------------------------------------------------------------
// Real widths. Both keep the special patterns: all ones stays all ones, all
// zeros stays zero, four (eight) blanks stay blanks, and a pattern with a
// zero exponent keeps its low bits (small integers stored in real words).

inline constexpr uint32_t kBlanks32 = 0x20202020u;
inline constexpr uint64_t kBlanks64 = 0x2020202020202020ull;

// Single (32-bit pattern) to double (64-bit pattern).
inline uint64_t widen_single(uint32_t s) {
  if (s == kBlanks32) return kBlanks64;
  uint64_t sign = s >> 31;
  uint32_t exponent = (s >> 23) & 0xFFu;
  uint32_t fraction = s & 0x7FFFFFu;
  if (exponent == 255) {
    if (fraction == 0) return (sign << 63) | 0x7FF0000000000000ull;  // infinity
    bool quiet = (fraction & 0x400000u) != 0;
    if (sign == 0) return quiet ? 0x7FF8000000000001ull : 0x7FF0000000000001ull;
    // Negative quiet pattern: sign-extended, so all ones stays all ones.
    return quiet ? (0xFFFFFFFF00000000ull | s) : 0xFFF0000000000001ull;
  }
  if (exponent == 0) return (sign << 63) | fraction;
  return std::bit_cast<uint64_t>(static_cast<double>(std::bit_cast<float>(s)));
}

// Double (64-bit pattern) to single (32-bit pattern). Values beyond the
// single range become infinity of their sign; values below its normal
// range (exponent 1 to 896) become the nearest single, a subnormal or a
// zero of their sign.
inline uint32_t narrow_double(uint64_t d) {
  if (d == kBlanks64) return kBlanks32;
  uint32_t sign = static_cast<uint32_t>(d >> 63);
  uint32_t exponent = static_cast<uint32_t>(d >> 52) & 0x7FFu;
  uint32_t high = static_cast<uint32_t>(d >> 32) & 0xFFFFFu;
  uint32_t quiet = static_cast<uint32_t>(d >> 51) & 1u;
  uint32_t low = static_cast<uint32_t>(d);
  uint32_t infinity = (sign << 31) | 0x7F800000u;
  if (exponent == 2047) {
    if (high == 0 && low == 0) return infinity;
    if (sign == 0) return quiet ? 0x7FC00001u : 0x7F800001u;
    if (quiet == 0) return 0xFF800001u;
    return high == 0xFFFFFu && (low & 0x80000000u) ? low : 0xFF800000u;
  }
  if (exponent == 0) {
    if (sign == 0 && quiet == 0) return high == 0 && !(low & 0x80000000u) ? low : 0x7F800000u;
    return (sign << 31) | (low & 0x7FFFFFu);
  }
  if (exponent <= 1150)
    return std::bit_cast<uint32_t>(static_cast<float>(std::bit_cast<double>(d)));
  return infinity;
}

// Runs of n values, as the bulk of a record converts: a chunk that holds no
// special pattern (checked first, in one pass) takes the plain conversion;
// both passes are simple loops the compiler turns into vector code. A chunk
// with a special pattern goes value by value.
inline constexpr int64_t kConversionChunk = 512;

template <bool Big>
inline void widen_singles(const unsigned char* from, unsigned char* to, int64_t n) {
  for (int64_t at = 0; at < n; at += kConversionChunk) {
    int64_t k = n - at < kConversionChunk ? n - at : kConversionChunk;
    const unsigned char* f = from + 4 * at;
    unsigned char* t = to + 8 * at;
    // Big-endian values are put in host order first, one byte shuffle per
    // vector, so that both orders share the widening loops below.
    unsigned char host[4 * kConversionChunk];
    if (Big) {
      reverse_words32(f, host, k);
      f = host;
    }
    uint32_t special = 0;
    for (int64_t i = 0; i < k; ++i) {
      uint32_t s = load32<false>(f + 4 * i);
      uint32_t exponent = (s >> 23) & 0xFFu;
      special |= static_cast<uint32_t>(exponent == 0) | static_cast<uint32_t>(exponent == 255) |
                 static_cast<uint32_t>(s == kBlanks32);
    }
    if (special == 0) {
      for (int64_t i = 0; i < k; ++i)
        store64<false>(t + 8 * i, std::bit_cast<uint64_t>(static_cast<double>(
                                      std::bit_cast<float>(load32<false>(f + 4 * i)))));
    } else {
      for (int64_t i = 0; i < k; ++i) store64<false>(t + 8 * i, widen_single(load32<false>(f + 4 * i)));
    }
  }
}

template <bool Big>
inline void narrow_doubles(const unsigned char* from, unsigned char* to, int64_t n) {
  for (int64_t at = 0; at < n; at += kConversionChunk) {
    int64_t k = n - at < kConversionChunk ? n - at : kConversionChunk;
    const unsigned char* f = from + 8 * at;
    unsigned char* t = to + 4 * at;
    // On the high words only (32-bit lanes vectorise on every x86-64); a
    // high word of blanks sends the chunk the careful way.
    uint32_t special = 0;
    for (int64_t i = 0; i < k; ++i) {
      uint32_t high = load32<false>(f + 8 * i + 4);
      uint32_t exponent = (high >> 20) & 0x7FFu;
      special |= static_cast<uint32_t>(exponent == 0) | static_cast<uint32_t>(exponent > 1150) |
                 static_cast<uint32_t>(high == kBlanks32);
    }
    if (special == 0) {
      for (int64_t i = 0; i < k; ++i)
        store32<false>(t + 4 * i, std::bit_cast<uint32_t>(static_cast<float>(
                                      std::bit_cast<double>(load64<false>(f + 8 * i)))));
    } else {
      for (int64_t i = 0; i < k; ++i) store32<false>(t + 4 * i, narrow_double(load64<false>(f + 8 * i)));
    }
    // Into the file's order in place, one byte shuffle per vector.
    if (Big) reverse_words32(t, t, k);
  }
}

// ---------------------------------------------------------------------------
// Type codes and element sizes.

inline constexpr int32_t kUntyped = 0;  // no type list; also every code without a row

// The code an entry of a type list stands for: its low 32 bits, 8 read as 2.
inline int32_t type_code(int64_t entry) {
  int32_t code = static_cast<int32_t>(static_cast<uint32_t>(entry));
  return code == 8 ? 2 : code;
}

struct ElementSize {
  int32_t memory;  // bytes in the caller's words
  int32_t file;    // bytes in the record
};

// Sizes of one element of `code` in a file of 4-byte words (`four`) or
// 8-byte words, given the memory bytes of room left and the record bytes
// left: codes 5, 6 and 16 take a short form near the end of either.
inline ElementSize element_size(int32_t code, bool four, int64_t room, int64_t left) {
  if (!four) {
    switch (code) {
      case 4: return {16, 16};
      case 5:
      case 16: return room <= 8 || left <= 8 ? ElementSize{8, 8} : ElementSize{16, 16};
      case 6: return room < 17 || left < 17 ? ElementSize{16, 16} : ElementSize{32, 32};
      default: return {8, 8};
    }
  }
  switch (code) {
    case 4: return {16, 8};
    case 5: return room <= 8 || left < 5 ? ElementSize{8, 4} : ElementSize{16, 8};
    case 6: return room < 17 || left < 9 ? ElementSize{16, 8} : ElementSize{32, 16};
    case 15: return {8, 8};
    case 16: return room <= 8 || left <= 8 ? ElementSize{8, 8} : ElementSize{16, 16};
    default: return {8, 4};
  }
}

// File bytes a look-ahead needs per word asked for.
inline int32_t look_ahead_size(int32_t code, bool four) {
  if (four) return code == 4 || code == 5 || code == 15 ? 8 : code == 6 || code == 16 ? 16 : 4;
  return code == 4 || code == 5 || code == 16 ? 16 : code == 6 ? 32 : 8;
}

// Runs of bytes reversed within an element of `code` in a big-endian file
// (0: none). The same on reading and writing, so a record written with a
// type list reads back unchanged with it. Untyped elements, characters
// (code 3) and codes without a row of their own are raw words, never
// reversed; code 11 is a 4-byte integer in 4-byte-word files only.
inline int reversal_unit(int32_t code, bool four, bool big) {
  if (!big) return 0;
  if (four) {
    switch (code) {
      case 1: case 2: case 5: case 7: case 11: case 17: case 18: case 21: return 4;
      case 4: case 6: case 15: case 16: return 8;
      default: return 0;
    }
  }
  switch (code) {
    case 1: case 2: case 5: case 7: case 15: case 16: case 17: case 18: case 21: return 8;
    case 4: case 6: return 16;
    default: return 0;
  }
}

inline bool all_bytes(const unsigned char* p, int n, unsigned char v) {
  for (int i = 0; i < n; ++i)
    if (p[i] != v) return false;
  return true;
}

// One element from the record into memory. `file` holds size.file bytes,
// `memory` receives size.memory bytes. A cut element (the record ended
// inside it) is not widened: it is stored padded with zeros (blanks for
// code 3), its bytes put in host order first when it is a whole 4- or
// 8-byte value of a code that big-endian files store reversed (a 4-byte
// integer closing a record of 8-byte words reads as its value).
inline void read_element(const unsigned char* file, unsigned char* memory, int32_t code,
                         ElementSize size, bool four, bool big, bool cut) {
  unsigned char b[32];
  std::memcpy(b, file, static_cast<size_t>(size.file));
  if (cut || size.memory == size.file) {
    if (!cut)
      reverse_units(b, size.file, reversal_unit(code, four, big));
    else if ((size.file == 4 || size.file == 8) && reversal_unit(code, four, big) != 0)
      reverse_units(b, size.file, size.file);
    int n = size.file < size.memory ? size.file : size.memory;
    std::memcpy(memory, b, static_cast<size_t>(n));
    std::memset(memory + n, code == 3 ? ' ' : 0, static_cast<size_t>(size.memory - n));
    return;
  }
  reverse_units(b, size.file, reversal_unit(code, four, big));
  if (all_bytes(b, size.file, 0xFF) || all_bytes(b, size.file, 0)) {
    std::memset(memory, b[0], static_cast<size_t>(size.memory));
    return;
  }
  std::memset(memory, 0, static_cast<size_t>(size.memory));
  switch (code) {
    case 1: case 7: case 17: case 18: case 21: {
      int64_t v = static_cast<int32_t>(load32<false>(b));
      if (code == 21 && (v == 2 || v == 4)) --v;
      store64<false>(memory, static_cast<uint64_t>(v));
      break;
    }
    case 2:
    case 5:
      for (int i = 0; i < size.file / 4; ++i)
        store64<false>(memory + 8 * i, widen_single(load32<false>(b + 4 * i)));
      break;
    case 4:
    case 6:  // values in the second (and fourth) word
      for (int i = 0; i < size.file / 8; ++i) std::memcpy(memory + 16 * i + 8, b + 8 * i, 8);
      break;
    case 3:
      std::memcpy(memory, b, 4);
      std::memset(memory + 4, ' ', 4);
      break;
    default:
      std::memcpy(memory, b, 4);  // zero-extended
      break;
  }
}

// One element from memory into the record: `memory` holds size.memory
// bytes, `file` receives size.file bytes.
inline void write_element(const unsigned char* memory, unsigned char* file, int32_t code,
                          ElementSize size, bool four, bool big) {
  if (size.memory == size.file) {
    std::memcpy(file, memory, static_cast<size_t>(size.file));
  } else if (code != 3 && (all_bytes(memory, size.memory, 0xFF) || all_bytes(memory, size.memory, 0))) {
    std::memset(file, memory[0], static_cast<size_t>(size.file));
  } else {
    switch (code) {
      case 2:
      case 5:
        for (int i = 0; i < size.file / 4; ++i)
          store32<false>(file + 4 * i, narrow_double(load64<false>(memory + 8 * i)));
        break;
      case 4:
      case 6:
        for (int i = 0; i < size.file / 8; ++i) std::memcpy(file + 8 * i, memory + 16 * i + 8, 8);
        break;
      case 21: {
        uint64_t v = load64<false>(memory);
        if (v == 1 || v == 3) ++v;
        store32<false>(file, static_cast<uint32_t>(v));
        break;
      }
      default:  // integers, characters, raw words: the first (low) four bytes
        for (int i = 0; i < size.file / 4; ++i) std::memcpy(file + 4 * i, memory + 8 * i, 4);
        break;
    }
  }
  reverse_units(file, size.file, reversal_unit(code, four, big));
}

}  // namespace vrx::fileio::records
