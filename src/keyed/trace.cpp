// The keyed layer's trace: its level (read once from MEMOPTS), its
// destination (a stream, standard output by default, or a caller routine),
// the one line buffer, and the two reports of memory-layer failures.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyed/keyed.h"
#include "os/alloc.h"
#include "os/os.h"
#include "vrx_memory.h"

namespace vrx::keyed {

KeyedState keyed_state = {0, 0, kTraceUnset, nullptr, {}, 0, nullptr};

namespace {

KeyedState& st = keyed_state;

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t keyedtracelevel(const char* memopts, int32_t current) {
  int32_t level = current;
  const char* p = memopts;
  while (*p != '\0') {
    size_t wlen = std::strcspn(p, ",0123456789");
    const char* word = p;
    const char* q = p + wlen;
    long long value = 1;
    if (is_digit(*q)) {
      value = 0;
      while (is_digit(*q)) {
        // Saturate rather than overflow on an absurdly long number.
        if (value < INT32_MAX) value = value * 10 + (*q - '0');
        ++q;
      }
      if (value > INT32_MAX) value = INT32_MAX;
      if (*q == ',') {
        ++q;
      } else if (*q != '\0') {
        const char* comma = std::strchr(q, ',');
        if (comma == nullptr) return level;
        p = comma + 1;
        continue;
      }
    } else if (*q == ',') {
      ++q;
    }
    if (wlen >= 2 && word[0] == 'n' && word[1] == 'o') {
      word += 2;
      wlen -= 2;
      value = 0;
    }
    if (wlen == 7 && std::strncmp(word, "context", 7) == 0) level = static_cast<int32_t>(value);
    p = q;
  }
  return level;
}

void VRXinitTraceLevel() {
  if (st.init_stamp != 0) return;
  st.init_stamp = os::time_now();
  if (st.init_stamp == 0) st.init_stamp = 1;  // "read" even on a clock at the epoch
  char buf[kMemoptsBytes + 1];
  long n = os::env_get("MEMOPTS", buf, sizeof buf);
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n) < kMemoptsBytes ? static_cast<size_t>(n) : kMemoptsBytes;
  buf[len] = '\0';
  for (size_t i = 0; i < len; ++i) buf[i] = to_lower(buf[i]);
  st.trace_level = keyedtracelevel(buf, st.trace_level);
}

void keyedtrace(int32_t threshold, const char* format, ...) {
  if (!tracing(threshold)) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(st.trace_line, sizeof st.trace_line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof st.trace_line) n = static_cast<int>(sizeof st.trace_line) - 1;
  st.trace_line_length = n;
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
  keyed_state.trace_mode = kTraceStream;
  keyed_state.trace_target = stream;
}

VRX_API void VRXsetTraceRoutine(vrx_keyed_trace_routine routine) {
  keyed_state.trace_mode = kTraceRoutine;
  keyed_state.trace_target = reinterpret_cast<void*>(routine);
}

VRX_API void VRXprintTraceMsg(const char* text, int64_t length) {
  KeyedState& s = keyed_state;
  if (text == nullptr) length = 0;
  if (s.trace_mode == kTraceUnset) {
    s.trace_mode = kTraceStream;
    s.trace_target = stdout;
  }
  if (s.trace_mode == kTraceStream) {
    auto* stream = static_cast<FILE*>(s.trace_target);
    if (stream != nullptr) {
      if (length <= 0) {
        std::fputs(" \n", stream);
      } else {
        std::fwrite(text, 1, static_cast<size_t>(length), stream);
        std::fputc('\n', stream);
      }
    }
    std::fflush(stream);  // a null stream flushes every output stream
    return;
  }
  if (s.trace_mode != kTraceRoutine || s.trace_target == nullptr) return;
  auto routine = reinterpret_cast<vrx_keyed_trace_routine>(s.trace_target);
  if (length <= 0) {
    routine(" ", 2);
    return;
  }
  // The routine gets a NUL-terminated copy (the caller's text may be
  // read-only). Short lines are copied on the stack; when a long line's
  // copy cannot be had, the line is cut to what the stack copy holds.
  char local[kTraceLineBytes + 5];
  char* copy = local;
  if (static_cast<uint64_t>(length) >= kTraceLineBytes) {
    copy = static_cast<char*>(vrx::os::rt_malloc(static_cast<size_t>(length) + 5));
    if (copy == nullptr) {
      copy = local;
      length = kTraceLineBytes - 1;
    }
  }
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  // Lengths beyond 32 bits are reported as the largest 32-bit count.
  routine(copy, length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length));
  if (copy != local) vrx::os::rt_free(copy);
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
