// The name of an INCLUDE, RFINCLUDE or RFALTER file made ready for the
// search (apostrophes, logical name, default extension, subdirectory
// request), and the search for it along the reader's directory lists.
#pragma once

#include <cstdint>

#include "reader/reader.h"

namespace vrx::reader {

inline constexpr int kIncludeNameSize = 260;  // characters of a file name

// A gathered name made ready for the search. Both candidates are
// NUL-terminated and at most 260 characters long.
struct IncludeName {
  // The name without an added extension: apostrophes removed, a leading
  // logical name replaced by its value (then lower-cased).
  char name[kIncludeNameSize + 1];
  int64_t length;
  // The name with the default extension appended, or the name itself when
  // it already ends in the extension (or the extension does not fit).
  char extended[kIncludeNameSize + 1];
  int64_t extended_length;
  bool extension_added;  // two candidates: extended first, then name
  bool directory_part;   // second character ":" or a "/" or "\" anywhere
  int64_t star;          // index of the first "*" (a subdirectory request), or -1
  // Column (from 1, in the extended name) of a badly placed "*"; 0 when the
  // request is well formed or there is none.
  int64_t syntax_column;
};

// Prepares gathered[0..length-1] (length at most 260). Reads VRX_JIDTYPE and
// the environment variable a logical name names.
VRX_INTERNAL void prepare_include_name(const char* gathered, int64_t length, IncludeName& out);

// Searches the candidates in turn for a statement of file kind `kind`
// (1 INCLUDE, 2 RFINCLUDE, 3 RFALTER) made in a file whose search path is
// `search_path` (may be null or empty). The first hit wins: its full name
// goes NUL-terminated into found[0..260] and its length is returned; 0 when
// nothing was found.
VRX_INTERNAL int64_t search_include_file(const IncludeName& name, int64_t kind,
                                         const char* search_path, char* found);

// When search_include_file found nothing: the same search for a name that
// exists but is no regular file (a pipe, socket or device, which the
// search passes over), so that the statement is refused for what it names
// rather than reported missing. Same results; subdirectory requests are
// not walked again (0).
VRX_INTERNAL int64_t search_unusable_include_file(const IncludeName& name, int64_t kind,
                                                  const char* search_path, char* found);

}  // namespace vrx::reader
