// Symbolic replacement: the four variable tables, the four width settings,
// the definition and width syntax, substitution of %NAME% references and the
// usage report. One state record (`replacement`) for the whole subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/reader.h"
#include "vrx_internal.h"

namespace vrx::reader {

// ---------------------------------------------------------------------------
// Results of every handler and entry point. A syntax error is reported as
// kRepSyntax + the offset (from 0) of the offending character of the text
// handed over.

inline constexpr int32_t kRepDone = 0;
inline constexpr int32_t kRepNothing = 1;
inline constexpr int32_t kRepRefused = 2;
inline constexpr int32_t kRepNoMemory = 3;
inline constexpr int32_t kRepSyntax = 11;

inline constexpr int kMaxNameLength = 32;   // characters of a variable name
inline constexpr int kMaxValueLength = 260; // characters of a value
inline constexpr int kTableGrowth = 42;     // entries added when a table is full
inline constexpr int kWorkAreaSize = 272;   // substitution work area

// ---------------------------------------------------------------------------
// Variable tables, numbered by the source of their variables.

inline constexpr int kTableRepsym = 0;     // GETLINREPSYM, getlin_repsym
inline constexpr int kTableSetrepsym = 1;  // %SETREPSYM
inline constexpr int kTableDefrepsym = 2;  // %DEFREPSYM
inline constexpr int kTableDefault = 3;    // defaults written in references
inline constexpr int kTableCount = 4;

// One use of a value (report levels 5 to 8): a single heap block with the
// file name stored behind the record.
struct UsageRecord {
  char* file_name;    // points behind the record, NUL-terminated
  UsageRecord* next;  // the following use
  int32_t record;     // records read from the file when the line was substituted
  int32_t column;     // column of the opening "%", from 1
};
static_assert(sizeof(UsageRecord) == 24);

// One value a variable has had: a single heap block with the text stored
// behind the node. `text` is null for an empty value. Use counts (levels 1 to
// 4) and usage records (levels 5 to 8) are kept apart, so a node is sound
// whatever level it was made at.
struct ValueNode {
  char* text;
  ValueNode* next;       // the following value of the history
  int32_t use_count;     // substitutions of this value (levels 1 to 4)
  UsageRecord* usage;    // first use (levels 5 to 8)
  UsageRecord* usage_last;
};

struct VariableEntry {
  char* name;             // heap copy, upper case, 1 to 32 characters
  ValueNode* current;     // value in force; null when unset
  ValueNode* history;     // first value the variable had
};
static_assert(sizeof(VariableEntry) == 24);

// Entries sorted ascending by name (byte-wise, unsigned), searched by
// bisection. The array starts at 42 entries and grows by 42.
struct VariableTable {
  VariableEntry* entries;
  int32_t count;
  int32_t capacity;
};
static_assert(sizeof(VariableTable) == 16);

// ---------------------------------------------------------------------------
// Width settings: 0 inside a reference (reset before each), 1 %SETREPWIDTH,
// 2 the caller (GETLINREPWIDTH, getlin_repwidth, setrepwidthdata),
// 3 %DEFREPWIDTH. Slot 0 applies before the bulk data section, slot 1 in it
// and after it.

inline constexpr int kWidthReference = 0;
inline constexpr int kWidthSet = 1;
inline constexpr int kWidthApi = 2;
inline constexpr int kWidthDefault = 3;
inline constexpr int kWidthCount = 4;

inline constexpr int32_t kJustifyUnset = -1;
inline constexpr int32_t kJustifyLeft = 0;
inline constexpr int32_t kJustifyRight = 1;

struct WidthSlot {
  int32_t justification;  // -1 unset, 0 left, 1 right
  int32_t minimum;        // pad with blanks up to this width; 0 none
  int32_t maximum;        // cut to this width; 0 none
};
static_assert(sizeof(WidthSlot) == 12);

struct WidthSetting {
  WidthSlot slot[2];
};

inline constexpr WidthSlot kWidthUnset = {kJustifyUnset, 0, 0};

// Node of the saved report line list (the node lists of the keyed layer):
// data is one NUL-terminated line.
struct ReportLineNode;

// The state of symbolic replacement.
struct Replacement {
  VariableTable tables[kTableCount] = {};
  WidthSetting widths[kWidthCount] = {
      {{kWidthUnset, kWidthUnset}},
      {{kWidthUnset, kWidthUnset}},
      {{kWidthUnset, kWidthUnset}},
      {{kWidthUnset, kWidthUnset}},
  };
  void* report_lines = nullptr;  // first node of the saved report lines
  // Uses (usage records) and defaults that could not be recorded for lack
  // of memory since the tables were last released: the usage report says
  // it is incomplete by this many.
  int32_t records_lost = 0;
};

VRX_INTERNAL extern Replacement replacement;

// True once reading of the deck has started: an include file is open, or the
// deck file has given a record.
VRX_INTERNAL bool reading_started();

// The closing delimiter of a value or default that opens with `c` (one of
// ' " / \ [ { ( ), or 0 when `c` opens none.
VRX_INTERNAL char closing_delimiter(char c);

// ---------------------------------------------------------------------------
// Tables (repsym_tables.cpp).

// Stores value[0..value_length-1] (value null or length 0: the empty value)
// for `name` (upper case, 1 to 32 characters) in table `table`, with or
// without history by the report level. 0, or 3 with the table unchanged.
VRX_INTERNAL int32_t store_value(int table, const char* name, size_t name_length,
                                 const char* value, size_t value_length);

// Index of `name` in `table`, or -1.
VRX_INTERNAL int32_t find_entry(const VariableTable& table, const char* name, size_t name_length);

// Removes the entry at `index` (report level 0 or less) or unsets it.
VRX_INTERNAL void unset_entry(int table, int32_t index);

// Frees every entry, value node, usage record and the array of every table.
VRX_INTERNAL void release_tables();

// Current value of `name` in `table`: 0 with *value set (null text for the
// empty value) and *node the value node, or 1 when it has none.
VRX_INTERNAL int32_t lookup_value(int table, const char* name, size_t name_length,
                                  ValueNode** node);

// Records one use of `node` (levels 1 to 4 a count, 5 to 8 a usage record
// with the file of `file` and `column`).
VRX_INTERNAL void record_use(ValueNode* node, int32_t column, const InputFile* file);

// findrepsym: looks `name` up in `table` and records the use. 0 found
// (*value = its text, null for the empty value), 1 not found (*value null).
VRX_INTERNAL int32_t findrepsym(const char* name, int table, int32_t column,
                                const InputFile* file, const char** value);

// ---------------------------------------------------------------------------
// Syntax (repsym_parse.cpp).

// Scans one value starting at text[start] (text is `length` long). On
// success stores it (NUL-terminated, at most 260 characters) in `out`, sets
// *out_length and *end to the offset after the value (after the closer of a
// delimited value) and returns 0; else kRepSyntax + the offset of the error.
// `stop_at_percent`: a plain value also ends at "%".
VRX_INTERNAL int32_t scanrepvalue(const char* text, int64_t length, int64_t start, char* out,
                                  size_t* out_length, int64_t* end, bool stop_at_percent);

// NAME=VALUE [comment] for table `table`.
VRX_INTERNAL int32_t parserepsym(const char* text, int64_t length, int table);

// NAME [comment]: undefines NAME in table `table`.
VRX_INTERNAL int32_t unsetrepsym(const char* text, int64_t length, int table);

// One or two widths for setting `setting`; for setting 0 (one width inside
// a reference) *end receives the ":" or "%" after it.
VRX_INTERNAL int32_t parserepwidth(const char* text, int64_t length, const char** end,
                                   int setting);

// Only white space and a comment: makes both slots of `setting` unset.
VRX_INTERNAL int32_t unsetrepwidth(const char* text, int64_t length, int setting);

// ---------------------------------------------------------------------------
// Substitution and report (repsym_substitute.cpp, repsym_report.cpp).

// Replaces the references of statement[0..*length-1], the first "%" at
// `first`; `slot` 1 in and after the bulk data section. The statement buffer
// holds at least kLineSize + 1 bytes; the result never exceeds kLineSize.
// Returns the number of references replaced.
VRX_INTERNAL int64_t substituterepsym(char* statement, const char* first, int64_t* length,
                                      int slot, const InputFile* file);

// Saves the usage report lines of the four tables.
VRX_INTERNAL void reportrepsym();

}  // namespace vrx::reader
