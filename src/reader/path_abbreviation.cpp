// Path abbreviation for file names in the reader's comment lines and message
// parameters: "..." replaces middle directories so the name fits a width.
#include <cstring>

#include "reader/reader.h"

namespace vrx::reader {

namespace {

// Appends text[0..n-1] to out at *used, never past out_size - 1.
void put(char* out, size_t out_size, size_t* used, const char* text, size_t n) {
  if (*used + 1 >= out_size) return;
  size_t room = out_size - 1 - *used;
  if (n > room) n = room;
  std::memcpy(out + *used, text, n);
  *used += n;
}

}  // namespace

int64_t abbreviate_path(const char* name, int64_t length, int64_t width, char* out,
                        size_t out_size) {
  if (!out || out_size == 0) return 0;
  size_t used = 0;
  if (!name || length < 0) length = 0;
  int64_t n = length;
  while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t')) --n;
  if (n <= width) {
    put(out, out_size, &used, name, static_cast<size_t>(n));
    out[used] = '\0';
    return static_cast<int64_t>(used);
  }
  // Separator positions s[1..k]; s[0] = 0.
  // (Names are at most 260 characters; further separators are not used.)
  int64_t s[kLineSize + 1];
  int64_t k = 0;
  s[0] = 0;
  for (int64_t i = 0; i < n && k < kLineSize; ++i)
    if (name[i] == '/' || name[i] == '\\') s[++k] = i;
  // "..." and the last part (with its separator) must fit together;
  // otherwise only the end of the last part is kept. (Comparing the last
  // part alone with the width would let the result run up to three
  // characters past it, cutting what follows the name in a card.)
  if (k == 0 || n - s[k] + 3 > width) {
    put(out, out_size, &used, "...", 3);
    int64_t keep = width - 3;
    if (keep >= 1) put(out, out_size, &used, name + n - keep, static_cast<size_t>(keep));
    out[used] = '\0';
    return static_cast<int64_t>(used);
  }
  int64_t p = 0, q = k;
  while (p < q) {
    bool advanced = false;
    if (n + s[p + 1] - s[q] + 4 <= width) {
      ++p;
      advanced = true;
    }
    if (q - 1 > p && n + s[p] - s[q - 1] + 4 <= width)
      --q;
    else if (!advanced)
      break;
  }
  put(out, out_size, &used, name, static_cast<size_t>(s[p]));
  put(out, out_size, &used, "...", 3);
  put(out, out_size, &used, name + s[q], static_cast<size_t>(n - s[q]));
  out[used] = '\0';
  return static_cast<int64_t>(used);
}

}  // namespace vrx::reader
