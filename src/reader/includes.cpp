// INCLUDE stages of a read: recognising INCLUDE, RFINCLUDE and RFALTER
// statements, gathering the file name, opening and pushing the file with its
// echo line and search path, every failure, and the end of an include file.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "os/alloc.h"
#include "os/os.h"
#include "reader/include_search.h"
#include "reader/read_call.h"
#include "vrx_fileio.h"

namespace vrx::reader {

namespace {

namespace msg = vrx::messages;

constexpr int kWorkColumns = 72;             // the name is taken from columns 1-72
constexpr int64_t kShownNameWidth = 100;     // file names in message parameters
constexpr int64_t kFailedLineWidth = 72;     // "$KIND name": kind, blank and name
constexpr int64_t kEchoWidth = 79;           // "$KIND name"
constexpr int64_t kEndEchoWidth = 67;        // "$END OF KIND FILE name", less the fixed words
constexpr const char* kMaxLevelText = "10";  // the nest depth named in message 3

// file_read and file_open statuses relied on here.
constexpr int64_t kReadLine = 0;
constexpr int64_t kReadEndOfFile = 1;
constexpr int64_t kOpenNotText = 4;
// Open status and code reported when the block of include records cannot be
// allocated.
constexpr int64_t kBlockFailureStatus = 0;
constexpr int64_t kBlockFailureCode = 12;

constexpr const char* kNotTextFile =
    "File is not a valid text file.  It may be a UNICODE or other binary format file.";
constexpr const char* kNoErrorText = "Error message not available.";

// The line re-read for its file name: 72 columns, tabs expanded, comment
// dropped, characters outside quotes normalised. A name may be quoted with
// apostrophes or with double quotes (the form the echo lines print); a
// quote is closed by the character that opened it, so either kind may
// stand inside the other.
struct WorkLine {
  char text[kWorkColumns];
  bool delimiter[kWorkColumns];  // the column opens or closes a quote
  int64_t significant;  // columns up to the last non-blank before the comment
  char open_quote;      // the quote the line ended inside, or '\0'
};

// The file name as gathered from the statement and its continuation lines.
struct GatheredName {
  char text[kIncludeNameSize + 1];
  int64_t length;  // at most 260 characters kept
  bool too_long;   // more were given
};

// What the failure messages and comment lines say about the statement.
struct Statement {
  int64_t kind;                 // 1 INCLUDE, 2 RFINCLUDE, 3 RFALTER
  int64_t number;               // line of the statement in its file
  const InputFile* including;   // the file the statement was read from
};

const KindName& kind_name(int64_t kind) {
  if (kind < 0) kind = -kind;
  return kKindNames[kind <= kKindRfAlter ? kind : kKindDeck];
}

// The statement's file kind, or 0 when the keyword names none that the
// options ask for. Any abbreviation of 4 or more characters matches.
int64_t statement_kind(const ReadCall& call) {
  if ((call.options & kOptInclude) && keyword_matches(call, "INCLUDE")) return kKindInclude;
  if (call.options & kOptRfInclude) {
    if (keyword_matches(call, "RFINCLUDE")) return kKindRfInclude;
    if (keyword_matches(call, "RFALTER")) return kKindRfAlter;
  }
  return 0;
}

bool is_quote(unsigned char c) { return (class_bits(c) & kClassQuote) || c == '"'; }

// Re-reads line[0..length-1] into w, starting inside the quote `quote`
// ('\0': none).
void fill_work_line(const char* line, int64_t length, char quote, WorkLine& w) {
  std::memset(w.text, ' ', sizeof w.text);
  std::memset(w.delimiter, 0, sizeof w.delimiter);
  w.significant = 0;
  int64_t column = 0;  // from 0
  for (int64_t i = 0; i < length && column < kWorkColumns; ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c == '\t') {
      column = (column / 8 + 1) * 8;  // the next character starts a tab stop
      continue;
    }
    bool delimiter = false;
    if (!quote && is_quote(c)) {
      quote = static_cast<char>(c);
      delimiter = true;
    } else if (quote && c == static_cast<unsigned char>(quote)) {
      quote = '\0';
      delimiter = true;
    } else if (c == '$' && !quote) {
      break;  // the comment is not part of the name
    }
    w.text[column] = quote || delimiter ? static_cast<char>(c) : normalised(c);
    w.delimiter[column] = delimiter;
    if (c != ' ') w.significant = column + 1;
    ++column;
  }
  w.open_quote = quote;
}

// First column after the statement's keyword (its general form).
int64_t skip_keyword(const WorkLine& w) {
  int64_t i = 0;
  auto bits = [&w](int64_t at) { return class_bits(static_cast<unsigned char>(w.text[at])); };
  while (i < w.significant && (bits(i) & kBlankTabComma)) ++i;
  if (i < w.significant && (bits(i) & kLetter)) {
    int taken = 1;
    for (++i; i < w.significant && taken < kKeywordSize && (bits(i) & kKeywordChar); ++i) ++taken;
  } else if (i < w.significant) {
    ++i;
  }
  return i;
}

void append(GatheredName& g, char c) {
  if (g.length < kIncludeNameSize)
    g.text[g.length++] = c;
  else
    g.too_long = true;
}

// Appends the name segments of w from column `from` on: a quoted segment
// runs to its closing quote (quotes not taken), another to the next blank
// or comma (the comma skipped; apostrophes inside it are taken and removed
// when the name is prepared, double quotes are left out at once).
// `in_quote`: the line continues a quoted segment of the line before; its
// blanks in front are skipped like those before any segment, as the name
// goes on where the line's text starts.
void take_segments(const WorkLine& w, int64_t from, bool in_quote, GatheredName& g) {
  int64_t i = from;
  const int64_t end = w.significant;
  if (in_quote)
    while (i < end && w.text[i] == ' ' && !w.delimiter[i]) ++i;
  while (i < end) {
    if (!in_quote) {
      if (w.text[i] == ' ') {
        ++i;
        continue;
      }
      if (w.delimiter[i]) {
        in_quote = true;
        ++i;
        continue;
      }
      for (; i < end && w.text[i] != ' ' && w.text[i] != ','; ++i)
        if (!(w.delimiter[i] && w.text[i] == '"')) append(g, w.text[i]);
      if (i < end && w.text[i] == ',') ++i;
      continue;
    }
    while (i < end && !w.delimiter[i]) append(g, w.text[i++]);
    if (i < end) ++i;  // the closing quote
    in_quote = false;
  }
}

bool continues(const WorkLine& w) {
  return w.open_quote != '\0' || (w.significant > 0 && w.text[w.significant - 1] == ',');
}

enum class Gathering { kDone, kEndOfFile, kReadFailed };

// Gathers the name from the statement line in call.line and, while the name
// goes on, from the following lines of the same file (each counted in the
// records read). kReadFailed: the read failure is in the card already.
Gathering gather_name(ReadCall& call, InputFile& record, GatheredName& g) {
  WorkLine w;
  fill_work_line(call.line, call.line_length, '\0', w);
  take_segments(w, skip_keyword(w), false, g);
  while (continues(w)) {
    const char quoted = w.open_quote;
    do {  // lines without a significant character are skipped
      int64_t count = 0;
      int64_t status = file_read(record.file_number, record.line, kLineSize, &count, nullptr);
      if (status == kReadEndOfFile) return Gathering::kEndOfFile;
      if (status != kReadLine) {
        report_read_failure(call, &record, record.file_number, status, count);
        record.kind = record.kind == kKindDeck ? -1 : -record.kind;
        return Gathering::kReadFailed;
      }
      if (count < 0) count = 0;
      if (count > kLineSize) count = kLineSize;
      record.line[count] = '\0';
      ++record.records_read;
      fill_work_line(record.line, count, quoted, w);
    } while (w.significant == 0);
    take_segments(w, 0, quoted != '\0', g);
  }
  return Gathering::kDone;
}

// Full name of the open file `number` into name[0..260]; its length, or 0.
int64_t open_file_name(int64_t number, char* name) {
  int64_t length = 0, status = 0;
  file_name(number, name, kIncludeNameSize, &length, &status);
  if (status != 0 || length < 1) {
    name[0] = '\0';
    return 0;
  }
  if (length > kIncludeNameSize) length = kIncludeNameSize;
  name[length] = '\0';
  return length;
}

// Replaces the statement by "$KIND name FAILED" and issues message `type`
// with the parameters own|name|including file|statement number.
Step fail(ReadCall& call, const Statement& st, int32_t type, const char* own, int32_t own_count,
          const char* name, int64_t name_length, const char* error_text = nullptr) {
  char shown[kIncludeNameSize + 1];
  abbreviate_path(name, name_length, kShownNameWidth, shown, sizeof shown);
  char including[kIncludeNameSize + 1];
  char including_shown[kIncludeNameSize + 1];
  int64_t n = open_file_name(st.including->file_number, including);
  if (n > 0)
    abbreviate_path(including, n, kShownNameWidth, including_shown, sizeof including_shown);
  else
    std::snprintf(including_shown, sizeof including_shown, "%s", kUnknownName);
  char params[4 * kIncludeNameSize];
  int used = std::snprintf(params, sizeof params, "%s|%s|%s|%" PRId64, own, shown,
                           including_shown, st.number);
  int32_t count = own_count + 3;
  msg::getlinmessage(&type, params, &count,
                     used < static_cast<int>(sizeof params) ? used : sizeof params - 1);
  // The open failure's reason has no place in its message text; it follows
  // as a line of its own, indented like the text.
  if (error_text) msg::wrapmsgtext(4, error_text);

  const KindName& kn = kind_name(st.kind);
  char line_name[kIncludeNameSize + 1];
  int64_t shown_length = abbreviate_path(name, name_length, kFailedLineWidth - (kn.length + 1),
                                         line_name, sizeof line_name);
  char line[2 * kLineSize];  // room for any name the abbreviation returns
  std::snprintf(line, sizeof line, "$%s %s FAILED", kn.name, shown_length > 0 ? line_name : " ");
  deliver_fixed_line(call, line, "$", 0, kTypeComment);
  return Step::kDelivered;
}

Step fail_with_kind(ReadCall& call, const Statement& st, int32_t type, const char* name,
                    int64_t name_length) {
  return fail(call, st, type, kind_name(st.kind).name, 1, name, name_length);
}

// The search path of a pushed record: the directory of its file (less one
// trailing separator when longer than one character), then the including
// file's search path, placed in the directory area just in front of that.
// A file without a directory, or one that does not fit, searches the
// including file's path alone.
void set_search_path(InputFile& added, const InputFile& including, const char* found,
                     int64_t found_length) {
  int64_t d = 0;
  for (int64_t i = found_length; i > 0; --i) {
    char c = found[i - 1];
    if (c == ':' || c == '/' || c == '\\') {
      d = i;
      break;
    }
  }
  if (d > 1 && (found[d - 1] == '/' || found[d - 1] == '\\')) --d;
  char* area = reader.directory_area;
  char* end = area + kDirectoryAreaSize;
  char* base = including.search_path ? including.search_path : end;
  added.search_path = base;
  if (d == 0 || d >= base - area) return;
  char* at = base;
  if (base != end) *--at = ';';
  at -= d;
  std::memcpy(at, found, static_cast<size_t>(d));
  added.search_path = at;
}

// Opens the found file and makes it the current input file.
Step open_and_push(ReadCall& call, const Statement& st, const char* found, int64_t found_length) {
  int64_t code = 0;
  int64_t status = file_open(0, found, &code, nullptr);
  if (status != 0) {
    const char* text = status == kOpenNotText ? kNotTextFile : file_errmsg(0, code, nullptr);
    char own[64];
    std::snprintf(own, sizeof own, "%s|%" PRId64 "|%" PRId64, kind_name(st.kind).name, status,
                  code);
    return fail(call, st, msg::kMsgIncludeOpenFailed, own, 3, found, found_length,
                text ? text : kNoErrorText);
  }
  // The ten include records are one block, allocated at the first INCLUDE
  // and kept (and reused) until the reader is closed.
  if (!reader.include_stack[1]) {
    auto* block =
        static_cast<InputFile*>(vrx::os::rt_calloc(kMaxIncludeLevel, sizeof(InputFile)));
    if (!block) {
      file_close(code);
      char own[64];
      std::snprintf(own, sizeof own, "%s|%" PRId64 "|%" PRId64, kind_name(st.kind).name,
                    kBlockFailureStatus, kBlockFailureCode);
      const char* text = file_errmsg(0, vrx::os::error_not_enough_memory, nullptr);
      return fail(call, st, msg::kMsgIncludeOpenFailed, own, 3, found, found_length,
                  text ? text : kNoErrorText);
    }
    for (int level = 1; level <= kMaxIncludeLevel; ++level)
      reader.include_stack[level] = block + (level - 1);
  }

  const InputFile& including = *st.including;
  ++reader.include_level;
  InputFile& added = *reader.include_stack[reader.include_level];
  added.file_number = code;
  added.kind = st.kind;
  added.records_read = 0;
  added.line[0] = '\0';

  const bool echo = (call.options & kOptIncludeEcho) != 0;
  if (echo) {
    const KindName& kn = kind_name(st.kind);
    char shown[kIncludeNameSize + 1];
    abbreviate_path(found, found_length, kEchoWidth - (kn.length + 1), shown, sizeof shown);
    char line[2 * kLineSize];  // room for any name the abbreviation returns
    int n = std::snprintf(line, sizeof line, "$%s %s", kn.name, shown);
    deliver_fixed_line(call, line, "$", 0, kTypeComment);
    if (call.options_form) call.length[1] = n;
    if ((call.options & kOptPosition) && call.position) {
      call.position[0] = reader.include_level;
      call.position[1] = 0;
    }
  }
  readstatistics(1, added, found, found_length);
  set_search_path(added, including, found, found_length);
  return echo ? Step::kDelivered : Step::kReadAgain;
}

}  // namespace

