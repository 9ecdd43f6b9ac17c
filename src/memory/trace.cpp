// The memory layer's one text-output routine and its destinations: the
// standard error stream by default, a caller's stream, routine or Fortran unit.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "memory/memory.h"
#include "os/os.h"

namespace vrx::memory {

namespace {
// Longest line handed on; longer formatted lines are cut. Every line of the
// layer fits with room to spare.
constexpr int kTraceLineMax = 1023;
}  // namespace

void writetraceunit(int64_t unit, const uint64_t* words, int64_t nwords) {
  os::write_trace_unit(unit, words, nwords);
}

void memtrace(const char* text, int length) {
  MemoryState& st = memory_state;
  if (st.trace_kind == TraceKind::unset) {
    st.trace_kind = TraceKind::stream;
    st.trace_stream = stderr;
  }
  if (text == nullptr) length = 0;
  switch (st.trace_kind) {
    case TraceKind::unset:
    case TraceKind::stream:
      if (st.trace_stream == nullptr) return;
      if (length < 1)
        std::fputs(" \n", st.trace_stream);
      else
        std::fprintf(st.trace_stream, "%.*s\n", length, text);
      return;
    case TraceKind::routine: {
      if (st.trace_routine == nullptr) return;
      if (length < 1) {
        st.trace_routine(" ", 1);
        return;
      }
      // The routine gets a NUL-terminated copy: the caller's text may be
      // read-only and is never written to.
      char line[kTraceLineMax + 1];
      int n = length < kTraceLineMax ? length : kTraceLineMax;
      std::memcpy(line, text, static_cast<size_t>(n));
      line[n] = '\0';
      st.trace_routine(line, n);
      return;
    }
    case TraceKind::fortran_unit: {
      if (st.trace_unit < 0) return;
      int n = length < 0 ? 0 : (length < kFortranTraceChars ? length : kFortranTraceChars);
      uint64_t words[kFortranTraceWords];
      std::memset(words, ' ', sizeof words);
      for (int i = 0; i < n; ++i) reinterpret_cast<char*>(&words[i / 4])[i % 4] = text[i];
      writetraceunit(st.trace_unit, words, n > 0 ? (n + 3) / 4 : 1);
      return;
    }
  }
}

void memtracef(const char* format, ...) {
  char line[kTraceLineMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n > kTraceLineMax) n = kTraceLineMax;
  memtrace(line, n);
}

}  // namespace vrx::memory

using namespace vrx::memory;

extern "C" {

VRX_API void Set_Memory_Trace_File(FILE* stream) {
  memory_state.trace_kind = TraceKind::stream;
  memory_state.trace_stream = stream;
}

VRX_API void Set_Memory_Trace_Routine(vrx_memory_trace_routine routine) {
  memory_state.trace_kind = TraceKind::routine;
  memory_state.trace_routine = routine;
}

}  // extern "C"
