// Replacement directives in a deck read through the reader: a directive
// that cannot be carried out for lack of memory is a fatal message (the
// reader error code is set), not only a comment line, since the statements
// that refer to its variable no longer read as the deck says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/alloc.h"
#include "reader/reader.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

using namespace vrx::reader;

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// `s` with every run of blanks and line feeds made one blank.
std::string words(const std::string& s) {
  std::string r;
  for (char c : s) {
    bool space = c == ' ' || c == '\n';
    if (space && !r.empty() && r.back() == ' ') continue;
    r += space ? ' ' : c;
  }
  return r;
}

// One reader call on `deck`; the card, or "<end>".
std::string next_card(int64_t deck) {
  char card[81];
  int64_t length[2] = {0, 0}, state = 0, type = 0, position[2] = {0, 0};
  if (getlinecx_opts(deck, 0x1 | 0x8, card, 81, length, nullptr, 0, &state, &type, position,
                     nullptr) != 0)
    return "<end>";
  return trim(std::string(card, 80));
}

// Every allocation the directive makes fails in turn: the directive's line
// comes back as a comment, a SYSTEM FATAL message names the directive, its
// file and line, and the error code is -208; the deck reads on.
TEST(DirectiveWithoutMemory, IsAFatalMessage) {
  vrx_test::TempDir dir;
  const std::string path = dir.write("deck.dat", "FIRST\n%SETREPSYM MAT=STEEL\nX=%MAT%\n");
  // The allocations of the directive, counted on a run without failure.
  long allocations = 0;
  {
    int64_t deck = 0;
    ASSERT_EQ(file_open(0, path.c_str(), &deck, nullptr), 0);
    ASSERT_EQ(next_card(deck), "FIRST");
    long before = vrx::os::allocation_count();
    ASSERT_EQ(next_card(deck), "X=STEEL");
    allocations = vrx::os::allocation_count() - before;
    getlin_close(deck);
    file_close(deck);
  }
  ASSERT_GT(allocations, 0);
  for (long n = 1; n <= allocations; ++n) {
    VRXresetGetlinErrorCode();
    int64_t deck = 0;
    ASSERT_EQ(file_open(0, path.c_str(), &deck, nullptr), 0);
    ASSERT_EQ(next_card(deck), "FIRST");
    vrx_test::CaptureStdout out;
    vrx::os::inject_allocation_failure(n);
    std::string card = next_card(deck);
    vrx::os::inject_allocation_failure(0);
    std::string text = out.text();
    EXPECT_EQ(card, "%SETREPSYM MAT=STEEL $ ** Processing error ** error code = 3") << n;
    // Compared with every run of blanks and line feeds as one blank: the
    // wrapping depends on the name of the temporary folder.
    const std::string message =
        " *** SYSTEM FATAL MESSAGE (fn: GETLIN) Not enough memory to carry out the %SETREPSYM "
        "directive. The directive is in file '" + path + "' at statement number 2. Statements "
        "that refer to the variable it sets will not read as the deck intends. ";
    EXPECT_EQ(words(text), message) << n;
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    EXPECT_EQ(code, -208) << n;
    EXPECT_EQ(next_card(deck), "X=%MAT%") << n;
    getlin_close(deck);
    file_close(deck);
  }
}

}  // namespace
