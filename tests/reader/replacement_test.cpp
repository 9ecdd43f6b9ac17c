// Symbolic replacement as a caller meets it: variables and widths defined
// before the deck, directives in the deck consumed or turned into comment
// lines, references substituted in the delivered lines, and the entry points
// refused once reading has started.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_reader.h"

namespace {

// INCLUDE (which names the deck), keyword, type, comments; the card copied
// as read, no deck sections.
constexpr int64_t kOptions = 0x1 | 0x10 | 0x40 | 0x100;

struct Line {
  int64_t result;
  std::string card;  // trailing blanks dropped
  int64_t length;
  std::string keyword;
  int64_t type;
};

Line read_line(int64_t file, int64_t card_size = 81) {
  std::vector<char> card(static_cast<size_t>(card_size), '#');
  char keyword[17];
  int64_t length[2] = {-1, -1}, type = -1, position[2];
  int64_t r = getlinecx_opts(file, kOptions, card.data(), card_size, length, keyword,
                             sizeof keyword, nullptr, &type, position, nullptr);
  size_t n = card_size > 80 ? static_cast<size_t>(card_size - 1) : static_cast<size_t>(card_size);
  std::string c(card.data(), n);
  c.erase(c.find_last_not_of(' ') + 1);
  std::string k(keyword);
  k.erase(k.find_last_not_of(' ') + 1);
  return {r, c, length[0], k, type};
}

int64_t open_deck(const vrx_test::TempDir& dir, const std::string& content) {
  int64_t file = 0;
  EXPECT_EQ(file_open(0, dir.write("deck.dat", content).c_str(), &file, nullptr), 0);
  return file;
}

// A reference is found wherever it stands in the line: at the start, on
// either side of every sixteenth column and at the very end of long lines.
TEST(Replacement, ReferenceAtEveryColumn) {
  ASSERT_EQ(getlin_repsym("A=Y"), 0);
  const size_t columns[] = {0, 1, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31, 32, 33, 61, 76};
  std::string deck;
  for (size_t c : columns) deck += "Q" + std::string(c, '.') + "%A%\n";
  vrx_test::TempDir dir;
  int64_t file = open_deck(dir, deck);
  for (size_t c : columns) {
    Line l = read_line(file);
    EXPECT_EQ(l.card, "Q" + std::string(c, '.') + "Y") << c;
  }
  getlin_close(file);
  file_close(file);
}

TEST(Replacement, DirectivesAndReferencesInADeck) {
  EXPECT_EQ(getlin_repinfo(9), 1);
  int64_t result = -1;
  EXPECT_EQ(GETLINREPSYM("r=api   ", &result, 8), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(getlin_repsym("R=later"), 0);  // replaces API
  EXPECT_EQ(getlin_repwidth(",wide"), 0);

  vrx_test::TempDir dir;
  int64_t deck = open_deck(dir,
                           "%SETREPSYM alpha=beta\n"
                           "X=%ALPHA%,%R%\n"
                           "%setrepsym ALPHA='beta gamma'\n"
                           "Y=%alpha%\n"
                           "%SETREPSYM A = 1\n"
                           "%UNDEFREPSYM Q\n"
                           "%undefrepsym Q\n"
                           "%SETREPSYM\n"
                           "%SETREPWIDTH -12 $ left, twelve\n"
                           "Z=%ALPHA%|%B:(x y)%|\n"
                           "%SETREPSYM\tB=2\n"
                           "%UNSETREPWIDTH\n"
                           "W=%B%|%C,3:7%|\n"
                           "%FOO bar\n"
                           "%SETREPSYMS A=1\n");
  const std::vector<Line> expected = {
      {0, "X=BETA,LATER", 12, "X", 2},
      {0, "Y=beta gamma", 12, "Y", 2},
      {0, "%SETREPSYM A = 1 $ ** Syntax error at character 13", 0, "$", 1},
      {0, "%UNDEFREPSYM Q $ ** Processing error ** error code = 2", 0, "$", 1},
      {0, "%SETREPSYM $ ** Processing error ** error code = 1", 0, "$", 1},
      {0, "Z=beta gamma  |x y         |", 28, "Z", 2},
      {0, "W=2|  7|", 8, "W", 2},
      {0, "%FOO bar", 8, "%", 2},
      {0, "%SETREPSYMS A=1", 15, "%", 2},
      {1, "", 0, "", 0},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    Line got = read_line(deck);
    const Line& want = expected[i];
    EXPECT_EQ(got.result, want.result) << i;
    EXPECT_EQ(got.card, want.card) << i;
    EXPECT_EQ(got.length, want.length) << i;
    EXPECT_EQ(got.keyword, want.keyword) << i;
    EXPECT_EQ(got.type, want.type) << i;
    if (i == 0) {
      // Reading has started: the caller's definitions are refused.
      EXPECT_EQ(getlin_repinfo(2), 2);
      EXPECT_EQ(getlin_repsym("B=1"), 2);
      EXPECT_EQ(getlin_repwidth("8"), 2);
      EXPECT_EQ(GETLINREPSYM("B=1", &result, 3), 2);
      EXPECT_EQ(result, 2);
      const int64_t widths[6] = {-1, 0, 0, -1, 0, 0};
      EXPECT_EQ(setrepwidthdata(widths), 0);
    }
  }
}

// A directive line in error is cut so that the note fits the card; when not
// even one character would remain, the directive word stays.
TEST(Replacement, DirectiveErrorLineCutToTheCard) {
  vrx_test::TempDir dir;
  int64_t deck = open_deck(dir,
                           "%SETREPSYM A=1 garbage garbage garbage\n"
                           "%SETREPSYM A=1 garbage garbage garbage\n"
                           "%DEFREPWIDTH bulkk\n"
                           "%SETREPSYM A=1 x  \t \n"
                           "%UNSETREPWIDTH x   \n");
  EXPECT_EQ(read_line(deck, 41).card, "%SETREP $ ** Syntax error at character 16");
  EXPECT_EQ(read_line(deck, 20).card, "%SETREPSYM  $ ** Syn");
  EXPECT_EQ(read_line(deck).card, "%DEFREPWIDTH bulkk $ ** Syntax error at character 14");
  // Blanks and tabs at the end of the line are part of it.
  EXPECT_EQ(read_line(deck).card, "%SETREPSYM A=1 x  \t  $ ** Syntax error at character 16");
  EXPECT_EQ(read_line(deck, 53).card, "%UNSETREPWIDTH x    $ ** Syntax error at character 16");
}

// Bad input in directives and references never harms the reader: long
// names and values, unterminated delimiters, NUL bytes, a "%" at the end.
TEST(Replacement, BadInputIsDeliveredNotFatal) {
  std::string content = "%SETREPSYM L='" + std::string(240, 'x') + "'\n";
  content += "%SETREPSYM " + std::string(33, 'N') + "=1\n";
  content += "%SETREPSYM V='" + std::string(260, 'v') + "\n";
  content += std::string("%SETREPSYM Z='a\0b'\n", 19);
  content += "%L%%L%%L% tail\n";
  content += "end %\n";
  content += std::string(250, 'p') + "%L%\n";
  vrx_test::TempDir dir;
  int64_t deck = open_deck(dir, content);
  struct Case {
    const char* name;
    std::string card;  // the whole card, or its end only
    bool whole;
  };
  const Case errors[] = {
      {"33-character name",
       "%SETREPSYM " + std::string(33, 'N') + "=1 $ ** Syntax error at character 44", true},
      {"value beyond the 260 characters read", " $ ** Syntax error at character 261", false},
      {"NUL in a value",
       std::string("%SETREPSYM Z='a\0b' $ ** Syntax error at character 16", 52), true},
  };
  for (const auto& e : errors) {
    Line got = read_line(deck);
    EXPECT_EQ(got.type, 1) << e.name;
    EXPECT_EQ(got.keyword, "$") << e.name;
    if (e.whole) {
      EXPECT_EQ(got.card, e.card) << e.name;
    } else {
      ASSERT_GE(got.card.size(), e.card.size()) << e.name;
      EXPECT_EQ(got.card.substr(got.card.size() - e.card.size()), e.card) << e.name;
    }
  }
  // Only the first reference fits the line; the others stay as written.
  Line d = read_line(deck);
  EXPECT_EQ(d.card, std::string(80, 'x'));
  EXPECT_EQ(d.length, 80);
  EXPECT_EQ(read_line(deck).card, "end %");
  EXPECT_EQ(read_line(deck).card, std::string(80, 'p'));
  EXPECT_EQ(read_line(deck).result, 1);
}

}  // namespace
