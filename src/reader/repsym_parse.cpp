// Syntax of replacement definitions (NAME=VALUE), undefinitions and widths,
// for the deck directives and the caller's entry points.
// Every error is reported as 11 + the offset of the offending character.
#include <climits>
#include <cstring>

#include "reader/replacement.h"

namespace vrx::reader {

namespace {

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
// Blank and tab only: unsetrepsym skips and ends names with these, not with the wider is_space
// set.
bool is_blank_or_tab(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
// ASCII only: bytes outside a to z, including bytes above 127, pass unchanged.
char upper(unsigned char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// A plain value holds letters, digits and _ . + - only.
bool is_plain_value_char(unsigned char c) {
  return is_alpha(c) || is_digit(c) || c == '_' || c == '.' || c == '+' || c == '-';
}


// Offsets are from 0, so an error at offset 5 gives 16; offsets too large for int32 all collapse
// to INT32_MAX instead of overflowing.
int32_t syntax_at(int64_t offset) {
  if (offset > INT32_MAX - kRepSyntax) return INT32_MAX;
  return kRepSyntax + static_cast<int32_t>(offset);
}

// Only white space up to the end, a NUL or a "$" comment, from text[i].
int32_t check_rest(const char* text, int64_t length, int64_t i) {
  // A NUL or "$" ends the check with success, so whatever follows either one is never examined.
  for (; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\0' || c == '$') break;
    if (!is_space(c)) return syntax_at(i);
  }
  return kRepDone;
}

// The rest of a width text from text[i]: only white space, optionally
// followed by a "$" comment. A NUL is no end here: it is an error like any
// other character.
int32_t check_width_rest(const char* text, int64_t length, int64_t i) {
  for (; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '$') break;
    if (!is_space(c)) return syntax_at(i);
  }
  return kRepDone;
}

// Unsigned decimal at text[*i] into *value; an overflow of 32 bits is an
// error at the digit that causes it.
int32_t read_number(const char* text, int64_t length, int64_t* i, int32_t* value) {
  // The sum is kept in 64 bits so v * 10 + 9 cannot overflow before the test; "2147483648" fails
  // at its last digit, and *i is left on that digit.
  int64_t v = 0;
  for (; *i < length && is_digit(static_cast<unsigned char>(text[*i])); ++*i) {
    v = v * 10 + (text[*i] - '0');
    if (v > INT32_MAX) return syntax_at(*i);
  }
  *value = static_cast<int32_t>(v);
  return kRepDone;
}

// One width at text[i]: [+|-]n, [+|-]n.m, [+|-].m, or one of
// the words EXACT, BULK, WIDE in any case. *next: the offset after it.
int32_t read_width(const char* text, int64_t length, int64_t i, WidthSlot* slot, int64_t* next) {
  struct Word {
    const char* word;
    WidthSlot slot;
  };
  static constexpr Word kWords[] = {
      {"EXACT", {kJustifyLeft, 0, 0}},
      {"BULK", {kJustifyLeft, 8, 8}},
      {"WIDE", {kJustifyLeft, 16, 16}},
  };
  // One more than the longest word, so a longer run such as "BULKY" or "EXACTLY" cannot match as a
  // prefix and is an error at its first letter.
  constexpr int kMaxWordLetters = 6;

  // A letter starts a word; every word gives left justification with equal minimum and maximum, so
  // BULK pads and cuts to exactly 8.
  if (i < length && is_alpha(static_cast<unsigned char>(text[i]))) {
    char word[kMaxWordLetters + 1] = {};
    int64_t j = i;
    int k = 0;
    while (j < length && k < kMaxWordLetters && is_alpha(static_cast<unsigned char>(text[j])))
      word[k++] = upper(static_cast<unsigned char>(text[j++]));
    for (const Word& w : kWords) {
      if (std::strcmp(word, w.word) == 0) {
        *slot = w.slot;
        *next = j;
        return kRepDone;
      }
    }
    return syntax_at(i);
  }

  // Without a sign, or with "+", the value is right-justified; "-" makes it left-justified.
  int32_t justification = kJustifyRight;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') justification = kJustifyLeft;
    ++i;
  }
  int32_t n = 0, m = 0;
  bool have_n = i < length && is_digit(static_cast<unsigned char>(text[i]));
  if (have_n) {
    int32_t r = read_number(text, length, &i, &n);
    if (r != kRepDone) return r;
  }
  // A "." must be followed by a digit, so "5." fails at the offset after the dot; with neither
  // digits nor a dot the width fails where it starts.
  if (i < length && text[i] == '.') {
    ++i;
    if (i >= length || !is_digit(static_cast<unsigned char>(text[i]))) return syntax_at(i);
    int32_t r = read_number(text, length, &i, &m);
    if (r != kRepDone) return r;
  } else if (!have_n) {
    return syntax_at(i);
  }
  // A maximum below the minimum is raised to it: "8.4" gives {right, 8, 8}, while "-.12" keeps
  // {left, 0, 12} because 0 means no minimum.
  if (n > 0 && m > 0 && m < n) m = n;
  *slot = {justification, n, m};
  *next = i;
  return kRepDone;
}

}  // namespace

// Brackets close with their partner; the quotes and slashes close with themselves.
char closing_delimiter(char c) {
  switch (c) {
    case '\'': return '\'';
    case '"': return '"';
    case '/': return '/';
    case '\\': return '\\';
    case '[': return ']';
    case '{': return '}';
    case '(': return ')';
    default: return 0;
  }
}

// A negative include level counts as not started.
bool reading_started() {
  return reader.include_level > 0 || (reader.include_level == 0 && reader.deck.records_read > 0);
}

// A delimited value is copied byte for byte, keeping case and blanks, and may be empty; a plain
// value is upper-cased and ends at NUL, white space or, if asked, "%". Example: 'a b' gives "a b"
// with *end after the closing quote.
int32_t scanrepvalue(const char* text, int64_t length, int64_t start, char* out,
                     size_t* out_length, int64_t* end, bool stop_at_percent) {
  size_t n = 0;
  if (start >= length) return syntax_at(start);
  auto first = static_cast<unsigned char>(text[start]);
  if (first == '\0' || is_space(first)) return syntax_at(start);
  int64_t i = start;
  if (char closer = closing_delimiter(static_cast<char>(first))) {
    for (++i;; ++i) {
      // Text that ends before the closer is an error at `length`.
      if (i >= length) return syntax_at(i);
      char c = text[i];
      if (c == closer) break;
      // The length test comes before the write, so out never takes more than 260 characters plus
      // the NUL.
      if (c == '\0' || n == kMaxValueLength) return syntax_at(i);
      out[n++] = c;
    }
    ++i;  // past the closer
  } else {
    for (; i < length; ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '\0' || is_space(c) || (stop_at_percent && c == '%')) break;
      if (!is_plain_value_char(c) || n == kMaxValueLength) return syntax_at(i);
      out[n++] = upper(c);
    }
  }
  out[n] = '\0';
  *out_length = n;
  *end = i;
  return kRepDone;
}

