// Internal interface of the input deck reader: the process-wide reader state,
// input file records, option and class bits, and the routines of one read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::reader {

// ---------------------------------------------------------------------------
// Sizes.

inline constexpr int kLineSize = 260;           // characters read per line
inline constexpr int kMaxIncludeLevel = 10;     // include files open at once
inline constexpr int kDirectoryAreaSize = 1039; // search paths of all levels
inline constexpr int kKeywordSize = 16;         // statement keyword, blank-padded
inline constexpr int kFileNameBufferSize = 262; // getlin_filename's buffer
inline constexpr int kEnvValueSize = 520;       // environment values used
inline constexpr int kBulkSlot = 8;             // bulk name slot, blank-padded

// ---------------------------------------------------------------------------
// Option word bits (what one call does).

inline constexpr int64_t kOptInclude = 0x1;         // INCLUDE statements
inline constexpr int64_t kOptRfInclude = 0x2;       // RFINCLUDE and RFALTER
inline constexpr int64_t kOptReserved4 = 0x4;       // no effect of its own
inline constexpr int64_t kOptFormatCard = 0x8;      // card formatting
inline constexpr int64_t kOptKeyword = 0x10;        // keyword output
inline constexpr int64_t kOptStateExchange = 0x20;  // state argument in use
inline constexpr int64_t kOptType = 0x40;           // statement type output
inline constexpr int64_t kOptPosition = 0x80;       // include level, record number
inline constexpr int64_t kOptComments = 0x100;      // "$" lines as comments
inline constexpr int64_t kOptIncludeEcho = 0x200;   // echo lines for include files
inline constexpr int64_t kOptDeckStructure = 0x400; // sections, generated lines
inline constexpr int64_t kOptKeepCaseAssign = 0x800;// ASSIGN/CONNECT keep case
inline constexpr int64_t kOptOptionsForm = 0x80000000;

inline constexpr int64_t kOptionsGetlin = 0xF7F;   // GETLIN, getlinec
inline constexpr int64_t kOptionsGetlinx = 0xFFF;  // GETLINX, getlinecx
// Bits cleared for a file other than the deck file outside the options form.
inline constexpr int64_t kOtherFileMask = 0x6C7;
inline constexpr int64_t kIncludeRecognition = kOptInclude | kOptRfInclude | kOptReserved4;

// ---------------------------------------------------------------------------
// Character class table. Entry c: bits 0-15 class bits, bits 16-23 the
// normalised character of c.

inline constexpr uint32_t kClassDigit = 0x1;
inline constexpr uint32_t kClassLower = 0x2;
inline constexpr uint32_t kClassUpper = 0x4;
inline constexpr uint32_t kClassComma = 0x8;
inline constexpr uint32_t kClassBlank = 0x10;
inline constexpr uint32_t kClassTab = 0x20;
inline constexpr uint32_t kClassUnderscore = 0x40;
inline constexpr uint32_t kClassOperator = 0x80;
inline constexpr uint32_t kClassQuote = 0x100;
inline constexpr uint32_t kClassSign = 0x200;
inline constexpr uint32_t kClassPeriod = 0x400;
inline constexpr uint32_t kClassComment = 0x800;
inline constexpr uint32_t kClassOther = 0x2000;

inline constexpr uint32_t kBlankOrTab = 0x30;
inline constexpr uint32_t kBlankTabComma = 0x38;
inline constexpr uint32_t kLetter = 0x6;
inline constexpr uint32_t kKeywordChar = 0x47;  // letter, digit, underscore

// ---------------------------------------------------------------------------
// Continuation state bits, pending flags, sections, statement types.

inline constexpr int64_t kContComma = 0x1;      // previous line ended with ","
inline constexpr int64_t kContOpenQuote = 0x2;  // previous line ended in a quote
inline constexpr int64_t kContUpperCase = 0x4;  // continued statement upper-case-all
inline constexpr int64_t kContDeckEnded = 0x8;
inline constexpr int64_t kContLinkOrSet = 0x10;

inline constexpr int64_t kPendingCend = 0x1;
inline constexpr int64_t kPendingBeginBulk = 0x2;
inline constexpr int64_t kPendingHeldLine = 0x4;
inline constexpr int64_t kPendingEnddata = 0x8;
inline constexpr int64_t kPendingEndOfDeck = 0x10;

