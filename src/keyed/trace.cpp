// The keyed layer's trace: its level (read once from MEMOPTS), its
// destination (a stream, standard output by default, or a caller routine),
// the one line buffer, and the two reports of memory-layer failures.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/memopts.h"
#include "keyed/keyed.h"
#include "os/os.h"
#include "vrx_memory.h"

namespace vrx::keyed {

KeyedState keyed_state = {};

void VRXinitTraceLevel() {
  KeyedState& st = keyed_state;
  if (st.init_stamp != 0) return;
  st.init_stamp = os::time_now();
  if (st.init_stamp == 0) st.init_stamp = 1;  // read even on a clock at the epoch
  st.trace_level = common::read_keyed_trace_level();
}

void keyedtrace(int32_t threshold, const char* format, ...) {
  if (!tracing(threshold)) return;
  KeyedState& st = keyed_state;
  va_list args;
  va_start(args, format);
  st.trace_line_length = common::vformat_line(st.trace_line, sizeof st.trace_line, format, args);
  va_end(args);
  VRXprintTraceMsg(st.trace_line, st.trace_line_length);
}

void VRXerrnoMemoryMgt() {
  int saved = errno;
  keyedtrace(2, "VRXerrnoMemoryMgt:");
  if (saved != EFAULT) return;
  void* bad = nullptr;
  int64_t offset = 0;
  char name[9] = {};
  uint64_t handle = 0;
  if (Check_Memory(&bad, &offset, name, &handle) != 0)
    keyedtrace(kAlways, "Error: Bad address: 0x%x, offset=%d, context_name: %s, context_handle= %d",
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(bad)), static_cast<int>(offset),
               name, static_cast<int>(handle));
}

}  // namespace vrx::keyed

using namespace vrx::keyed;

extern "C" {

VRX_API void VRXsetTraceFile(FILE* stream) {
  vrx::common::sink_to_stream(keyed_state.trace_sink, stream);
}

VRX_API void VRXsetTraceRoutine(vrx_keyed_trace_routine routine) {
  vrx::common::sink_to_routine(keyed_state.trace_sink, routine);
}

VRX_API void VRXprintTraceMsg(const char* text, int64_t length) {
  vrx::common::write_line(keyed_state.trace_sink, vrx::common::kKeyedTraceRules, text, length);
}

VRX_API void VRXtraceMemoryMgtError(int64_t retcode) {
  // Like the other entry points, so that its lines follow MEMOPTS even when
  // it is the first keyed call.
  VRXinitTraceLevel();
  keyedtrace(2, " retcode=%d, min=%d, max=%d", static_cast<int>(retcode), 201, 231);
  if (retcode < 201 || retcode > 231) return;
  keyedtrace(2, " retcode0=%d", static_cast<int>(retcode));
  const char* text = Get_Mem_Error_Message(static_cast<int>(retcode));
  if (text != nullptr) keyedtrace(kAlways, "%s", text);
}

VRX_API void VRX_TRC_MEMORY_ERROR(int64_t* retcode) {
  VRXtraceMemoryMgtError(retcode != nullptr ? *retcode : 0);
}

}  // extern "C"
