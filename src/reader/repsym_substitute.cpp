// Substitution of %NAME%, %NAME,WIDTH%, %NAME:DEFAULT% and
// %NAME,WIDTH:DEFAULT% references in a statement line, with the width
// settings applied to the value.
#include <cstdio>
#include <cstring>

#include "reader/replacement.h"

namespace vrx::reader {

namespace {

// A parsed reference: [start, end) of the statement, its name and default.
struct Reference {
  int64_t start;
  int64_t end;  // after the closing "%"
  char name[kMaxNameLength + 1];
  size_t name_length;
  bool has_default;
  char open;   // delimiter of the default, or 0 for a plain one
  char close;
  char value[kMaxValueLength + 1];
  size_t value_length;
};

// Parses the reference opening at s[ref.start]. Returns -1 when it is well
// formed (ref.end set), else the offset where the syntax error was found.
int64_t parse_reference(const char* s, int64_t len, Reference& ref) {
  replacement.widths[kWidthReference].slot[0] = kWidthUnset;
  replacement.widths[kWidthReference].slot[1] = kWidthUnset;
  ref.name_length = 0;
  ref.has_default = false;
  int64_t i = ref.start + 1;
  for (;; ++i) {
    if (i >= len) return i;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == ',' || c == ':' || c == '%') break;
    uint32_t bits = class_bits(c);
    bool allowed = ref.name_length == 0 ? (bits & (kLetter | kClassUnderscore)) != 0
                                        : (bits & kKeywordChar) != 0;
    if (!allowed || ref.name_length == kMaxNameLength) return i;
    ref.name[ref.name_length++] = normalised(c);
  }
  if (ref.name_length == 0) return i;
  ref.name[ref.name_length] = '\0';

  if (s[i] == ',') {
    const char* end = nullptr;
    int32_t r = parserepwidth(s + i + 1, len - (i + 1), &end, kWidthReference);
    if (r != kRepDone) return i + 1 + (r >= kRepSyntax ? r - kRepSyntax : 0);
    i = end - s;
  }
  if (i >= len) return i;

  if (s[i] == ':') {
    ++i;
    int64_t end = 0;
    int32_t r = scanrepvalue(s, len, i, ref.value, &ref.value_length, &end, true);
    if (r != kRepDone) return r - kRepSyntax;
    ref.has_default = true;
    ref.open = closing_delimiter(s[i]) ? s[i] : 0;
    ref.close = ref.open ? closing_delimiter(ref.open) : 0;
    i = end;
  }
  if (i >= len || s[i] != '%') return i;
  ref.end = i + 1;
  return -1;
}

// Records a default written in a reference in the Default table (report
// level 4 and above). Its result is of no concern to the substitution; one
// lost for lack of memory is counted for the report.
void record_default(const Reference& ref) {
  char text[kMaxNameLength + 2 * kMaxValueLength];
  char open = ref.open ? ref.open : '\'';
  char close = ref.open ? ref.close : '\'';
  int n = std::snprintf(text, sizeof text, "%s=%c%s%c", ref.name, open, ref.value, close);
  if (n > 0 && n < static_cast<int>(sizeof text) &&
      parserepsym(text, n, kTableDefault) == kRepNoMemory)
    ++replacement.records_lost;
}

// The first width setting whose slot is set, or null.
const WidthSlot* shaping_slot(int slot) {
  for (const WidthSetting& w : replacement.widths)
    if (w.slot[slot].justification != kJustifyUnset) return &w.slot[slot];
  return nullptr;
}

// Shape of `value` (length n) under `w`: the part [*from, *from + *keep) of
// the value, with *pad blanks before it (right-justified) or after it.
void shape(const WidthSlot* w, size_t n, size_t* from, size_t* keep, int64_t* pad) {
  *from = 0;
  *keep = n;
  *pad = 0;
  if (!w || (w->minimum == 0 && w->maximum == 0)) return;
  bool right = w->justification == kJustifyRight;
  if (w->maximum > 0 && n > static_cast<size_t>(w->maximum)) {
    *keep = static_cast<size_t>(w->maximum);
    if (right) *from = n - *keep;
  }
  if (w->minimum > 0 && *keep < static_cast<size_t>(w->minimum))
    *pad = w->minimum - static_cast<int64_t>(*keep);
}

void report_syntax_error(int64_t start, int64_t at) {
  if (reader.report_level < 2) return;
  std::fprintf(stderr,
               "Symbolic substitution request starting at column %d invalid.  Syntax error "
               "found at column %d\n",
               static_cast<int>(start), static_cast<int>(at));
}

void report_too_long(int64_t start) {
  if (reader.report_level < 2) return;
  std::fprintf(stderr,
               "Symbolic substitution request starting at column %d not made.  The line would "
               "exceed %d characters\n",
               static_cast<int>(start), kLineSize);
}

}  // namespace

