// Fixture of the INCLUDE tests: a real folder tree in a temporary folder,
// a deck read to its end through getlinecx_opts with the lines it delivered,
// and a reset of the reader between the cases of one test program.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/alloc.h"
#include "reader/reader.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace includes_test {

// Options of the reads: INCLUDE and RFINCLUDE/RFALTER, card formatting,
// keyword, type and position; no deck structure, so that the deck simply
// ends at its end.
inline constexpr int64_t kOptions = 0x1 | 0x2 | 0x8 | 0x10 | 0x40 | 0x80;
inline constexpr int64_t kEcho = 0x200;

struct Delivered {
  std::string card;     // trailing blanks removed
  std::string keyword;  // trailing blanks removed
  int64_t type;
  int64_t level;   // position word 1
  int64_t record;  // position word 2
  int64_t length2; // length word 2
};

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Collapses every run of blanks and line feeds to one blank.
inline std::string words(const std::string& s) {
  std::string r;
  for (char c : s) {
    bool space = c == ' ' || c == '\n';
    if (space && (r.empty() || r.back() == ' ')) continue;
    r += space ? ' ' : c;
  }
  return r;
}

// Removes every blank and line feed.
inline std::string squeeze(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != ' ' && c != '\n') r += c;
  return r;
}

// Closes what the reader holds (include files, the deck), frees the block
// of include records and makes the next read start a new deck.
inline void reset_reader() {
  using namespace vrx::reader;
  if (reader.initialised >= 0) {
    for (int64_t level = reader.include_level; level >= 1; --level)
      file_close(reader.include_stack[level]->file_number);
    file_close(reader.deck.file_number);
  }
  if (reader.include_stack[1]) vrx::os::rt_free(reader.include_stack[1]);
  for (int level = 1; level <= kMaxIncludeLevel; ++level) reader.include_stack[level] = nullptr;
  reader.initialised = -1;
  reader.include_level = -1;
}

// Reads the deck at `path` to its end (at most `limit` lines) with
// `options`; standard output goes to *out when given.
inline std::vector<Delivered> read_deck(const std::string& path, int64_t options,
                                        std::string* out = nullptr, size_t limit = 2000) {
  reset_reader();
  std::vector<Delivered> lines;
  int64_t deck = 0;
  if (file_open(0, path.c_str(), &deck, nullptr) != 0) return lines;
  vrx_test::CaptureStdout capture;
  for (size_t i = 0; i < limit; ++i) {
    char card[81];
    char keyword[17];
    int64_t length[2] = {-1, -1}, state = 0, type = -1, position[2] = {-1, -1};
    if (getlinecx_opts(deck, options, card, 81, length, keyword, 17, &state, &type, position,
                       nullptr) != 0)
      break;
    lines.push_back({trim(std::string(card, 80)), trim(std::string(keyword, 16)), type,
                     position[0], position[1], length[1]});
  }
  std::string text = capture.text();
  if (out) *out = text;
  return lines;
}

// The cards of the delivered lines.
inline std::vector<std::string> cards(const std::vector<Delivered>& lines) {
  std::vector<std::string> r;
  for (const auto& l : lines) r.push_back(l.card);
  return r;
}

// Makes `dir` the current folder for as long as the guard lives.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) saved_ = buf;
    if (chdir(dir.c_str()) != 0) saved_.clear();
  }
  ~InFolder() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
    }
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string saved_;
};

}  // namespace includes_test
