// Symbolic replacement stages of a read: "%" directive lines, the
// substitution of references in a line, and the report and release at close.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "reader/read_call.h"
#include "reader/replacement.h"
#include "vrx_fileio.h"

namespace vrx::reader {

namespace {

enum class Handler { kDefine, kWidth, kUndefine, kRemoveWidth };

struct Directive {
  const char* word;  // normalised, with the blank that ends it
  Handler handler;
  int number;        // table or width setting
};

constexpr Directive kDirectives[] = {
    {"%SETREPSYM ", Handler::kDefine, kTableSetrepsym},
    {"%DEFREPSYM ", Handler::kDefine, kTableDefrepsym},
    {"%SETREPWIDTH ", Handler::kWidth, kWidthSet},
    {"%DEFREPWIDTH ", Handler::kWidth, kWidthDefault},
    {"%UNSETREPSYM ", Handler::kUndefine, kTableSetrepsym},
    {"%UNDEFREPSYM ", Handler::kUndefine, kTableDefrepsym},
    {"%UNSETREPWIDTH ", Handler::kRemoveWidth, kWidthSet},
    {"%UNDEFREPWIDTH ", Handler::kRemoveWidth, kWidthDefault},
};

constexpr int kMaxDirectiveWord = 15;

int32_t run_handler(const Directive& d, const char* text, int64_t length) {
  switch (d.handler) {
    case Handler::kDefine: return parserepsym(text, length, d.number);
    case Handler::kWidth: return parserepwidth(text, length, nullptr, d.number);
    case Handler::kUndefine: return unsetrepsym(text, length, d.number);
    case Handler::kRemoveWidth: return unsetrepwidth(text, length, d.number);
  }
  return kRepNothing;
}

// The directive line delivered as a comment with the error appended, the
// line cut so that both fit the card.
void deliver_directive_error(ReadCall& call, int64_t word_length, int32_t result) {
  char note[64];
  if (result >= kRepSyntax)
    std::snprintf(note, sizeof note, " $ ** Syntax error at character %d",
                  static_cast<int>(word_length + result - 10));
  else
    std::snprintf(note, sizeof note, " $ ** Processing error ** error code = %d",
                  static_cast<int>(result));
  int64_t note_length = static_cast<int64_t>(std::strlen(note));

  // The line as read, trailing blanks and tabs included.
  int64_t keep = call.line_length;
  if (keep > call.card_length - note_length) keep = call.card_length - note_length;
  if (keep < 1) keep = word_length < call.line_length ? word_length : call.line_length;

  // The line may hold NUL bytes: the card is filled by length.
  deliver_fixed_line(call, "", "$", 0, kTypeComment);
  int64_t n = keep < call.card_length ? keep : call.card_length;
  if (n > 0) std::memcpy(call.card, call.line, static_cast<size_t>(n));
  int64_t room = call.card_length - n;
  if (room > 0)
    std::memcpy(call.card + n, note, static_cast<size_t>(note_length < room ? note_length : room));
}

// A directive that could not be carried out for lack of memory: what it
// defines is missing, so later statements would read differently from the
// deck. A fatal message (the reader error code is set) beside the comment
// line the directive becomes.
void report_directive_without_memory(const char* word, int word_length) {
  constexpr int64_t kShownNameWidth = 100;
  const InputFile* record = reader.include_level >= 0 && reader.include_level <= kMaxIncludeLevel
                                ? reader.include_stack[reader.include_level]
                                : &reader.deck;
  char name[kLineSize + 1];
  char shown[kLineSize + 1];
  int64_t name_length = 0, status = 0;
  file_name(record->file_number, name, kLineSize, &name_length, &status);
  if (status == 0 && name_length >= 1)
    abbreviate_path(name, name_length < kLineSize ? name_length : kLineSize, kShownNameWidth,
                    shown, sizeof shown);
  else
    std::snprintf(shown, sizeof shown, "%s", kUnknownName);
  char params[2 * kLineSize];
  int used = std::snprintf(params, sizeof params, "%.*s|%s|%" PRId64, word_length, word, shown,
                           record->records_read);
  int32_t type = vrx::messages::kMsgDirectiveNoMemory;
  int32_t count = 3;
  vrx::messages::getlinmessage(&type, params, &count,
                               used < static_cast<int>(sizeof params) ? used
                                                                      : sizeof params - 1);
}

}  // namespace

Step handle_directive(ReadCall& call) {
  const auto* s = reinterpret_cast<const unsigned char*>(call.line);
  const int64_t len = call.line_length;
  if (!s || len < 1 || s[0] != '%') return Step::kGoOn;

  // The directive word: normalised up to a blank or tab (which ends it as a
  // blank), at most 15 characters; a line that ends after it gets the blank.
  char word[kMaxDirectiveWord + 1];
  int n = 0;
  int64_t i = 0;
  while (i < len && n < kMaxDirectiveWord && !(class_bits(s[i]) & kBlankOrTab))
    word[n++] = normalised(s[i++]);
  if (n < kMaxDirectiveWord) word[n++] = ' ';
  word[n] = '\0';
  if (n != 11 && n != 13 && n != 15) return Step::kGoOn;

  for (const Directive& d : kDirectives) {
    if (std::strcmp(word, d.word) != 0) continue;
    int64_t text_length = len - n > 0 ? len - n : 0;
    const char* text = call.line + (n < len ? n : len);
    int32_t result = run_handler(d, text, text_length);
    if (result == kRepDone) return Step::kReadAgain;
    if (result == kRepRefused && len > 1 && call.line[1] == 'u') return Step::kReadAgain;
    if (result == kRepNoMemory) report_directive_without_memory(d.word, n - 1);
    deliver_directive_error(call, n, result);
    return Step::kDelivered;
  }
  return Step::kGoOn;
}

void substitute_references(ReadCall& call) {
  if (!call.line || call.line_length <= 0) return;
  const void* first = std::memchr(call.line, '%', static_cast<size_t>(call.line_length));
  if (!first) return;
  const InputFile* file = reader.include_level >= 0 && reader.include_level <= kMaxIncludeLevel
                              ? reader.include_stack[reader.include_level]
                              : &reader.deck;
  int slot = reader.section > kSectionCaseControl ? 1 : 0;
  reader.substitutions += substituterepsym(call.line, static_cast<const char*>(first),
                                           &call.line_length, slot, file);
}

void finish_replacement() {
  if (reader.report_level > 0) reportrepsym();
  release_tables();
}

}  // namespace vrx::reader