int64_t substituterepsym(char* statement, const char* first, int64_t* length, int slot,
                         const InputFile* file) {
  int64_t len = *length;
  if (len > kLineSize) len = kLineSize;
  if (len <= 0 || !first || first < statement || first >= statement + len) return 0;
  if (slot != 0) slot = 1;

  // The output never exceeds the reader's line: out + (len - pos) stays at
  // most kLineSize, so the unchanged rest of the statement always fits and
  // a reference whose value would push it further is left as written.
  char work[kWorkAreaSize];
  int64_t pos = first - statement;
  int64_t out = pos;
  std::memcpy(work, statement, static_cast<size_t>(pos));
  int64_t count = 0;

  auto copy_to_next_percent = [&](int64_t from) {
    const void* p = std::memchr(statement + from, '%', static_cast<size_t>(len - from));
    int64_t next = p ? static_cast<const char*>(p) - statement : len;
    std::memcpy(work + out, statement + pos, static_cast<size_t>(next - pos));
    out += next - pos;
    pos = next;
  };

  Reference ref;
  while (pos < len) {
    ref.start = pos;
    int64_t error = parse_reference(statement, len, ref);
    if (error >= 0) {
      report_syntax_error(ref.start, error);
      copy_to_next_percent(error < len ? error : len);
      continue;
    }

    // A default written in a well-formed reference is recorded whether it is
    // used or not; its uses are counted where it is.
    if (ref.has_default && reader.report_level >= 4) record_default(ref);

    // SETREPSYM, REPSYM, then the default, then DEFREPSYM.
    ValueNode* node = nullptr;
    const char* value = nullptr;
    bool found = lookup_value(kTableSetrepsym, ref.name, ref.name_length, &node) == 0 ||
                 lookup_value(kTableRepsym, ref.name, ref.name_length, &node) == 0;
    if (!found && ref.has_default) {
      found = true;
      value = ref.value;
      if (reader.report_level >= 4) lookup_value(kTableDefault, ref.name, ref.name_length, &node);
    } else if (!found) {
      found = lookup_value(kTableDefrepsym, ref.name, ref.name_length, &node) == 0;
    }
    if (node && !value) value = node->text;
    if (!value) value = "";

    size_t from = 0, keep = 0;
    int64_t pad = 0;
    const WidthSlot* w = shaping_slot(slot);
    shape(w, std::strlen(value), &from, &keep, &pad);
    int64_t grown = static_cast<int64_t>(keep) + pad - (ref.end - ref.start);
    if (found && out + (len - pos) + grown > kLineSize) {
      report_too_long(ref.start);
      found = false;
    }
    if (!found) {
      copy_to_next_percent(ref.end);  // the reference stays as written
      continue;
    }

    bool right = w && w->justification == kJustifyRight;
    if (right) {
      std::memset(work + out, ' ', static_cast<size_t>(pad));
      out += pad;
    }
    std::memcpy(work + out, value + from, keep);
    out += static_cast<int64_t>(keep);
    if (!right) {
      std::memset(work + out, ' ', static_cast<size_t>(pad));
      out += pad;
    }
    if (node) record_use(node, static_cast<int32_t>(ref.start + 1), file);
    ++count;
    pos = ref.end;
    copy_to_next_percent(pos);
  }

  if (count > 0) {
    std::memcpy(statement, work, static_cast<size_t>(out));
    // Blanks up to the former length (never beyond the reader's line).
    if (out < len) std::memset(statement + out, ' ', static_cast<size_t>(len - out));
    if (out > len) statement[out] = '\0';
    *length = out;
  }
  return count;
}

}  // namespace vrx::reader
