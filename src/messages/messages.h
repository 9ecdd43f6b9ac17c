// Internal interface of the messages subsystem: severity codes and words,
// the message block writers and the reader's message catalogue.
#pragma once

#include <cstdint>

#include "vrx_internal.h"
#include "vrx_messages.h"

namespace vrx::messages {

// Severity codes (low three bits index the words below).
inline constexpr int kInternalError = 0;
inline constexpr int kUserInformation = 1;
inline constexpr int kUserWarning = 2;
inline constexpr int kUserFatal = 3;
inline constexpr int kSystemInformation = 5;
inline constexpr int kSystemWarning = 6;
inline constexpr int kSystemFatal = 7;

inline constexpr const char* kSeverityWords[8] = {
    "INTERNAL ERROR", "USER INFORMATION",   "USER WARNING",   "USER FATAL",
    "INTERNAL ERROR", "SYSTEM INFORMATION", "SYSTEM WARNING", "SYSTEM FATAL"};

// Reader error code set by every fatal reader message.
inline constexpr int32_t kFatalReaderMessage = -208;

// Sizes of the formatting buffers (characters, terminator excluded).
inline constexpr int kLineBufferSize = 4096;
inline constexpr int kMessageTextSize = 1024;
// Width used for wrapping when standard output is no terminal.
inline constexpr int kDefaultConsoleWidth = 80;

// Reader message types (catalogue rows); any other value is the catch-all.
inline constexpr int32_t kMsgIncludeNotFound = 1;
inline constexpr int32_t kMsgIncludeOpenFailed = 2;
inline constexpr int32_t kMsgIncludeNestDepth = 3;
inline constexpr int32_t kMsgInvalidHandle = 4;
inline constexpr int32_t kMsgReadError = 5;
inline constexpr int32_t kMsgBeginBulkMissing = 6;
inline constexpr int32_t kMsgEnddataMissing = 7;
inline constexpr int32_t kMsgStatsOpening = 8;
inline constexpr int32_t kMsgStatsEndOfFile = 9;
inline constexpr int32_t kMsgNoFileName = 10;
inline constexpr int32_t kMsgFileNameTooLong = 11;
inline constexpr int32_t kMsgStatsTotal = 12;
inline constexpr int32_t kMsgEofInFileName = 13;
inline constexpr int32_t kMsgStatsSilent = 14;
inline constexpr int32_t kMsgSubdirectorySyntax = 15;
// Memory ran out where losing the work would change what the deck says:
// a replacement directive not carried out (parameters: directive, file,
// statement number), and usage report lines lost at close when even the
// line saying so could not be stored (parameter: the lines lost). 16 stays
// the catch-all's, as callers have seen it.
inline constexpr int32_t kMsgDirectiveNoMemory = 17;
inline constexpr int32_t kMsgReportNoMemory = 18;
// The table of bulk data statement names could not be built (no
// parameters): bulk data statements are not recognised in this deck.
inline constexpr int32_t kMsgBulkTableNoMemory = 19;

// Writes one numbered-message block: a line feed and the header
// "*** <severity word> MESSAGE (fn: <function>)", then, when `format` is
// not null, the formatted text (cut to 1024 characters) wrapped with an
// indent of 4. Flushes standard output first.
VRX_INTERNAL void writemessage(const char* function, int severity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Formats one line (cut to 4096 characters), drops its last character (the
// line feed every format used here ends in) and delivers the rest.
VRX_INTERNAL void writemsgline(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Delivers `text` (NUL-terminated) as lines of at most console width -
// indent - 1 characters, each after `indent` blanks, broken at blanks and at
// line feeds.
VRX_INTERNAL void wrapmsgtext(int indent, const char* text);

// Console width used for wrapping: determined at the first use, then fixed.
VRX_INTERNAL int console_width();

// The reader's message catalogue: chooses text and severity for message
// `*type` with up to six parameters separated by "|" in text[0..length-1],
// of which the first `*count` are used. Types 8, 9 and 12 take one
// NUL-terminated statistics line instead (echo and timestamp lines).
VRX_INTERNAL void getlinmessage(const int32_t* type, const char* text, const int32_t* count,
                                int32_t length);

}  // namespace vrx::messages
