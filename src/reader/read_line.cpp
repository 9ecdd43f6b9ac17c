// getlin_read, the routine behind every reading entry point: per-call set-up,
// reading one line, comment and blank lines, keyword, card and state update.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "reader/read_call.h"
#include "reader/reader.h"
#include "vrx_fileio.h"

namespace vrx::reader {

namespace {

// Width the file name in a read-error message may take, less the parameters
// in front of it.
constexpr int64_t kReadErrorNameWidth = 111;

void copy_keyword_out(ReadCall& call) {
  if (!(call.options & kOptKeyword) || !call.keyword || call.keyword_length < 1) return;
  // call.kw is blank beyond kw_length and the buffer was blank-filled at
  // entry, so a buffer of 16 or more takes all 16 characters in one copy.
  if (call.keyword_length >= kKeywordSize) {
    std::memcpy(call.keyword, call.kw, kKeywordSize);
    return;
  }
  int64_t n = call.kw_length < call.keyword_length ? call.kw_length : call.keyword_length;
  std::memcpy(call.keyword, call.kw, static_cast<size_t>(n));
}

}  // namespace

// Read failure of call.file (deck or include record `record`, or null for
// another file): message 4 or 5 and the matching comment line.
void report_read_failure(ReadCall& call, InputFile* record, int64_t file, int64_t status,
                         int64_t code) {
  char params[kLineSize * 2];
  int32_t count = 1;
  int32_t type;
  if (status == VRX_FILE_READ_NOT_OPEN) {
    type = vrx::messages::kMsgInvalidHandle;
    std::snprintf(params, sizeof params, "%" PRId64 " (HNDIDX=%" PRId64 ")", file,
                  reader.include_level + 1);
  } else {
    type = vrx::messages::kMsgReadError;
    count = 4;
    int used = std::snprintf(params, sizeof params, "%" PRId64 "|%s|", status,
                             reader.include_level > 0 && record != &reader.deck && record
                                 ? "INCLUDE"
                                 : "INPUT");
    if (used < 0) used = 0;
    char name[kLineSize + 1];
    int64_t name_length = 0, name_status = 0;
    file_name(file, name, kLineSize, &name_length, &name_status);
    if (name_status == 0 && name_length >= 1) {
      int64_t n = name_length < kLineSize ? name_length : kLineSize;
      used += static_cast<int>(abbreviate_path(name, n, kReadErrorNameWidth - used,
                                               params + used, sizeof params - used));
    } else {
      used += std::snprintf(params + used, sizeof params - used, "%s", kUnknownName);
    }
    const char* text = file_errmsg(0, code, nullptr);
    if (used < static_cast<int>(sizeof params))
      std::snprintf(params + used, sizeof params - used, "|%s", text ? text : kUnknownError);
  }
  vrx::messages::getlinmessage(&type, params, &count,
                               static_cast<int32_t>(strnlen(params, sizeof params)));
  deliver_fixed_line(call,
                     status == VRX_FILE_READ_NOT_OPEN ? kInvalidHandleLine : kReadErrorLine,
                     "$", 0, kTypeComment);
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
constexpr uint64_t kEightBlanks = 0x2020202020202020ULL;

// The high bit of every byte of w that is not zero (exact for each byte: no
// borrow crosses from one byte into the next).
inline uint64_t nonzero_bytes(uint64_t w) { return (((w & kLows) + kLows) | w) & kHighs; }

// True when all eight bytes are in 0x20..0x5F: the blank, digits, upper-case
// letters and punctuation, which the class table maps to themselves.
inline bool all_self_normalised(uint64_t w) {
  if (w & kHighs) return false;
  uint64_t at_least_20 = w + kOnes * (0x80 - 0x20);
  uint64_t at_least_60 = w + kOnes * (0x80 - 0x60);
  return (at_least_20 & ~at_least_60 & kHighs) == kHighs;
}

// Index of the highest byte of w whose high bit is set (w not 0).
inline int highest_flagged_byte(uint64_t w) { return (63 - std::countl_zero(w)) / 8; }

// Trims trailing blanks and tabs; true when something is left.
bool trim_line(ReadCall& call) {
  // Card-image decks pad their lines with blanks to 80 columns: drop runs
  // of eight blanks at a time first, then find the last character that is
  // neither blank nor tab within the last eight in one step.
  int64_t n = call.line_length;
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, call.line + n - 8, 8);
    if (w == kEightBlanks) {
      n -= 8;
      continue;
    }
    uint64_t kept = nonzero_bytes(w ^ kEightBlanks) & nonzero_bytes(w ^ (kOnes * '\t'));
    if (kept && std::endian::native == std::endian::little) {
      n = n - 8 + highest_flagged_byte(kept) + 1;
      call.line_length = n;
      return true;
    }
    break;  // blanks and tabs mixed: the byte loop below
  }
  while (n > 0 && (call.line[n - 1] == ' ' || call.line[n - 1] == '\t')) --n;
  call.line_length = n;
  return n > 0;
}

