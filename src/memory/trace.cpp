// The memory layer's one text-output routine and its destinations: the
// standard error stream by default, a caller's stream, routine or Fortran unit.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory/memory.h"
#include "os/os.h"

namespace vrx::memory {

namespace {
// Longest formatted line; longer ones are cut. Every line of the layer fits
// with room to spare.
constexpr int kTraceLineMax = 1023;
}  // namespace

void writetraceunit(int64_t unit, const uint64_t* words, int64_t nwords) {
  os::write_trace_unit(unit, words, nwords);
}

void memtrace(const char* text, int length) {
  MemoryState& st = memory_state;
  if (st.trace_sink.kind != common::SinkKind::fortran_unit) {
    common::write_line(st.trace_sink, common::kMemoryTraceRules, text, length);
    return;
  }
  if (st.trace_unit < 0) return;
  if (text == nullptr) length = 0;
  int n = length < 0 ? 0 : (length < kFortranTraceChars ? length : kFortranTraceChars);
  uint64_t words[kFortranTraceWords];
  std::memset(words, ' ', sizeof words);
  for (int i = 0; i < n; ++i) reinterpret_cast<char*>(&words[i / 4])[i % 4] = text[i];
  writetraceunit(st.trace_unit, words, n > 0 ? (n + 3) / 4 : 1);
}

void memtracef(const char* format, ...) {
  char line[kTraceLineMax + 1];
  va_list args;
  va_start(args, format);
  int n = common::vformat_line(line, sizeof line, format, args);
  va_end(args);
  memtrace(line, n);
}

}  // namespace vrx::memory

using namespace vrx::memory;

extern "C" {

VRX_API void Set_Memory_Trace_File(FILE* stream) {
  vrx::common::sink_to_stream(memory_state.trace_sink, stream);
}

VRX_API void Set_Memory_Trace_Routine(vrx_memory_trace_routine routine) {
  vrx::common::sink_to_routine(memory_state.trace_sink, routine);
}

}  // extern "C"
