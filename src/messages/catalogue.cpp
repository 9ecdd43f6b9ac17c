// The reader's message catalogue: message texts and severities by type, the
// INCLUDE echo lines and the timestamped read statistics lines.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/line_sink.h"
#include "messages/messages.h"
#include "os/os.h"

namespace vrx::messages {

namespace {

// Function name shown in the header of every block this catalogue writes, so each block reads
// "(fn: GETLIN)".
inline constexpr const char* kFunctionName = "GETLIN";
// Only this many parameters are ever split from the text; a larger count is cut to six.
inline constexpr int kMaxParameters = 6;
// The echo lines start with 30 blanks.
inline constexpr const char* kEchoInclude = "                              $INCLUDE %s";
// Takes a length and a pointer; it is filled with parameter 2, the file name of the not-found
// message, after that message's block.
inline constexpr const char* kEchoIncludeFailed = "                              $INCLUDE %.*s FAILED";
// Echoed for a type 9 statistics line, except when that line contains "JID".
inline constexpr const char* kEchoEndOfInclude = "                              $END OF INCLUDE FILE %s";
// Used for any type without a row. It prints the type and the count first, then all six
// parameters, so the ones not supplied show as ''.
inline constexpr const char* kCatchAll =
    "Unknown error reported by GETLIN, MSGTYP value = %d, MSGVAR = %d.\n"
    "Parameter 1: '%.*s'\nParameter 2: '%.*s'\nParameter 3: '%.*s'\n"
    "Parameter 4: '%.*s'\nParameter 5: '%.*s'\nParameter 6: '%.*s'\n";

// One numbered message: its text takes the parameters in the order `order`
// lists them (1 to 6; 0 ends the list), each as "%.*s".
struct MessageRow {
  int32_t type;
  // Severity code; user fatal (3) and system fatal (7) also set the reader error code at the end
  // of getlinmessage.
  int severity;
  const char* text;
  // Seven slots: aggregate initialisation fills the rest with 0, which ends the list. A parameter
  // may appear twice. For example, {1, 2, 3, 4, 1} repeats parameter 1 to name the skipped request
  // again.
  int order[7];
};

// Searched linearly by type. Types 8, 9, 12 and 14 have no row because getlinmessage handles them
// before the search.
inline constexpr MessageRow kCatalogue[] = {
    {kMsgIncludeNotFound, kUserFatal,
     "A requested %.*s file was not found.  File '%.*s' is included in file '%.*s' at "
     "statement number %.*s.  The \"%.*s\" request is skipped.\n",
     {1, 2, 3, 4, 1}},
    {kMsgIncludeOpenFailed, kUserFatal,
     "Open for %.*s file failed. Error flag = %.*s, error code = %.*s.\nFile '%.*s' is "
     "included in file '%.*s' at statement number %.*s.  The \"%.*s\" request is skipped.\n",
     {1, 2, 3, 4, 5, 6, 1}},
    {kMsgIncludeNestDepth, kUserFatal,
     "The input file INCLUDE nest depth (= %.*s) has been exceeded.  File '%.*s' is included "
     "in file '%.*s' at statement number %.*s.  The \"INCLUDE\" request is skipped.\n",
     {1, 2, 3, 4}},
    {kMsgInvalidHandle, kSystemFatal,
     "Internal logic error encountered.  INCLUDE processing found an invalid handle.  Handle "
     "value is %.*s.\n",
     {1}},
    {kMsgReadError, kUserFatal,
     "I/O error encountered reading %.*s file. IOSTAT = %.*s.  User action: Check status of "
     "file or filesystem.  File is '%.*s'.  Error message is '%.*s'\n",
     {2, 1, 3, 4}},
    {kMsgBeginBulkMissing, kUserWarning, "The BEGIN BULK statement is missing.\n", {}},
    {kMsgEnddataMissing, kUserWarning, "The ENDDATA statement is missing.\n", {}},
    {kMsgNoFileName, kUserFatal,
     "No file name was specified for %.*s statement.  Statement is included in file '%.*s' "
     "at statement number %.*s.  The \"%.*s\" request is skipped.\n",
     {1, 3, 4, 1}},
    {kMsgFileNameTooLong, kUserFatal,
     "File name specified on %.*s statement exceeds maximum allowable length of %.*s.  File "
     "'%.*s' is included in file '%.*s' at statement number %.*s.  The \"%.*s\" request is "
     "skipped.\n",
     {1, 2, 3, 4, 5, 1}},
    {kMsgEofInFileName, kUserFatal,
     "End-of-file encountered while building %.*s file name.  Partial filename '%.*s' is "
     "included in file '%.*s' at statement number %.*s.  The \"%.*s\" request is skipped.\n",
     {1, 2, 3, 4, 1}},
    {kMsgSubdirectorySyntax, kUserFatal,
     "Syntax error found at column %.*s in subdirectory search request in %.*s file "
     "name.\nFile '%.*s' is specified in file '%.*s' at statement number %.*s.\nThe \"%.*s\" "
     "request is skipped.\n",
     {2, 1, 3, 4, 5, 1}},
    {kMsgDirectiveNoMemory, kSystemFatal,
     "Not enough memory to carry out the %.*s directive.  The directive is in file '%.*s' "
     "at statement number %.*s.  Statements that refer to the variable it sets will not read "
     "as the deck intends.\n",
     {1, 2, 3}},
    {kMsgReportNoMemory, kSystemFatal,
     "Not enough memory to store the symbolic replacement usage report: %.*s of its lines "
     "are missing, and the line that says so could not be stored.\n",
     {1}},
    {kMsgBulkTableNoMemory, kSystemFatal,
     "Not enough memory for the table of bulk data statement names.  Bulk data statements "
     "are not recognised as such in this deck.\n",
     {}},
};

// Defaults to an empty string of length 0, so a slot that is never filled prints nothing through
// "%.*s".
struct Parameter {
  const char* text = "";
  int length = 0;
};

// Splits text[0..length-1] at "|" into the first min(count, 6) parameters;
// the others stay empty. Text after the last parameter taken is not used.
void split_parameters(const char* text, int32_t length, int32_t count,
                      Parameter (&params)[kMaxParameters]) {
  // Null text or a negative length gives no parameters at all.
  if (!text || length < 0) length = 0;
  int32_t pos = 0;
  // A zero or negative count makes wanted non-positive, so no parameter is taken.
  int32_t wanted = count < kMaxParameters ? count : kMaxParameters;
  // Example: "a|b" with length 3 and count 3 gives "a" at pos 0 and "b" at pos 2. The loop then
  // stops because pos reaches 3, leaving the third parameter empty. "a|" yields only "a".
  for (int32_t i = 0; i < wanted && pos < length; ++i) {
    int32_t end = pos;
    while (end < length && text[end] != '|') ++end;
    params[i].text = text + pos;
    params[i].length = end - pos;
    // Skips the bar. At the end of the text pos stays at length, which ends the loop.
    pos = end < length ? end + 1 : end;
  }
}

// The part of a statistics line from its first double quote on ("" if none).
const char* quoted_part(const char* line) {
  const char* q = std::strchr(line, '"');
  return q ? q : "";
}

// " <time of day>  <statistics line>" on standard error, flushed.
void write_timestamp_line(const char* line) {
  // Starts empty, so if localtime fails the statistics line is still written, with a blank time.
  char when[260] = "";
  std::time_t now = static_cast<std::time_t>(vrx::os::time_now());
  if (const std::tm* local = std::localtime(&now)) std::strftime(when, sizeof when, "%X", local);
  std::fprintf(stderr, " %s  %s\n", when, line);
  std::fflush(stderr);
}

// Types 8, 9 and 12: the text is one statistics line, NUL-terminated within
// `length` characters (cut there otherwise).
void statistics_lines(int32_t type, const char* text, int32_t length) {
  char line[kLineBufferSize + 1];
  // The line ends at the first NUL within length characters, and is then cut to kLineBufferSize.
  size_t n = text && length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
  if (n > static_cast<size_t>(kLineBufferSize)) n = kLineBufferSize;
  if (n) std::memcpy(line, text, n);
  line[n] = '\0';
  char echo[kLineBufferSize + 1];
  // -1 means no echo line; type 12 never gets one.
  int echo_length = -1;
  if (type == kMsgStatsOpening)
    echo_length = common::format_line(echo, sizeof echo, kEchoInclude, quoted_part(line));
  else if (type == kMsgStatsEndOfFile && !std::strstr(line, "JID"))
    echo_length = common::format_line(echo, sizeof echo, kEchoEndOfInclude, quoted_part(line));
  // The echo goes to the reader's line sink before the timestamped line, which goes straight to
  // standard error.
  if (echo_length >= 0) VRXprintGetlinMsg(echo, echo_length);
  write_timestamp_line(line);
}

}  // namespace

void getlinmessage(const int32_t* type_ptr, const char* text, const int32_t* count_ptr,
                   int32_t length) {
  // A null type pointer reads as type 0. That type has no row, so it ends in the catch-all with a
  // fatal severity.
  int32_t type = type_ptr ? *type_ptr : 0;
  int32_t count = count_ptr ? *count_ptr : 0;
  // Statistics types bypass parameter splitting and ignore the count.
  if (type == kMsgStatsOpening || type == kMsgStatsEndOfFile || type == kMsgStatsTotal) {
    statistics_lines(type, text, length);
    return;
  }
  // Type 14 writes nothing and leaves the error code as it is.
  if (type == kMsgStatsSilent) return;

  Parameter p[kMaxParameters];
  split_parameters(text, length, count, p);
  // Kept for types without a row, so an unknown type always sets the error code.
  int severity = kSystemFatal;
  const MessageRow* row = nullptr;
  for (const MessageRow& r : kCatalogue)
    if (r.type == type) row = &r;
  if (row) {
    severity = row->severity;
    // Parameters in the row's order; printf ignores the pairs a text does
    // not use.
    Parameter a[7];
    for (int i = 0; i < 7; ++i)
      if (row->order[i] >= 1 && row->order[i] <= kMaxParameters) a[i] = p[row->order[i] - 1];
    // All seven length/pointer pairs are always passed; writemessage cuts the formatted text to
    // 1024 characters.
    writemessage(kFunctionName, severity, row->text, a[0].length, a[0].text, a[1].length,
                 a[1].text, a[2].length, a[2].text, a[3].length, a[3].text, a[4].length,
                 a[4].text, a[5].length, a[5].text, a[6].length, a[6].text);
    if (type == kMsgIncludeNotFound) {
      char echo[kLineBufferSize + 1];
      int n = common::format_line(echo, sizeof echo, kEchoIncludeFailed, p[1].length, p[1].text);
      VRXprintGetlinMsg(echo, n);
    }
  } else {
    writemessage(kFunctionName, severity, kCatchAll, type, count, p[0].length, p[0].text,
                 p[1].length, p[1].text, p[2].length, p[2].text, p[3].length, p[3].text,
                 p[4].length, p[4].text, p[5].length, p[5].text);
  }
  // True for 3 and 7 only; warnings (2, 6) and information codes leave the reader error code
  // alone.
  if ((severity & 3) == 3) VRXsetGetlinErrorCode(kFatalReaderMessage);
}

}  // namespace vrx::messages
