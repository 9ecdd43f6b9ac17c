// Small helpers shared by the memory layer's test programs: pointer texts as
// the trace lines print them, a trace routine that collects lines, formatted
// expected lines, and caller memory for pools.
#pragma once

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_memory.h"

namespace memory_test {

inline std::string ptr(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// `line` with every text that "%p" may have made replaced by "P". The form
// is learnt from this runtime's "%p" of a small value: its prefix ("0x" or
// none) and, when it pads with zeros, the fixed number of digits ("0x1" has
// digits of any number after "0x"; "0000000000000001" is 16 digits).
inline std::string without_pointers(const std::string& line) {
  const std::string sample = ptr(reinterpret_cast<const void*>(uintptr_t{1}));
  size_t digits_from = sample.size();
  while (digits_from > 0 && std::isxdigit(static_cast<unsigned char>(sample[digits_from - 1])))
    --digits_from;
  const std::string prefix = sample.substr(0, digits_from);
  const size_t fixed_width = sample.size() - digits_from > 1 ? sample.size() - digits_from : 0;
  std::string out;
  for (size_t i = 0; i < line.size();) {
    size_t end = i;
    if (line.compare(i, prefix.size(), prefix) == 0) {
      end = i + prefix.size();
      while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
      size_t width = end - i - prefix.size();
      bool whole_word = (i == 0 || !std::isalnum(static_cast<unsigned char>(line[i - 1]))) &&
                        (end == line.size() || !std::isalnum(static_cast<unsigned char>(line[end])));
      if (width == 0 || !whole_word || (fixed_width != 0 && width != fixed_width)) end = i;
    }
    if (end > i) {
      out += 'P';
      i = end;
    } else {
      out += line[i++];
    }
  }
  return out;
}

inline std::vector<std::string>& collected() {
  static std::vector<std::string> lines;
  return lines;
}

// A trace routine: checks the NUL the library promises and keeps the line.
inline int collect(const char* text, int length) {
  std::string line(text, static_cast<size_t>(length));
  if (text[length] != '\0') line += "<no NUL>";
  collected().push_back(line);
  return 0;
}

// printf-style formatting of an expected line.
inline std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* f, ...) {
  char buf[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(buf, sizeof buf, f, args);
  va_end(args);
  return buf;
}

// Sends the trace lines to collect(), starting from an empty collection.
inline void collect_trace() {
  collected().clear();
  Set_Memory_Trace_Routine(collect);
}

// Caller memory for pools (page-aligned, zeroed), released at the end of the case.
struct Memory {
  explicit Memory(size_t n) : bytes(n), p(static_cast<char*>(vrx_test::aligned_block(4096, n))) {
    std::memset(p, 0, n);
  }
  ~Memory() { vrx_test::free_aligned(p); }
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;
  size_t bytes;
  char* p;
};

}  // namespace memory_test