inline constexpr int64_t kSectionFileManagement = 2;
inline constexpr int64_t kSectionExecutive = 4;
inline constexpr int64_t kSectionAlter = 5;
inline constexpr int64_t kSectionCaseControl = 7;
inline constexpr int64_t kSectionBulkData = 9;
inline constexpr int64_t kSectionAfterEnddata = 11;

inline constexpr int64_t kTypeBlank = 0;
inline constexpr int64_t kTypeComment = 1;
inline constexpr int64_t kTypeFileManagement = 2;
inline constexpr int64_t kTypeEndjob = 3;
inline constexpr int64_t kTypeExecutive = 4;
inline constexpr int64_t kTypeAlterLine = 5;
inline constexpr int64_t kTypeCend = 6;
inline constexpr int64_t kTypeCaseControl = 7;
inline constexpr int64_t kTypeBeginBulk = 8;
inline constexpr int64_t kTypeBulkData = 9;
inline constexpr int64_t kTypeBulkSlash = 10;  // bulk data line starting with "/"
inline constexpr int64_t kTypeEnddata = 11;

// Card formatting modes.
inline constexpr int kKeepCase = 0;
inline constexpr int kUpperCaseAll = 1;

// Classification flags and results.
inline constexpr int kClassifyFileManagement = 1;
inline constexpr int kClassifyCaseControl = 2;
inline constexpr int kClassifyBulkData = 4;

// Fixed comment lines.
inline constexpr const char* kReadErrorLine = "$ I/O ERROR ENCOUNTERED - FILE READ TERMINATED";
inline constexpr const char* kInvalidHandleLine = "$ INTERNAL LOGIC ERROR - INVALID HANDLE VALUE";
inline constexpr const char* kUnknownName = "*UNKNOWN*";
inline constexpr const char* kUnknownError = "* UNKNOWN ERROR *";

// Delimiters the reader supplies when the deck lacks them (32 characters).
inline constexpr const char* kGeneratedCend = "CEND       $ GENERATED BY GETLIN";
inline constexpr const char* kGeneratedBeginBulk = "BEGIN BULK $ GENERATED BY GETLIN";
inline constexpr const char* kGeneratedEnddata = "ENDDATA    $ GENERATED BY GETLIN";
inline constexpr int64_t kGeneratedLineLength = 32;

// File kinds and their names (blank-padded to 10 where used).
inline constexpr int64_t kKindDeck = 0;
inline constexpr int64_t kKindInclude = 1;
inline constexpr int64_t kKindRfInclude = 2;
inline constexpr int64_t kKindRfAlter = 3;
struct KindName {
  const char* name;
  int length;
};
inline constexpr KindName kKindNames[4] = {
    {"JID", 3}, {"INCLUDE", 7}, {"RFINCLUDE", 9}, {"RFALTER", 7}};

// ---------------------------------------------------------------------------
// State.

// One file being read: the deck file at level 0, include files above it.
struct InputFile {
  int64_t file_number;   // file-table number (0: none yet)
  int64_t kind;          // 0..3; negated (0 as -1) when an error ended it
  int64_t records_read;  // lines read, directive and continuation lines too
  char* search_path;     // ";"-separated directories, inside the directory area
  // The line most recently read (a held line waits here). One byte beyond
  // the 260 read so that a full-length line can be NUL-terminated.
  char line[kLineSize + 1];
};
static_assert(offsetof(InputFile, line) == 32);
static_assert(sizeof(InputFile::line) == kLineSize + 1);

// Case control row as searched: 4-character abbreviation and rule code.
struct CaseControlSlot {
  char abbreviation[4];
  int32_t rule;
};
static_assert(sizeof(CaseControlSlot) == 8);

// The one process-wide reader state (one deck at a time).
struct Reader {
  int64_t initialised = -1;    // -1 until the first call and after close
  int64_t include_level = -1;  // 0 deck file, 1..10 include files
  InputFile* include_stack[kMaxIncludeLevel + 1] = {};
  int64_t section = kSectionFileManagement;
  int64_t no_bulk = 0;
  int64_t pending = 0;
  int64_t continuation = 0;
  int32_t report_level = -1;  // symbolic replacement usage report level
  int64_t files_read = 0;
  int64_t records_read = 0;
  int64_t substitutions = 0;  // running total of replaced references
  // Search paths, filled from the end downward; byte [1039] stays NUL.
  char directory_area[kDirectoryAreaSize + 1] = {};
  InputFile deck = {};  // the static record of level 0
  // Keyword tables, sorted copies made at the first call.
  char file_management[23][8] = {};
  CaseControlSlot case_control[252] = {};
  char (*bulk_names)[kBulkSlot] = nullptr;  // heap block, 909 slots
  int64_t bulk_count = 0;
  uint64_t char_class[256] = {};
  char file_name[kFileNameBufferSize] = {};  // returned by getlin_filename
  // Bits 16-23 of char_class as one byte per character, for the per-byte
  // loops of card formatting and keyword extraction.
  unsigned char normalised_char[256] = {};
};

