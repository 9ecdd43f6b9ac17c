// One call of getlin_read: its arguments and the working values of the line
// it handles, shared by the stages of a read (sections, INCLUDE, directives).
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace vrx::reader {

// What a stage of the read decided.
enum class Step {
  kGoOn,       // the line goes on to the next stage
  kReadAgain,  // the line was consumed: read the next one
  kDelivered,  // the card is filled: return 0
  kEnded,      // nothing delivered: return 1
};

struct ReadCall {
  // Arguments.
  int64_t file;
  int64_t options;
  char* card;
  int64_t card_length;
  int64_t* length;  // word 1; word 2 with the options form
  char* keyword;
  int64_t keyword_length;
  int64_t* state_ptr;
  int64_t* type_ptr;
  int64_t* position;
  bool options_form;
  bool deck_file;      // the file is the deck file
  bool concerns_deck;  // deck file, or options form
  bool exchange;       // option 0x20 with a state pointer

  // Continuation state at entry and as handed back.
  int64_t entry_state;
  int64_t state;
  int64_t type;

  // The line being handled (NUL-terminated at line_length after trimming).
  char* line;
  int64_t line_length;

  // Statement keyword, blank-padded; its length up to the last non-blank.
  char kw[kKeywordSize];
  int64_t kw_length;
  bool kw_extracted;

  bool starts_statement;
  bool upper_case_all;  // card formatting mode of the statement
  bool link_or_set;     // a LINK or SET statement (continuation bit 0x10)
  bool free_line;       // no continuation follows, whatever the line ends with
  bool deck_ended;      // the deck ended on this line
  // The line was held back by an earlier call (its references were
  // substituted then) and is delivered now.
  bool held_line;
};

// Fills the card with a fixed text (as much as fits), the keyword (option
// 0x10) with `keyword`, sets length word 1 to `length1` and the type.
VRX_INTERNAL void deliver_fixed_line(ReadCall& call, const char* text, const char* keyword,
                                     int64_t length1, int64_t type);

// Read failure of `file` (status 3: not open; any other: a read error whose
// code is `code`): message 4 or 5 and the matching comment line in the card.
// `record` is the deck or include record read, or null for another file.
VRX_INTERNAL void report_read_failure(ReadCall& call, InputFile* record, int64_t file,
                                      int64_t status, int64_t code);

// Keyword of line[0..length-1]: the general form (first word), or with
// `bulk_form` the first eight normalised columns. Sets kw and kw_length.
VRX_INTERNAL void extract_keyword(ReadCall& call, bool bulk_form);

// True when the keyword (first n characters, n = its length capped at 10,
// n at least 4) equals the start of `word` blank-padded to 10.
VRX_INTERNAL bool keyword_matches(const ReadCall& call, const char* word);

// --- Stages of the deck structure (sections.cpp) ---------------------------

// Lines owed from earlier calls (option 0x400): generated delimiters, a held
// line (then call.line and call.line_length are set from the current
// record's line buffer and kGoOn: the line takes the section's type and goes
// through substitution like a line just read), the end of the deck.
VRX_INTERNAL Step deliver_pending_line(ReadCall& call);

// The section machine for a statement start of the deck file (option 0x400).
VRX_INTERNAL Step run_section_machine(ReadCall& call);

// End of the deck file (include level 0) with option 0x400.
VRX_INTERNAL Step end_of_deck_file(ReadCall& call);

// --- INCLUDE statements (includes.cpp) -------------------------------------

// Recognises and processes an INCLUDE, RFINCLUDE or RFALTER statement.
// Called for lines of the deck and its include files only, with call.kw
// holding the general form of the keyword (also in the bulk data section;
// the bulk form is extracted after it when the line is no INCLUDE). kGoOn:
// no INCLUDE statement; kDelivered: a comment or echo line is in the card;
// kReadAgain: the file was pushed and reading goes on at once in it.
VRX_INTERNAL Step process_include(ReadCall& call);

// End of an include file (include level above 0): kDelivered with the echo
// line (option 0x200), or kReadAgain to read on in the including file.
VRX_INTERNAL Step end_of_include_file(ReadCall& call);

// --- Symbolic replacement (replacement.cpp) --------------------------------

// A line starting with "%": a replacement directive is consumed (kReadAgain)
// or turned into a comment line (kDelivered); other lines kGoOn.
VRX_INTERNAL Step handle_directive(ReadCall& call);

// Substitutes the references of a line that contains "%".
VRX_INTERNAL void substitute_references(ReadCall& call);

// At close: builds the usage report when the report level is above 0 (its
// lines are saved for the caller) and releases the four variable tables.
VRX_INTERNAL void finish_replacement();

}  // namespace vrx::reader
