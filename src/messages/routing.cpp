// Message routing of the input deck reader: one exported line sink (stream or
// caller routine), the numbered-message header, wrapping and the error code.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/line_sink.h"
#include "messages/messages.h"
#include "os/os.h"

namespace vrx::messages {

namespace {

// Process-wide routing state; read and written by the reader's thread only.
struct Messages {
  // Standard output until a routine is registered; a null routine silences
  // every line.
  common::LineSink sink{};
  int32_t console_width = -1;  // -1 until the first wrapped text
  int32_t error_code = 0;      // reader error code
};

Messages messages;

}  // namespace

int console_width() {
  if (messages.console_width < 0) {
    int width = vrx::os::console_width();
    messages.console_width = width >= 1 ? width : kDefaultConsoleWidth;
  }
  return messages.console_width;
}

void writemsgline(const char* format, ...) {
  char line[kLineBufferSize + 1];
  va_list args;
  va_start(args, format);
  int n = common::vformat_line(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) --n;  // the closing line feed of the format
  VRXprintGetlinMsg(line, n);
}

void writemessage(const char* function, int severity, const char* format, ...) {
  char text[kMessageTextSize + 1];
  if (format) {
    va_list args;
    va_start(args, format);
    common::vformat_line(text, sizeof text, format, args);
    va_end(args);
  }
  std::fflush(stdout);
  writemsgline("\n*** %s MESSAGE (fn: %s)\n", kSeverityWords[severity & 7],
               function ? function : "");
  if (format) wrapmsgtext(4, text);
}

void wrapmsgtext(int indent, const char* text) {
  if (!text) return;
  if (indent < 0) indent = 0;
  // Columns available for text; at least one so that every pass moves on.
  int limit = console_width() - indent;
  if (limit < 2) limit = 2;
  const char* p = text;
  while (*p) {
    const char* start = p;
    const char* end = nullptr;
    const char* last_blank = nullptr;
    for (int column = 1;; ++column, ++p) {
      if (*p == '\0' || *p == '\n') {
        end = p;
        break;
      }
      if (*p == ' ') last_blank = p;
      if (column >= limit) {
        end = last_blank ? last_blank : p;
        break;
      }
    }
    // The line stops before the blank run that ends it.
    const char* stop = end;
    while (stop > start && stop[-1] == ' ') --stop;
    writemsgline("%*s%.*s\n", indent, "", static_cast<int>(stop - start), start);
    p = end;
    while (*p == ' ') ++p;
    if (*p == '\n') ++p;
  }
}

}  // namespace vrx::messages

using namespace vrx::messages;

extern "C" {

VRX_API void VRXsetGetlinMessageRoutine(vrx_getlin_msg_routine routine) {
  vrx::common::sink_to_routine(messages.sink, routine);
}

VRX_API void VRXprintGetlinMsg(const char* text, int64_t length) {
  vrx::common::write_line(messages.sink, vrx::common::kReaderMessageRules, text, length);
}

VRX_API void VRXsetGetlinErrorCode(int32_t code) { messages.error_code = code; }

VRX_API void VRXgetGetlinErrorCode(int32_t* code) {
  if (code) *code = messages.error_code;
}

VRX_API void VRXresetGetlinErrorCode(void) { messages.error_code = 0; }

}  // extern "C"