// The directory area keeps one NUL behind its 1039 bytes.
static_assert(sizeof(Reader::directory_area) == kDirectoryAreaSize + 1);
static_assert(sizeof(Reader::file_name) == 262);
static_assert(sizeof(Reader::file_management) == 23 * 8);

VRX_INTERNAL extern Reader reader;

inline uint32_t class_bits(unsigned char c) {
  return static_cast<uint32_t>(reader.char_class[c] & 0xFFFF);
}
inline char normalised(unsigned char c) { return static_cast<char>(reader.normalised_char[c]); }

// ---------------------------------------------------------------------------
// Routines.

// Fills the character class table (every byte value).
VRX_INTERNAL void build_char_class_table();

// Sorts the file management and case control tables and builds the sorted
// bulk name table (empty when its block cannot be allocated).
VRX_INTERNAL void prepare_keyword_tables();

// First-call initialisation: resets the state, adopts `file` as the deck
// file for an options-form call with 0x400 or 0x1, finds the deck's
// directory, and prepares the tables.
VRX_INTERNAL void initialise(int64_t file, int64_t options);

// The common routine of every reading entry point. `length` points to one
// word (two with the options form). Returns 0 when a line was delivered,
// 1 at the end.
VRX_INTERNAL int64_t getlin_read(int64_t file, int64_t options, char* card, int64_t card_length,
                                 int64_t* length, char* keyword, int64_t keyword_length,
                                 int64_t* state, int64_t* type, int64_t* position);

// Looks a statement up in the keyword tables: 1 file management statement,
// 2 case control command, 4 bulk data entry, 0 none of the kinds tested.
// `keyword` is the 16-character blank-padded keyword; `line` the line
// without trailing blanks and tabs, `length` its length; `flags` a sum of
// 1, 2 and 4 selecting the tests (run in that order).
VRX_INTERNAL int classifystatement(const char* keyword, const char* line, int64_t length,
                                   int flags);

// Card formatting: writes line[0..line_length-1] into card[0..card_length-1]
// (tabs expanded, characters normalised through the class table, comment
// part kept as read, columns 73-80 of an 80-column card not significant
// before the bulk data). *significant receives the significant length.
// `mode` 1 upper-case-all, 0 keep-case; *open_quote is the quote state at
// entry and, in keep-case mode with a significant length of at least 1, at
// exit.
VRX_INTERNAL void format_card(const char* line, int64_t line_length, char* card,
                              int64_t card_length, int64_t* significant, int mode,
                              int64_t* open_quote, int64_t type);

// The same, one character at a time in every case. format_card takes a
// line without tabs, quotes or "$" a block at a time and falls back to this
// for any other; both give the same card byte for byte.
VRX_INTERNAL void format_card_bytewise(const char* line, int64_t line_length, char* card,
                                       int64_t card_length, int64_t* significant, int mode,
                                       int64_t* open_quote, int64_t type);

// Abbreviates name[0..length-1] (trailing blanks and tabs dropped) to at
// most `width` characters by putting "..." for a run of middle directories
// (or in front of the name's end). Writes the result NUL-terminated into
// out[0..out_size-1] (cut to fit) and returns its length.
VRX_INTERNAL int64_t abbreviate_path(const char* name, int64_t length, int64_t width, char* out,
                                     size_t out_size);

// Statistics line of `kind` (1 opening, 2 end of file, 3 total, 4 silent
// end) for `file`; a name_length below 1 asks the file layer for the name.
// Kind 2 also counts the file and its records into the totals.
VRX_INTERNAL void readstatistics(int64_t kind, InputFile& file, const char* name,
                                 int64_t name_length);

// Close of the reader (GTLCLOS, getlin_close). For the deck file: include
// files still open are reported and closed innermost first, the deck file's
// statistics and the total follow, the reader's heap blocks are released.
// For any file number: the reader returns to its uninitialised state and
// the replacement variables are reported and released.
VRX_INTERNAL void close_reader(int64_t file);

}  // namespace vrx::reader
