// Reading a whole deck as the solver does (file_open, then getlinecx_opts
// with the deck structure on until the reader reports the end) and keeping
// every delivered line with its type, keyword, lengths and position.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_reader.h"

namespace vrx_deck_test {

struct Delivered {
  std::string card;  // trailing blanks removed
  int64_t type;
  std::string keyword;  // trailing blanks removed
  int64_t length;       // significant length
  int64_t read_length;  // length as read (32 for a generated line)
  int64_t level;
  int64_t record;
  int64_t state;
};

inline std::string rtrim(const char* s, size_t n) {
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s, n);
}

// Reads the deck at `path` with `options` (0x80000000 is added by the
// options form) until the end or `limit` lines; the card is 81 bytes.
inline std::vector<Delivered> read_deck(const std::string& path, int64_t options = 0xFFF,
                                        int limit = 1000) {
  std::vector<Delivered> out;
  int64_t file = 0;
  if (file_open(0, path.c_str(), &file, nullptr) != 0) return out;
  for (int i = 0; i < limit; ++i) {
    char card[81];
    char keyword[17];
    int64_t length[2] = {-1, -1};
    int64_t state = 0, type = -1, position[2] = {-2, -2}, result = -1;
    int64_t r = getlinecx_opts(file, options, card, sizeof card, length, keyword,
                               sizeof keyword, &state, &type, position, &result);
    if (r != 0) break;
    out.push_back({rtrim(card, 80), type, rtrim(keyword, 16), length[0], length[1], position[0],
                   position[1], state});
  }
  getlin_close(file);
  file_close(file);
  return out;
}

// "card|type" for each line: compact expectations for tables of decks.
inline std::vector<std::string> cards_and_types(const std::vector<Delivered>& lines) {
  std::vector<std::string> r;
  for (const auto& l : lines) r.push_back(l.card + "|" + std::to_string(l.type));
  return r;
}

}  // namespace vrx_deck_test
