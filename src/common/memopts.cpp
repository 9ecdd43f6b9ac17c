// MEMOPTS: reading the variable once per caller and walking its option list.
#include "common/memopts.h"

#include <cstdlib>
#include <cstring>

#include "os/os.h"

namespace vrx::common {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_word(const MemoptsOption& o, const char* word) {
  return o.length == std::strlen(word) && std::strncmp(o.word, word, o.length) == 0;
}

}  // namespace

void for_each_memopts_option(const char* text,
                             void (*visit)(const MemoptsOption& option, void* data), void* data) {
  const char* p = text;
  while (*p != '\0') {
    // The word runs up to the first comma or digit, so for "trace2,nobounds" the first word is
    // "trace" (length 5) and q stops at '2'.
    size_t length = std::strcspn(p, ",0123456789");
    const char* word = p;
    const char* q = p + length;
    long value = 1;
    if (is_digit(*q)) {
      char* end = nullptr;
      value = std::strtol(q, &end, 10);
      // For "debug3x,trace" the text after 3 is 'x', so debug is dropped and reading resumes at
      // "trace", which gets the value 1.
      if (*end != ',' && *end != '\0') {
        const char* comma = std::strchr(end, ',');
        if (comma == nullptr) return;
        p = comma + 1;
        continue;
      }
      q = end;
    }
    // The "no" prefix is checked after any number, so "nobounds5" still gives bounds the value 0.
    if (length >= 2 && word[0] == 'n' && word[1] == 'o') {
      word += 2;
      length -= 2;
      value = 0;
    }
    // strtol yields a long; this clamps it into int32_t before it is stored.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    visit(MemoptsOption{word, length, static_cast<int32_t>(value)}, data);
    // After a word or a number, q is at a comma or at the terminator, so the walk ends only at the
    // end of the text.
    if (*q != ',') return;
    p = q + 1;
  }
}

size_t read_memopts(char (&text)[kMemoptsChars + 1]) {
  text[0] = '\0';
  long n = os::env_get("MEMOPTS", text, sizeof text);
  if (n <= 0) {
    text[0] = '\0';
    return 0;
  }
  // The count is capped so that the terminator always lands inside the 513-byte array.
  size_t length = static_cast<size_t>(n) < kMemoptsChars ? static_cast<size_t>(n) : kMemoptsChars;
  text[length] = '\0';
  // Lower-casing lets "TRACE" or "NoDebug" match the lower-case words compared below.
  for (size_t i = 0; i < length; ++i) text[i] = to_lower(text[i]);
  return length;
}

MemorySwitches memory_switches(const char* text) {
  MemorySwitches s{};
  for_each_memopts_option(
      text,
      [](const MemoptsOption& o, void* data) {
        auto* sw = static_cast<MemorySwitches*>(data);
        // Each option overwrites its field, so with "trace,notrace" the last one wins and
        // trace_alloc ends as 0.
        if (is_word(o, "bounds")) sw->bounds_check = o.value;
        else if (is_word(o, "debug")) sw->debug_print = o.value;
        else if (is_word(o, "trace")) sw->trace_alloc = o.value;
      },
      &s);
  return s;
}

int32_t keyed_trace_level(const char* text) {
  int32_t level = 0;
  for_each_memopts_option(
      text,
      [](const MemoptsOption& o, void* data) {
        if (is_word(o, "context")) *static_cast<int32_t*>(data) = o.value;
      },
      &level);
  return level;
}

MemorySwitches read_memory_switches() {
  char text[kMemoptsChars + 1];
  read_memopts(text);
  return memory_switches(text);
}

int32_t read_keyed_trace_level() {
  char text[kMemoptsChars + 1];
  read_memopts(text);
  return keyed_trace_level(text);
}

}  // namespace vrx::common
