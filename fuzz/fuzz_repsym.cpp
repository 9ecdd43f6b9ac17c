// Fuzz target for symbolic replacement: arbitrary definitions, widths and
// undefinitions, then substitution of arbitrary lines in a
// reader-sized buffer, then the usage report and the release of the tables.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reader/read_call.h"
#include "reader/replacement.h"
#include "vrx_reader.h"

using namespace vrx::reader;

// Input: one byte of settings (report level 0-8, slot), then lines separated
// by "\n". A line's first byte picks what is done with the rest: a
// definition in a table, a width for a setting, an undefinition, a width
// removal, a directive line read by the reader (card of 1 to 100 columns),
// or a substitution.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    build_char_class_table();
    ready = true;
  }
  if (size < 1) return 0;
  reader.report_level = data[0] % 9;
  int slot = (data[0] >> 4) & 1;
  reader.include_level = 0;
  reader.deck.records_read = 0;
  const char* p = reinterpret_cast<const char*>(data + 1);
  const char* end = reinterpret_cast<const char*>(data + size);
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    if (line_end > p) {
      unsigned char op = static_cast<unsigned char>(*p);
      const char* text = p + 1;
      int64_t length = line_end - text;
      switch (op % 6) {
        case 0: parserepsym(text, length, op / 6 % kTableCount); break;
        case 1: parserepwidth(text, length, nullptr, 1 + op / 6 % 3); break;
        case 2: unsetrepsym(text, length, op / 6 % kTableCount); break;
        case 3: unsetrepwidth(text, length, 1 + op / 6 % 3); break;
        case 4: {
          char line[kLineSize + 1];
          int64_t n = length < kLineSize ? length : kLineSize;
          std::memcpy(line, text, static_cast<size_t>(n));
          line[n] = '\0';
          char card[100];
          int64_t words[2] = {0, 0};
          ReadCall call{};
          call.card = card;
          call.card_length = 1 + op / 6 % 100;
          call.length = words;
          call.line = line;
          call.line_length = n;
          handle_directive(call);
          break;
        }
        default: {
          char buffer[kLineSize + 1];
          int64_t n = length < kLineSize ? length : kLineSize;
          std::memcpy(buffer, text, static_cast<size_t>(n));
          buffer[n] = '\0';
          const char* first = static_cast<const char*>(std::memchr(buffer, '%', static_cast<size_t>(n)));
          if (first) {
            int64_t out = n;
            reader.substitutions += substituterepsym(buffer, first, &out, slot, &reader.deck);
            if (out < 0 || out > kLineSize) __builtin_trap();
          }
          ++reader.deck.records_read;
        }
      }
    }
    p = line_end + 1;
  }
  finish_replacement();
  VRXfreeGetlinRepsymLines();
  for (WidthSetting& w : replacement.widths) w.slot[0] = w.slot[1] = kWidthUnset;
  return 0;
}