Step process_include(ReadCall& call) {
  const int64_t kind = statement_kind(call);
  if (kind == 0) return Step::kGoOn;
  InputFile& record = *reader.include_stack[reader.include_level];
  const Statement st{kind, record.records_read, &record};

  GatheredName g{};
  switch (gather_name(call, record, g)) {
    case Gathering::kReadFailed:
      return Step::kDelivered;
    case Gathering::kEndOfFile:
      return fail_with_kind(call, st, msg::kMsgEofInFileName, g.text, g.length);
    case Gathering::kDone:
      break;
  }
  if (g.too_long) {
    char own[32];
    std::snprintf(own, sizeof own, "%s|%d", kind_name(kind).name, kIncludeNameSize);
    return fail(call, st, msg::kMsgFileNameTooLong, own, 2, g.text, g.length);
  }
  if (g.length == 0) return fail_with_kind(call, st, msg::kMsgNoFileName, "", 0);
  if (reader.include_level >= kMaxIncludeLevel)
    return fail(call, st, msg::kMsgIncludeNestDepth, kMaxLevelText, 1, g.text, g.length);

  IncludeName name;
  prepare_include_name(g.text, g.length, name);
  if (name.syntax_column) {
    char own[32];
    std::snprintf(own, sizeof own, "%s|%" PRId64, kind_name(kind).name, name.syntax_column);
    return fail(call, st, msg::kMsgSubdirectorySyntax, own, 2, name.extended,
                name.extended_length);
  }
  char found[kIncludeNameSize + 1];
  int64_t found_length = search_include_file(name, kind, record.search_path, found);
  // A pipe or device of that name is no missing file: its open is refused
  // (at once, without waiting for data) and the message gives the reason.
  if (found_length == 0)
    found_length = search_unusable_include_file(name, kind, record.search_path, found);
  if (found_length == 0)
    return fail_with_kind(call, st, msg::kMsgIncludeNotFound, name.name, name.length);
  return open_and_push(call, st, found, found_length);
}