// Whether the keyword of the line in its general form can begin INCLUDE,
// RFINCLUDE or RFALTER: its first character after blanks, tabs and commas
// is an I or an R.
bool may_be_include(const ReadCall& call) {
  const auto* s = reinterpret_cast<const unsigned char*>(call.line);
  int64_t i = 0;
  while (i < call.line_length && (class_bits(s[i]) & kBlankTabComma)) ++i;
  if (i == call.line_length) return false;
  char c = normalised(s[i]);
  return c == 'I' || c == 'R';
}

bool is_comment_line(const ReadCall& call) {
  for (int64_t i = 0; i < call.line_length; ++i) {
    char c = call.line[i];
    if (c == ' ' || c == '\t') continue;
    return c == '$';
  }
  return false;
}

// The card: formatted (option 0x8) or copied, starting inside a quoted
// string when `quote` is 1. Returns the open-quote state the line leaves
// (keep-case statements only).
int64_t fill_card(ReadCall& call, int64_t quote) {
  if (call.options & kOptFormatCard) {
    format_card(call.line, call.line_length, call.card, call.card_length, &call.length[0],
                call.upper_case_all ? kUpperCaseAll : kKeepCase, &quote, call.type);
  } else {
    int64_t n = call.line_length < call.card_length ? call.line_length : call.card_length;
    if (n > 0) std::memcpy(call.card, call.line, static_cast<size_t>(n));
    call.length[0] = n > 0 ? n : 0;
  }
  return call.upper_case_all ? 0 : quote;
}

// Continuation state after a delivered statement line.
void update_continuation(ReadCall& call, int64_t open_quote) {
  if (!(call.options & (kOptStateExchange | kOptDeckStructure)) || call.type == kTypeComment)
    return;
  int64_t value;
  if (call.deck_ended) {
    value = kContDeckEnded;
  } else if (call.type == kTypeAlterLine || call.free_line) {
    value = 0;
  } else {
    int64_t len = call.length[0];
    if (open_quote)
      value = kContOpenQuote;
    else if (len >= 1 && call.card[len - 1] == ',')
      value = kContComma;
    else
      value = 0;
    if (value != 0 && len >= 1) {
      if (call.upper_case_all) value |= kContUpperCase;
      if (call.link_or_set || (call.entry_state & kContLinkOrSet)) value |= kContLinkOrSet;
    }
  }
  call.state = value;
  if (call.options & kOptDeckStructure) reader.continuation = value;
}

