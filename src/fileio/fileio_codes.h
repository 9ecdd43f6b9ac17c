// Status values and error codes of the file-access layer, with the one text
// the layer forms itself (the other code texts come from the OS layer).
#pragma once

#include <cstdint>

#include "vrx_fileio.h"

namespace vrx::fileio {

// Open statuses; the matching code goes to the caller's code argument.
inline constexpr int64_t open_ok = 0;
inline constexpr int64_t open_failed = 1;         // code: the system's error
inline constexpr int64_t open_missing_or_nomem = 2;  // code 2 missing file, 14 no memory
inline constexpr int64_t open_empty_name = 3;     // code 13
inline constexpr int64_t open_bad_content = 4;    // code 13 (22 in the Fortran forms)
inline constexpr int64_t open_table_full = 5;     // code 64

// Codes the layer reports of its own (Windows system error numbering).
inline constexpr int64_t code_file_not_found = 2;
inline constexpr int64_t code_invalid_data = 13;
inline constexpr int64_t code_out_of_memory = 14;
inline constexpr int64_t code_bad_command = 22;   // code 13 as the Fortran forms report it
inline constexpr int64_t code_table_full = 64;
inline constexpr int64_t code_name_too_long = 206;  // name beyond 260 characters: refused
inline constexpr int64_t code_broken_pipe = 109;  // end of a pipe: the end of the file

// Query statuses (file_query, file_query_name).
inline constexpr int64_t query_ok = 0;
inline constexpr int64_t query_empty_name = 1;
inline constexpr int64_t query_not_found = 3;     // not an open file / no such name

// Text line statuses (public: callers such as the reader compare them).
inline constexpr int64_t read_ok = VRX_FILE_READ_LINE;
inline constexpr int64_t read_end_of_file = VRX_FILE_READ_END_OF_FILE;
inline constexpr int64_t read_error = VRX_FILE_READ_ERROR;  // count: the system's error code
inline constexpr int64_t read_not_text = VRX_FILE_READ_NOT_OPEN;
inline constexpr int64_t read_writing = VRX_FILE_READ_WRITING;
inline constexpr int64_t read_bad_length = VRX_FILE_READ_BAD_LENGTH;
inline constexpr int64_t write_ok = 0;
inline constexpr int64_t write_not_writable = 6;  // other values: a failed flush's code

// file_flush: a number that is not an open file (the status file_write and
// file_write_bin give one; also the OS code of an invalid handle).
inline constexpr int64_t flush_not_open = 6;

// Binary record read statuses (public) and the code of a length mismatch.
inline constexpr int64_t kBinOk = VRX_FILE_BIN_OK;
inline constexpr int64_t kBinEndOfFile = VRX_FILE_BIN_END_OF_FILE;       // delivered 0
inline constexpr int64_t kBinReadError = VRX_FILE_BIN_READ_ERROR;        // delivered: the code
inline constexpr int64_t kBinNotBinary = VRX_FILE_BIN_NOT_BINARY;        // delivered -1
inline constexpr int64_t kBinWriting = VRX_FILE_BIN_WRITING;             // delivered -1
inline constexpr int64_t kBinBadLookAhead = VRX_FILE_BIN_BAD_LOOK_AHEAD;
inline constexpr int64_t kBinLengthMismatch = VRX_FILE_BIN_LENGTH_MISMATCH;
inline constexpr int64_t kCodeLengthMismatch = VRX_FILE_BIN_MISMATCH_CODE;  // -111
// Binary record write: not writable, or the finished record's check failed.
inline constexpr int64_t kBinNotWritable = VRX_FILE_BIN_NOT_WRITABLE;

// file_set_pos statuses (besides those of finishing an open record).
inline constexpr int64_t kPosOk = 0;
inline constexpr int64_t kPosStdStream = 1;
inline constexpr int64_t kPosBadHow = 2;
inline constexpr int64_t kPosNotOpen = 3;
// An offset before the start of the file: refused, nothing moved (the
// system's own code for such a move, so file_errmsg has its text).
inline constexpr int64_t kPosNegative = 131;

// file_name statuses.
inline constexpr int64_t name_ok = 0;
inline constexpr int64_t name_not_open = 1;
inline constexpr int64_t name_out_of_range = 2;
inline constexpr int64_t name_none = 3;

// file_errmsg status for a number that is neither 0 nor an open file.
inline constexpr int64_t errmsg_not_open = 2;

// file_find results besides a found path's length.
inline constexpr int64_t find_nothing = 0;
inline constexpr int64_t find_bad_asterisk = -1;

// Text of a code that has none of its own (one %d: the code, signed).
inline constexpr const char unknown_code_format[] = "Unknown error code (value = %d decimal)";

}  // namespace vrx::fileio
