// Deck structure stages of a read: lines owed from earlier calls, the section
// machine with its generated CEND, BEGIN BULK and ENDDATA lines, and the end
// of the deck file.
//
// Sections only move forward (2 -> 4 -> 5 -> 4 ... -> 7 -> 9 -> 11). A line
// that shows a later section than the deck has reached stays in the line
// buffer of its input file record (pending "held line") while the missing
// delimiters are delivered first, one per call.
#include <cstring>

#include "messages/messages.h"
#include "reader/read_call.h"

namespace vrx::reader {

namespace {

enum class Delimiter { kCend, kBeginBulk, kEnddata };

// Delivers a generated delimiter line, moves to the section it opens and
// reports a missing BEGIN BULK or ENDDATA (a missing CEND is silent).
Step deliver_generated(ReadCall& call, Delimiter which) {
  int32_t message = 0;
  switch (which) {
    case Delimiter::kCend:
      deliver_fixed_line(call, kGeneratedCend, "CEND", 4, kTypeCend);
      reader.section = kSectionCaseControl;
      break;
    case Delimiter::kBeginBulk:
      deliver_fixed_line(call, kGeneratedBeginBulk, "BEGIN", 10, kTypeBeginBulk);
      reader.section = kSectionBulkData;
      message = vrx::messages::kMsgBeginBulkMissing;
      break;
    case Delimiter::kEnddata:
      deliver_fixed_line(call, kGeneratedEnddata, "ENDDATA", 7, kTypeEnddata);
      reader.section = kSectionAfterEnddata;
      message = vrx::messages::kMsgEnddataMissing;
      break;
  }
  // With option 0x80 the record number stays what this call read: the line
  // that made the reader supply the delimiter (none for a pending one).
  if (call.options_form) call.length[1] = kGeneratedLineLength;
  reader.continuation = 0;
  call.state = 0;
  if (message) {
    int32_t count = 0;
    vrx::messages::getlinmessage(&message, "", &count, 0);
  }
  return Step::kDelivered;
}

// Keeps the current line for a later call: it waits, NUL-terminated at its
// trimmed length, in the line buffer of the record it was read from.
void hold_line(ReadCall& call) {
  InputFile* record = reader.include_stack[reader.include_level];
  if (call.line != record->line) {
    int64_t n = call.line_length < kLineSize ? call.line_length : kLineSize;
    std::memmove(record->line, call.line, static_cast<size_t>(n));
    record->line[n] = '\0';
  } else {
    record->line[call.line_length] = '\0';
  }
  reader.pending |= kPendingHeldLine;
}

void end_deck_on_this_line(ReadCall& call) {
  call.deck_ended = true;
  reader.pending |= kPendingEndOfDeck;
}

// Whether the line as read holds the letters BULK (in either case, as the
// deck's words are case-insensitive everywhere else).
bool line_mentions_bulk(const ReadCall& call) {
  for (int64_t i = 0; i + 4 <= call.line_length; ++i) {
    if (normalised(static_cast<unsigned char>(call.line[i])) == 'B' &&
        normalised(static_cast<unsigned char>(call.line[i + 1])) == 'U' &&
        normalised(static_cast<unsigned char>(call.line[i + 2])) == 'L' &&
        normalised(static_cast<unsigned char>(call.line[i + 3])) == 'K')
      return true;
  }
  return false;
}

bool keyword_begins_with(const ReadCall& call, const char* word, int64_t n) {
  return std::memcmp(call.kw, word, static_cast<size_t>(n)) == 0;
}

constexpr const char* kTitleStatements[] = {"PLOTID", "TITLE",   "SUBTITLE", "LABEL",
                                            "PTITLE", "XTITLE",  "YTITLE",   "YBTITLE",
                                            "YTTITLE", "TCURVE"};

}  // namespace

Step deliver_pending_line(ReadCall& call) {
  if (reader.pending & kPendingCend) {
    reader.pending &= ~kPendingCend;
    return deliver_generated(call, Delimiter::kCend);
  }
  if (reader.pending & kPendingBeginBulk) {
    reader.pending &= ~kPendingBeginBulk;
    return deliver_generated(call, Delimiter::kBeginBulk);
  }
  if (reader.pending & kPendingHeldLine) {
    reader.pending &= ~kPendingHeldLine;
    InputFile* record = reader.include_stack[reader.include_level];
    call.line = record->line;
    call.line_length = static_cast<int64_t>(strnlen(record->line, kLineSize));
    call.held_line = true;
    // The held line is the last one read from its record.
    if ((call.options & kOptPosition) && call.position) call.position[1] = record->records_read;
    return Step::kGoOn;
  }
  if (reader.pending & kPendingEnddata) {
    reader.pending &= ~kPendingEnddata;
    return deliver_generated(call, Delimiter::kEnddata);
  }
  if (reader.pending & kPendingEndOfDeck) {
    // Stays set: every later call ends here too.
    call.type = kTypeBlank;
    reader.continuation = kContDeckEnded;
    call.state = kContDeckEnded;
    return Step::kEnded;
  }
  return Step::kGoOn;
}

Step run_section_machine(ReadCall& call) {
  const int64_t n = call.kw_length < 10 ? call.kw_length : 10;
  const int64_t section = reader.section;

  // 1. ECHO statements never change anything.
  if (n >= 4 && keyword_begins_with(call, "ECHO", 4)) return Step::kGoOn;

  // 2. Bulk data and beyond: every line stands alone.
  if (section == kSectionBulkData || section == kSectionAfterEnddata) {
    call.free_line = true;
    if (call.kw[0] == '/') {
      call.type = kTypeBulkSlash;
    } else if (keyword_matches(call, "ENDDATA")) {
      call.type = kTypeEnddata;
      reader.section = kSectionAfterEnddata;
      end_deck_on_this_line(call);
      // The include file stays open until close, which reports it in full.
      if (reader.include_level > 0)
        readstatistics(4, *reader.include_stack[reader.include_level], nullptr, 0);
    }
    return Step::kGoOn;
  }

  // 3. BEGIN BULK.
  if ((keyword_matches(call, "BEGIN") &&
       (section != kSectionAlter || line_mentions_bulk(call))) ||
      (n >= 9 && keyword_matches(call, "BEGINBULK"))) {
    if (section == kSectionCaseControl) {
      call.type = kTypeBeginBulk;
      reader.section = kSectionBulkData;
      return Step::kGoOn;
    }
    hold_line(call);
    return deliver_generated(call, Delimiter::kCend);
  }

  // 4. Case control: titles are free text; a bulk data entry opens the bulk
  // data section.
  if (section == kSectionCaseControl) {
    if (n >= 4) {
      for (const char* title : kTitleStatements) {
        if (keyword_matches(call, title)) {
          call.free_line = true;
          return Step::kGoOn;
        }
      }
    }
    if (n == 3 && keyword_begins_with(call, "SET", 3)) {
      call.link_or_set = true;
    } else if (n >= 3 && !reader.no_bulk &&
               classifystatement(call.kw, call.line, call.line_length,
                                 kClassifyCaseControl | kClassifyBulkData) == kClassifyBulkData) {
      hold_line(call);
      return deliver_generated(call, Delimiter::kBeginBulk);
    }
    return Step::kGoOn;
  }

  // Sections 2, 4 and 5 from here on.
  // 5. CEND.
  if (keyword_matches(call, "CEND")) {
    reader.section = kSectionCaseControl;
    call.type = kTypeCend;
    return Step::kGoOn;
  }

  // 6. Alter block: only LINK and ENDALTER leave it.
  if (section == kSectionAlter) {
    if (keyword_matches(call, "LINK")) {
      reader.section = kSectionExecutive;
      call.type = kTypeExecutive;
      call.link_or_set = true;
    } else if (keyword_matches(call, "ENDALTER")) {
      reader.section = kSectionExecutive;
      call.type = kTypeExecutive;
    }
    return Step::kGoOn;
  }

  // 7. ENDJOB ends a deck of file management statements.
  if (section == kSectionFileManagement && keyword_matches(call, "ENDJOB")) {
    call.type = kTypeEndjob;
    end_deck_on_this_line(call);
    return Step::kGoOn;
  }

  // 8. COMPILER; with BULK on its line no bulk data is expected.
  if (keyword_begins_with(call, "COMPILER", 8)) {
    reader.section = kSectionExecutive;
    call.type = kTypeExecutive;
    if (line_mentions_bulk(call)) reader.no_bulk = 1;
    return Step::kGoOn;
  }

  // 9. The statements that open an alter block.
  if (keyword_matches(call, "ALTER") || keyword_matches(call, "COMPILE") ||
      keyword_matches(call, "MALTER")) {
    reader.section = kSectionAlter;
    call.type = kTypeExecutive;
    return Step::kGoOn;
  }

  // 10. ASSIGN and CONNECT keep the case of their file names.
  if (section == kSectionFileManagement &&
      (keyword_matches(call, "ASSIGN") || keyword_matches(call, "CONNECT"))) {
    call.upper_case_all = false;
    return Step::kGoOn;
  }

  // 11. Classification: a statement that belongs to a later section.
  if (n >= 2) {
    int flags = kClassifyCaseControl;
    if (section == kSectionFileManagement) flags |= kClassifyFileManagement;
    if (!reader.no_bulk) flags |= kClassifyBulkData;
    int kind = classifystatement(call.kw, call.line, call.line_length, flags);
    if (kind == 0 && section == kSectionFileManagement) {
      reader.section = kSectionExecutive;
      call.type = kTypeExecutive;
    } else if (kind == kClassifyCaseControl) {
      hold_line(call);
      return deliver_generated(call, Delimiter::kCend);
    } else if (kind == kClassifyBulkData) {
      hold_line(call);
      reader.pending |= kPendingBeginBulk;
      return deliver_generated(call, Delimiter::kCend);
    }
  }
  return Step::kGoOn;
}

Step end_of_deck_file(ReadCall& call) {
  switch (reader.section) {
    case kSectionFileManagement:
    case kSectionExecutive:
    case kSectionAlter:
      reader.pending |= reader.no_bulk ? kPendingEndOfDeck
                                       : (kPendingBeginBulk | kPendingEnddata | kPendingEndOfDeck);
      return deliver_generated(call, Delimiter::kCend);
    case kSectionCaseControl:
      if (reader.no_bulk) break;
      reader.pending |= kPendingEnddata | kPendingEndOfDeck;
      return deliver_generated(call, Delimiter::kBeginBulk);
    case kSectionBulkData:
      if (reader.no_bulk) break;
      reader.pending |= kPendingEndOfDeck;
      return deliver_generated(call, Delimiter::kEnddata);
    default:
      break;
  }
  reader.continuation = kContDeckEnded;
  call.state = kContDeckEnded;
  return Step::kEnded;
}

}  // namespace vrx::reader