// Reads the next line of the current input file record of the deck into its
// line buffer; a consumed directive line reads on. kGoOn with call.line set,
// or what the end of the file or a read failure decided.
Step read_deck_line(ReadCall& call) {
  for (;;) {
    InputFile* record = reader.include_stack[reader.include_level];
    int64_t status = VRX_FILE_READ_END_OF_FILE, count = 0;
    if (record->kind >= 0)
      status = file_read(record->file_number, record->line, kLineSize, &count, nullptr);
    if (status == VRX_FILE_READ_END_OF_FILE) {
      // An ended include file hands back to the including file; a new pass
      // reports the position there.
      if (reader.include_level > 0) return end_of_include_file(call);
      if (!(call.options & kOptDeckStructure)) {
        reader.continuation = kContDeckEnded;
        call.state = kContDeckEnded;
        return Step::kEnded;
      }
      return end_of_deck_file(call);
    }
    if (status != VRX_FILE_READ_LINE) {
      report_read_failure(call, record, record->file_number, status, count);
      record->kind = record->kind == 0 ? -1 : -record->kind;
      return Step::kDelivered;
    }
    if (count < 0) count = 0;
    if (count > kLineSize) count = kLineSize;
    ++record->records_read;
    if ((call.options & kOptPosition) && call.position) call.position[1] = record->records_read;
    if (call.options_form) call.length[1] = count;
    call.line = record->line;
    call.line_length = count;
    call.line[count] = '\0';
    if (call.line[0] == '%') {
      Step step = handle_directive(call);
      if (step == Step::kReadAgain) continue;
      if (step != Step::kGoOn) return step;
    }
    return Step::kGoOn;
  }
}

Step handle_line(ReadCall& call);

// One pass over the deck: lines owed from earlier calls, else the next line
// read; a line (read or held) then takes the section's type and has its
// references substituted before the common steps. kReadAgain means reading
// goes on at once in the file now current (an INCLUDE without echo).
Step read_deck_pass(ReadCall& call) {
  call.line = nullptr;
  call.line_length = 0;
  std::memset(call.kw, ' ', sizeof call.kw);
  call.kw_length = 1;
  call.kw_extracted = false;
  call.upper_case_all = call.link_or_set = call.free_line = call.deck_ended = false;
  call.held_line = false;
  if ((call.options & kOptPosition) && call.position) call.position[0] = reader.include_level;
  Step step = Step::kGoOn;
  if ((call.options & kOptDeckStructure) && reader.pending) step = deliver_pending_line(call);
  if (step == Step::kGoOn && !call.line) step = read_deck_line(call);
  if (step != Step::kGoOn) return step;
  call.type = reader.section;
  // A held line had its references substituted when it was read; doing it
  // again would replace text that came from a value and count it twice.
  if (!call.held_line && std::memchr(call.line, '%', static_cast<size_t>(call.line_length)))
    substitute_references(call);
  return handle_line(call);
}

// Steps from trimming to delivery, common to every file.
Step handle_line(ReadCall& call) {
  if (!trim_line(call)) {
    call.type = kTypeBlank;
    call.length[0] = 0;
    return Step::kDelivered;
  }
  call.line[call.line_length] = '\0';

  if ((call.options & kOptComments) && is_comment_line(call)) {
    call.type = kTypeComment;
    call.kw[0] = '$';
    call.kw_length = 1;
    call.kw_extracted = true;
    call.upper_case_all = true;
    fill_card(call, 0);  // a comment line continues no quoted string
    copy_keyword_out(call);
    return Step::kDelivered;
  }

  call.starts_statement = !(call.entry_state & (kContComma | kContOpenQuote));
  bool continued_link_or_set = !call.starts_statement && (call.entry_state & kContLinkOrSet);
  // INCLUDE statements are followed in the deck and its include files only.
  bool include_applies =
      call.deck_file && (call.options & kIncludeRecognition) && !continued_link_or_set;
  bool structure = call.deck_file && (call.options & kOptDeckStructure);
  bool bulk_form = structure && reader.section >= kSectionBulkData;
  // INCLUDE recognition always looks at the general form of the keyword;
  // the line keeps the bulk data form in the bulk data section.
  // In the bulk data section the statement's keyword is the bulk form
  // anyway; the general form is made only for a line that may be an INCLUDE.
  if (include_applies && bulk_form && call.starts_statement && !may_be_include(call))
    include_applies = false;
  if (include_applies) {
    extract_keyword(call, false);
    Step step = process_include(call);
    if (step != Step::kGoOn) return step;
  }
  bool wants_keyword = include_applies || call.starts_statement;
  if (wants_keyword && (bulk_form || !include_applies)) extract_keyword(call, bulk_form);

  call.upper_case_all = call.starts_statement || (call.entry_state & kContUpperCase);
  if (structure) {
    if (call.starts_statement) {
      Step step = run_section_machine(call);
      if (step != Step::kGoOn) return step;
    }
  } else if (call.starts_statement && (call.options & kOptKeepCaseAssign) &&
             (keyword_matches(call, "ASSIGN") || keyword_matches(call, "CONNECT"))) {
    call.upper_case_all = false;
  }

  copy_keyword_out(call);
  int64_t open_quote = fill_card(call, (call.entry_state & kContOpenQuote) ? 1 : 0);
  update_continuation(call, open_quote);
  return Step::kDelivered;
}

}  // namespace

