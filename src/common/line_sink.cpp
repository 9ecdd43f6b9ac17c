// Delivery of one text line to a stream or a caller's routine, and the
// bounded formatter; shared by the memory trace, reader messages and keyed trace.
#include "common/line_sink.h"

#include <climits>
#include <cstring>

#include "os/alloc.h"

namespace vrx::common {

namespace {

void call_routine(const LineSink& sink, const char* text, int32_t length) {
  if (sink.status_routine != nullptr)
    (void)sink.status_routine(text, length);
  else
    sink.routine(text, length);
}

}  // namespace

void write_line(LineSink& sink, const SinkRules& rules, const char* text, int64_t length) {
  if (sink.kind == SinkKind::unset)
    sink_to_stream(sink, rules.default_stream == StdStream::err ? stderr : stdout);
  if (text == nullptr) length = 0;
  if (length > INT_MAX - 8) length = INT_MAX - 8;
  switch (sink.kind) {
    case SinkKind::stream:
      if (sink.stream != nullptr) {
        if (length < 1)
          std::fputs(" \n", sink.stream);
        else
          std::fprintf(sink.stream, "%.*s\n", static_cast<int>(length), text);
      }
      if (rules.flush) std::fflush(sink.stream);
      return;
    case SinkKind::routine: {
      if (sink.routine == nullptr && sink.status_routine == nullptr) return;
      if (length < 1) {
        call_routine(sink, " ", rules.blank_length);
        return;
      }
      // The routine always gets a terminated copy: the caller's text may be
      // read-only, and the byte after it is not ours.
      size_t n = static_cast<size_t>(length);
      if (rules.heap_copy) {
        if (char* copy = static_cast<char*>(os::rt_malloc(n + 5))) {
          std::memcpy(copy, text, n);
          copy[n] = '\0';
          call_routine(sink, copy, static_cast<int32_t>(n));
          os::rt_free(copy);
          return;
        }
      }
      char line[kCopyChars + 1];
      if (n > kCopyChars) n = kCopyChars;
      std::memcpy(line, text, n);
      line[n] = '\0';
      call_routine(sink, line, static_cast<int32_t>(n));
      return;
    }
    case SinkKind::unset:
    case SinkKind::fortran_unit:
      return;
  }
}

int32_t vformat_line(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  size_t len = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
  if (len > INT32_MAX) len = INT32_MAX;
  return static_cast<int32_t>(len);
}

int32_t format_line(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = vformat_line(buffer, size, format, args);
  va_end(args);
  return n;
}

}  // namespace vrx::common