Step end_of_include_file(ReadCall& call) {
  if (reader.include_level <= 0) return end_of_deck_file(call);
  InputFile& record = *reader.include_stack[reader.include_level];
  char name[kIncludeNameSize + 1];
  const int64_t name_length = open_file_name(record.file_number, name);

  const bool echo = (call.options & kOptIncludeEcho) != 0;
  if (echo) {
    const KindName& kn = kind_name(record.kind);
    char shown[kIncludeNameSize + 1];
    if (name_length > 0)
      abbreviate_path(name, name_length, kEndEchoWidth - (kn.length + 1), shown, sizeof shown);
    else
      std::snprintf(shown, sizeof shown, "%s", kUnknownName);
    char line[2 * kLineSize];  // room for any name the abbreviation returns
    int n = std::snprintf(line, sizeof line, "$END OF %s FILE %s", kn.name, shown);
    deliver_fixed_line(call, line, "$", 0, kTypeComment);
    if (call.options_form) call.length[1] = n;
    if ((call.options & kOptPosition) && call.position) call.position[1] = -1;
  }
  readstatistics(2, record, name_length > 0 ? name : nullptr, name_length);
  file_close(record.file_number);
  --reader.include_level;
  return echo ? Step::kDelivered : Step::kReadAgain;
}

}  // namespace vrx::reader
