// Helpers of the keyed-layer tests: a trace routine that collects lines, a
// keyed pool fixture on memory of the test's own, and the area count of a
// context.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vrx_keyed.h"
#include "vrx_memory.h"

namespace keyed_test {

inline std::vector<std::string>& lines() {
  static std::vector<std::string> collected;
  return collected;
}

inline void collect(const char* text, int32_t length) {
  lines().emplace_back(text, static_cast<size_t>(length));
}

// Sends the keyed trace to the collector, emptied.
inline void capture_trace() {
  lines().clear();
  VRXsetTraceRoutine(collect);
}

inline bool has_line(const std::string& line) {
  for (const auto& l : lines())
    if (l == line) return true;
  return false;
}

inline int64_t index_of(const std::string& line) {
  for (size_t i = 0; i < lines().size(); ++i)
    if (lines()[i] == line) return static_cast<int64_t>(i);
  return -1;
}

// Number of areas the memory layer lists for the context (-1: not found).
inline int32_t areas_of(const char* context) {
  char name[16] = {};
  std::strncpy(name, context, 15);
  uint64_t handle = 0;
  int32_t areas = -1;
  void* pool = nullptr;
  int32_t flags = 0;
  if (Get_Context_Data(name, &handle, &areas, &pool, &flags) != 0) return -1;
  return areas;
}

inline std::string current_context() {
  char name[9] = {};
  uint64_t handle = 0;
  int32_t areas = 0;
  void* pool = nullptr;
  int32_t flags = 0;
  Get_Current_Context_Data(name, &handle, &areas, &pool, &flags);
  return name;
}

// A keyed pool on a buffer of the test's own (8-byte aligned).
struct Pool {
  std::vector<uint64_t> memory;
  uint64_t handle = 0;
  int64_t rc = -99;
  Pool(const char* name, size_t bytes) : memory(bytes / 8) {
    VRXinitMemoryPool(memory.data(), bytes, name, &handle, &rc);
  }
};

}  // namespace keyed_test
