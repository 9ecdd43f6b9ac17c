// Card formatting: whole cards, significant lengths and the open-quote flag
// for tabs, normalisation, comment parts, column limits and cut lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reader/reader.h"

namespace {

using namespace vrx::reader;

// One table row: the raw line, the card width, the mode and type passed through, the quote flag
// going in, and the expected card, significant length and quote flag coming out.
struct CardCase {
  const char* name;
  std::string line;
  int64_t card_length;
  // In these rows mode 0 keeps the case of quoted text and of a quote carried in. Mode 1
  // upper-cases quoted text too and leaves the flag as given, so "x='abc" in mode 1 still ends
  // with flag 0.
  int mode;
  // Type picks the column limit. Rows with 4 stop the significant length at 72 and copy columns
  // 73-80 as read. Rows with 9 upper-case and count all 80 columns.
  int64_t type;
  int64_t quote_in;
  std::string card;  // blank-padded to card_length by the test
  // Counts up to the last column before any "$" comment part, with trailing blanks dropped. "disp
  // = all $ Comment" gives 10, and a comment-only line gives 0.
  int64_t significant;
  int64_t quote_out;
};

// Only ever lengthens here, since no expected card is longer than card_length; the added columns
// are blanks, which format_card must write itself.
std::string pad(std::string s, int64_t n) {
  s.resize(static_cast<size_t>(n), ' ');
  return s;
}

TEST(CardFormat, WholeCards) {
  // The class table is built before the first format_card call in each formatting test.
  build_char_class_table();
  // a70 + "bcdefghijk" is exactly 80 characters, so "bc" falls in columns 71-72 and "defghijk" in
  // 73-80. Tabs move to columns 9, 17, …, 73, so a tab after a70 puts "Zz" past the 72-column
  // limit and the significant length stays 70.
  const std::string a70(70, 'a'), A70(70, 'A');
  const std::string x100(100, 'x'), X80(80, 'X');
  // "two tabs" puts A, B and C in columns 1, 9 and 17, so its significant length is 17. On a
  // 5-column card "ab\tc" would put c in column 9 and keeps only "AB". Bytes outside the deck
  // alphabet, including '{', '~' and '`', come out as '|'.
  const CardCase cases[] = {
      {"tab stop after GRID", "GRID\t1", 80, 1, 9, 0, "GRID    1", 9, 0},
      {"tab in column 1", "\tx", 80, 1, 9, 0, "        X", 9, 0},
      {"two tabs", "a\tb\tc", 80, 1, 9, 0, "A       B       C", 17, 0},
      {"comment part kept as read", "disp = all $ Comment", 80, 1, 7, 0,
       "DISP = ALL $ Comment", 10, 0},
      {"comment line", "$ Keep THIS", 80, 1, 7, 0, "$ Keep THIS", 0, 0},
      {"columns 73-80 before bulk data", a70 + "bcdefghijk", 80, 1, 4, 0,
       A70 + "BC" + "defghijk", 72, 0},
      {"columns 73-80 in bulk data", a70 + "bcdefghijk", 80, 1, 9, 0, A70 + "BCDEFGHIJK", 80, 0},
      {"tab reaching column 73", a70 + "\tZz", 80, 1, 4, 0, A70 + "  Zz", 70, 0},
      {"line longer than the card", x100, 80, 1, 9, 0, X80, 80, 0},
      {"card of 10 columns", "abcdefghijklmnop", 10, 1, 4, 0, "ABCDEFGHIJ", 10, 0},
      {"tab beyond a short card", "ab\tc", 5, 1, 4, 0, "AB", 2, 0},
      {"keep case inside quotes", "assign f='Abc.Dat'", 80, 0, 2, 0, "ASSIGN F='Abc.Dat'", 18, 0},
      {"keep case: line ends inside a quote", "assign f='Abc", 80, 0, 2, 0, "ASSIGN F='Abc", 13, 1},
      {"keep case: quote carried in", "Def' x", 80, 0, 2, 1, "Def' X", 6, 0},
      {"keep case: empty line keeps the flag", "   ", 80, 0, 2, 1, "", 0, 1},
      {"upper case all: inside quotes too", "x='a$b'", 80, 1, 7, 0, "X='A$B'", 7, 0},
      {"upper case all: flag left as given", "x='abc", 80, 1, 7, 0, "X='ABC", 6, 0},
      {"dollar inside quote in keep case", "a='x$y' $ c", 80, 0, 2, 0, "A='x$y' $ c", 7, 0},
      {"other bytes become the bar", "a\x01\xff{}~|`b", 80, 1, 9, 0, "A|||||||B", 9, 0},
      {"listed punctuation stays", "\"#&;:<>?@![]^%\\", 80, 1, 9, 0, "\"#&;:<>?@![]^%\\", 15, 0},
      {"trailing comment after blanks only", "   $", 80, 1, 7, 0, "   $", 0, 0},
      {"empty line", "", 80, 1, 7, 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    // Pre-filled with '#' so any column format_card leaves unwritten differs from the blank-padded
    // expectation.
    std::string card(static_cast<size_t>(c.card_length), '#');
    // Significant starts at -1 so a call that never stores it fails the check; the quote flag
    // starts as the row's carried-in value and is updated in place.
    int64_t significant = -1, quote = c.quote_in;
    format_card(c.line.data(), static_cast<int64_t>(c.line.size()), card.data(), c.card_length,
                &significant, c.mode, &quote, c.type);
    EXPECT_EQ(card, pad(c.card, c.card_length)) << c.name;
    EXPECT_EQ(significant, c.significant) << c.name;
    EXPECT_EQ(quote, c.quote_out) << c.name;
  }
}

TEST(CardFormat, CardsOfSizeZeroAndOne) {
  build_char_class_table();
  // Four guard bytes: only the first card_length of them may change, so the trailing '#' show
  // nothing is written past the card.
  char guard[4] = {'#', '#', '#', '#'};
  int64_t significant = -1, quote = 0;
  format_card("abc", 3, guard, 0, &significant, 1, &quote, 0);
  EXPECT_EQ(std::string(guard, 4), "####");
  EXPECT_EQ(significant, 0);
  // With one column, a leading tab writes a single blank and no character reaches the card, so
  // significant stays 0.
  format_card("\tabc", 4, guard, 1, &significant, 1, &quote, 0);
  EXPECT_EQ(std::string(guard, 4), " ###");
  EXPECT_EQ(significant, 0);
  format_card("abc", 3, guard, 1, &significant, 1, &quote, 0);
  EXPECT_EQ(std::string(guard, 4), "A###");
  EXPECT_EQ(significant, 1);
}

// The block-at-a-time path must give the character-by-character result for
// every line: random lines, mostly plain deck text with now and then a tab,
// quote, "$", lower-case letter or byte outside the deck alphabet, over card
// widths around the 72/80 limits, both modes, both quote states, types
// before and in the bulk data.
TEST(CardFormat, BlockPathMatchesBytePath) {
  build_char_class_table();
  // A fixed seed makes every round repeat exactly, so a failure reported by round number can be
  // rerun.
  std::mt19937 rng(20261213);
  const std::string plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.+-*/=()";
  const std::string rare = "\t'$abcxyz\x01\x7f\xe9`{|}~\"#;:<>?@![]^%\\_";
  // Widths sit on both sides of the tab stops at 8 and of the 72 and 80 column limits, plus 1 and
  // cards far wider than 80.
  const int64_t widths[] = {1, 7, 8, 9, 16, 71, 72, 73, 79, 80, 81, 100, 260};
  for (int round = 0; round < 20000; ++round) {
    std::string line(rng() % 300, ' ');
    // Every fourth round uses plain text only; the others draw a rare character with a chance of 0
    // to 59 in 1000 per position.
    const unsigned rare_per_mille = (round % 4 == 0) ? 0 : rng() % 60;
    for (char& c : line)
      c = (rng() % 1000 < rare_per_mille) ? rare[rng() % rare.size()] : plain[rng() % plain.size()];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const int64_t width = widths[rng() % std::size(widths)];
    const int mode = static_cast<int>(rng() % 2);
    const int64_t type = (rng() % 2) ? 7 : 9;
    const int64_t quote_in = rng() % 2;

    // Both outputs start as '#', so a column written by one path and not the other shows as a
    // difference.
    std::string fast(width, '#'), slow(width, '#');
    int64_t fast_sig = -1, slow_sig = -1, fast_quote = quote_in, slow_quote = quote_in;
    format_card(line.data(), static_cast<int64_t>(line.size()), fast.data(), width, &fast_sig,
                mode, &fast_quote, type);
    format_card_bytewise(line.data(), static_cast<int64_t>(line.size()), slow.data(), width,
                         &slow_sig, mode, &slow_quote, type);
    // ASSERT stops at the first mismatching round and prints its line and width.
    ASSERT_EQ(fast, slow) << "round " << round << " line '" << line << "' width " << width;
    ASSERT_EQ(fast_sig, slow_sig) << "round " << round << " line '" << line << "'";
    ASSERT_EQ(fast_quote, slow_quote) << "round " << round << " line '" << line << "'";
  }
}

TEST(PathAbbreviation, Widths) {
  struct Case {
    const char* name;
    int64_t width;
    const char* expected;
  };
  // The width counts the whole result. "C:/a/bb/ccc/dddd/file.dat" (25 characters) fits at 25
  // unchanged, but at 20 keeps "C:", "..." and "/dddd/file.dat", 19 characters. Trailing blanks
  // and tabs are ignored, width 3 leaves only "...", and an empty name gives an empty result.
  const Case cases[] = {
      {"C:/a/bb/ccc/dddd/file.dat", 20, "C:.../dddd/file.dat"},
      {"C:/a/bb/ccc/dddd/file.dat", 25, "C:/a/bb/ccc/dddd/file.dat"},
      {"C:/a/bb/ccc/dddd/file.dat   \t", 25, "C:/a/bb/ccc/dddd/file.dat"},
      {"/very/long/directory/name/x.dat", 12, ".../x.dat"},
      {"averyveryverylongname.dat", 10, "...ame.dat"},
      {"/a/averyveryverylongname.dat", 4, "...t"},
      {"/a/averyveryverylongname.dat", 3, "..."},
      {"/abc/def/ghi/jkl/mno/pqr/stu.dat", 24, "/abc.../mno/pqr/stu.dat"},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    char out[300];
    // The return value is the length of the text written, checked against the expected string's
    // length.
    int64_t n = abbreviate_path(c.name, static_cast<int64_t>(std::string(c.name).size()), c.width,
                                out, sizeof out);
    EXPECT_EQ(std::string(out), c.expected) << c.name << " width " << c.width;
    EXPECT_EQ(n, static_cast<int64_t>(std::string(c.expected).size())) << c.name;
  }
  // A 6-byte buffer caps the output below the width: the name fits width 200, yet only its first 5
  // characters and the terminator are stored.
  char small[6];
  abbreviate_path("/abc/def/ghi.dat", 16, 200, small, sizeof small);
  EXPECT_EQ(std::string(small), "/abc/");
}

}  // namespace
