// Small helpers shared by the memory layer's test programs: pointer texts as
// the trace lines print them, a trace routine that collects lines, formatted
// expected lines, and caller memory for pools.
#pragma once

#include <cstdarg>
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