void deliver_fixed_line(ReadCall& call, const char* text, const char* keyword, int64_t length1,
                        int64_t type) {
  int64_t n = static_cast<int64_t>(std::strlen(text));
  if (n > call.card_length) n = call.card_length;
  if (n > 0) std::memcpy(call.card, text, static_cast<size_t>(n));
  std::memset(call.kw, ' ', sizeof call.kw);
  int64_t k = static_cast<int64_t>(std::strlen(keyword));
  if (k > kKeywordSize) k = kKeywordSize;
  std::memcpy(call.kw, keyword, static_cast<size_t>(k));
  call.kw_length = k;
  call.kw_extracted = true;
  copy_keyword_out(call);
  // The significant length never points beyond the card (a caller takes
  // card(1:length)), also when the card is narrower than the fixed text.
  call.length[0] = length1 < call.card_length ? length1 : call.card_length;
  call.type = type;
}

void extract_keyword(ReadCall& call, bool bulk_form) {
  std::memset(call.kw, ' ', sizeof call.kw);
  const auto* s = reinterpret_cast<const unsigned char*>(call.line);
  const int64_t len = call.line_length;
  int n = 0;
  if (bulk_form) {
    const int64_t columns = len < 8 ? len : 8;
    int64_t i = 0;
    while (i < columns && s[i] == ' ') call.kw[n++] = s[i++];
    if (i < columns && s[i] == '$') {
      // A "$" before anything else is the keyword (the blanks before it
      // are dropped; the keyword is blank-filled already).
      call.kw[0] = '$';
      n = 1;
    } else if (i == 0 && len >= 8 && std::endian::native == std::endian::little) {
      // The common entry: eight columns read as one word, cut before the
      // first comma or tab.
      uint64_t w;
      std::memcpy(&w, s, 8);
      uint64_t comma = w ^ (kOnes * ','), tab = w ^ (kOnes * '\t');
      // The lowest flagged byte is exactly the first comma or tab.
      uint64_t stop = ((comma - kOnes) & ~comma & kHighs) | ((tab - kOnes) & ~tab & kHighs);
      n = stop ? std::countr_zero(stop) / 8 : 8;
      if (all_self_normalised(w)) {
        // Characters that normalise to themselves: the keyword is the first
        // n bytes of the word, blank-filled; its length runs to its last
        // non-blank byte (the first is not blank here, unless n is 0).
        uint64_t taken = n == 8 ? ~0ULL : (1ULL << (8 * n)) - 1;
        uint64_t word = (w & taken) | (kEightBlanks & ~taken);
        std::memcpy(call.kw, &word, 8);
        uint64_t non_blank = nonzero_bytes(word ^ kEightBlanks);
        call.kw_length = non_blank ? highest_flagged_byte(non_blank) + 1 : 1;
        call.kw_extracted = true;
        return;
      }
      for (int j = 0; j < n; ++j) call.kw[j] = normalised(s[j]);
    } else {
      for (; i < columns && s[i] != ',' && s[i] != '\t'; ++i) call.kw[n++] = normalised(s[i]);
    }
  } else {
    int64_t i = 0;
    while (i < len && (class_bits(s[i]) & kBlankTabComma)) ++i;
    if (i < len) {
      if (class_bits(s[i]) & kLetter) {
        call.kw[n++] = normalised(s[i++]);
        while (i < len && n < kKeywordSize && (class_bits(s[i]) & kKeywordChar))
          call.kw[n++] = normalised(s[i++]);
      } else {
        call.kw[n++] = static_cast<char>(s[i]);
      }
    }
  }
  // Nothing beyond the n characters taken is non-blank.
  int64_t k = n;
  while (k > 1 && call.kw[k - 1] == ' ') --k;
  call.kw_length = k > 0 ? k : 1;
  call.kw_extracted = true;
}