// Blank or empty text is kRepNothing; the caller's table is refused once reading has started. "
// abc=x1 $ note" stores X1 under ABC.
int32_t parserepsym(const char* text, int64_t length, int table) {
  if (!text || length <= 0) return kRepNothing;
  int64_t i = 0;
  while (i < length && is_space(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= length) return kRepNothing;
  if (table == kTableRepsym && reading_started()) return kRepRefused;

  char name[kMaxNameLength + 1];
  size_t n = 0;
  for (;; ++i) {
    // Text that ends before any "=" is an error at `length`.
    if (i >= length) return syntax_at(i);
    auto c = static_cast<unsigned char>(text[i]);
    // The "=" must follow the name directly: "A = 1" fails at the blank and "=x" at offset 0.
    if (c == '=' && n > 0) break;
    bool allowed = is_alpha(c) || c == '_' || (n > 0 && is_digit(c));
    if (!allowed || n == kMaxNameLength) return syntax_at(i);
    name[n++] = upper(c);
  }
  name[n] = '\0';

  char value[kMaxValueLength + 1];
  size_t value_length = 0;
  int64_t end = 0;
  // The value starts right after "=", so "A= 1" fails at the blank; only the defaults table lets
  // "%" end a plain value.
  int32_t r = scanrepvalue(text, length, i + 1, value, &value_length, &end,
                           table == kTableDefault);
  if (r != kRepDone) return r;
  r = check_rest(text, length, end);
  if (r != kRepDone) return r;
  return store_value(table, name, n, value, value_length);
}

int32_t unsetrepsym(const char* text, int64_t length, int table) {
  // An empty table refuses before the text is even read, so bad syntax still gives kRepRefused
  // here; a name that is not found is refused too.
  const VariableTable& t = replacement.tables[table];
  if (!t.entries || t.count <= 0) return kRepRefused;
  if (!text || length <= 0) return kRepNothing;
  int64_t i = 0;
  while (i < length && is_blank_or_tab(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= length) return kRepNothing;

  char name[kMaxNameLength + 1];
  size_t n = 0;
  for (; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\0' || is_blank_or_tab(c)) break;
    uint32_t bits = class_bits(c);
    // The name is checked and stored through the reader's character classes and normalisation, not
    // the ASCII helpers above.
    bool allowed = n == 0 ? (bits & (kLetter | kClassUnderscore)) != 0 : (bits & kKeywordChar) != 0;
    if (!allowed || n == kMaxNameLength) return syntax_at(i);
    name[n++] = normalised(c);
  }
  if (n == 0) return syntax_at(i);  // a NUL where the name starts
  // After the name only blanks and tabs may come, then optionally a "$" comment or a NUL.
  for (; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '$' || c == '\0') break;
    if (!is_blank_or_tab(c)) return syntax_at(i);
  }
  int32_t at = find_entry(t, name, n);
  if (at < 0) return kRepRefused;
  unset_entry(table, at);
  return kRepDone;
}

int32_t parserepwidth(const char* text, int64_t length, const char** end, int setting) {
  if (!text) length = 0;
  WidthSlot slot{};
  int64_t next = 0;

  // Setting 0 takes one width that must be followed by ":" or "%"; it is copied into both slots,
  // and *end points at that terminator.
  if (setting == kWidthReference) {
    // Inside a reference: one width ended by ":" or "%".
    if (length <= 0) return syntax_at(0);
    // An empty width returns kRepNothing and leaves setting 0 as it was.
    if (text[0] == ':' || text[0] == '%') return kRepNothing;
    int32_t r = read_width(text, length, 0, &slot, &next);
    if (r != kRepDone) return r;
    if (next >= length || (text[next] != ':' && text[next] != '%')) return syntax_at(next);
    replacement.widths[setting].slot[0] = slot;
    replacement.widths[setting].slot[1] = slot;
    if (end) *end = text + next;
    return kRepDone;
  }

  int64_t i = 0;
  while (i < length && is_space(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= length) return kRepNothing;
  // The caller's setting is refused once reading has started, but only after blank text has
  // already given kRepNothing.
  if (setting == kWidthApi && reading_started()) return kRepRefused;

  WidthSlot given[2] = {};
  bool has[2] = {false, false};
  // A "," followed by white space or by the end of the text gives no slot 1: "8, WIDE" leaves WIDE
  // to check_width_rest, which fails at it.
  auto at_end_of_list = [&](int64_t k) {
    return k >= length || is_space(static_cast<unsigned char>(text[k]));
  };
  int64_t rest = i;
  // The forms are "a", "a,b", ",b" and "a,": "-8.12,WIDE" gives slot 0 {left, 8, 12} and slot 1
  // {left, 16, 16}.
  if (text[i] == ',') {
    // Only slot 1; a "," that ends the text gives nothing.
    rest = i + 1;
    if (!at_end_of_list(rest)) {
      int32_t r = read_width(text, length, rest, &given[1], &rest);
      if (r != kRepDone) return r;
      has[1] = true;
      // A second "," is an error at that comma.
      if (rest < length && text[rest] == ',') return syntax_at(rest);
    }
  } else {
    int32_t r = read_width(text, length, i, &given[0], &rest);
    if (r != kRepDone) return r;
    has[0] = true;
    // Slot 0 ends at a ",", at white space or at the end of the text; any
    // other character right after it ("$" and NUL included) is an error.
    if (rest < length && text[rest] != ',' && !is_space(static_cast<unsigned char>(text[rest])))
      return syntax_at(rest);
    if (rest < length && text[rest] == ',') {
      ++rest;
      if (!at_end_of_list(rest)) {
        r = read_width(text, length, rest, &given[1], &rest);
        if (r != kRepDone) return r;
        has[1] = true;
        if (rest < length && text[rest] == ',') return syntax_at(rest);
      }
    }
  }
  int32_t r = check_width_rest(text, length, rest);
  if (r != kRepDone) return r;
  // Nothing is stored until the whole text has passed, so an error leaves the setting unchanged; a
  // slot that was not given keeps its earlier value.
  for (int s = 0; s < 2; ++s)
    if (has[s]) replacement.widths[setting].slot[s] = given[s];
  return kRepDone;
}

int32_t unsetrepwidth(const char* text, int64_t length, int setting) {
  // Null or empty text simply unsets both slots; any other text may hold only white space and a
  // "$" comment.
  if (text && length > 0) {
    int32_t r = check_width_rest(text, length, 0);
    if (r != kRepDone) return r;
  }
  replacement.widths[setting].slot[0] = kWidthUnset;
  replacement.widths[setting].slot[1] = kWidthUnset;
  return kRepDone;
}

}  // namespace vrx::reader
