// Small helpers shared by the memory layer's test programs: pointer texts as
// the trace lines print them, and a trace routine that collects lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace memory_test