bool keyword_matches(const ReadCall& call, const char* word) {
  int64_t n = call.kw_length < 10 ? call.kw_length : 10;
  if (n < 4 || call.kw[0] != word[0]) return false;
  // `word` blank-padded to 10, compared on its first n characters.
  int64_t i = 0;
  for (; i < n && word[i]; ++i)
    if (call.kw[i] != word[i]) return false;
  for (; i < n; ++i)
    if (call.kw[i] != ' ') return false;
  return true;
}

int64_t getlin_read(int64_t file, int64_t options, char* card, int64_t card_length,
                    int64_t* length, char* keyword, int64_t keyword_length, int64_t* state,
                    int64_t* type, int64_t* position) {
  if (reader.initialised < 0) initialise(file, options);

  int64_t length_local[2] = {0, 0};
  ReadCall call{};
  call.file = file;
  call.options_form = (options & kOptOptionsForm) != 0;
  call.card = card;
  call.card_length = card && card_length > 0 ? card_length : 0;
  call.length = length ? length : length_local;
  call.keyword = keyword;
  call.keyword_length = keyword ? keyword_length : 0;
  call.state_ptr = state;
  call.type_ptr = type;
  call.position = position;
  call.deck_file = file == reader.deck.file_number;
  call.concerns_deck = call.deck_file || call.options_form;
  std::memset(call.kw, ' ', sizeof call.kw);
  call.kw_length = 1;

  if (call.concerns_deck) {
    if (reader.report_level < 0) reader.report_level = 1;
  } else {
    options &= ~kOtherFileMask;
  }
  call.options = options;

  if (keyword && keyword_length == kKeywordSize)
    std::memset(keyword, ' ', kKeywordSize);  // the usual size, filled inline
  else if (keyword && keyword_length >= 1)
    std::memset(keyword, ' ', static_cast<size_t>(keyword_length));
  call.exchange = (options & kOptStateExchange) && state;
  if (call.exchange) {
    if (call.concerns_deck) *state = reader.continuation;
    call.entry_state = call.concerns_deck ? reader.continuation : *state;
  } else {
    if (state) *state = 0;
    call.entry_state = call.concerns_deck ? reader.continuation : 0;
  }
  call.state = call.entry_state;

  // The usual 80-column card is filled with a fixed-size store sequence.
  if (call.card_length == 80)
    std::memset(card, ' ', 80);
  else if (call.card_length > 0)
    std::memset(card, ' ', static_cast<size_t>(call.card_length));
  call.length[0] = 0;
  if (call.options_form) call.length[1] = 0;
  if (type) *type = 0;
  if (position) position[0] = position[1] = -1;
  call.type = kTypeBlank;
  if (call.entry_state & kContDeckEnded) return 1;

  Step step;
  if (!call.deck_file) {
    // Another file: one line into a local buffer, no deck structure.
    char line[kLineSize + 1];
    int64_t count = 0;
    int64_t status = file_read(file, line, kLineSize, &count, nullptr);
    if (status == VRX_FILE_READ_END_OF_FILE) {
      call.state = kContDeckEnded;
      step = Step::kEnded;
    } else if (status != VRX_FILE_READ_LINE) {
      report_read_failure(call, nullptr, file, status, count);
      call.state = kContDeckEnded;
      step = Step::kEnded;
    } else {
      if (count < 0) count = 0;
      if (count > kLineSize) count = kLineSize;
      line[count] = '\0';
      call.line = line;
      call.line_length = count;
      step = handle_line(call);
    }
  } else {
    do step = read_deck_pass(call);
    while (step == Step::kReadAgain);
  }

  if (call.exchange) *state = call.state;
  if ((options & kOptType) && type) *type = call.type;
  return step == Step::kEnded ? 1 : 0;
}

}  // namespace vrx::reader
