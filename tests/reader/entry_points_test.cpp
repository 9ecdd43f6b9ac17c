// The reading entry points as a caller uses them: a file other than the deck
// read line by line, C and Fortran conventions for card and keyword, the end
// of a file, unopened numbers, deck adoption and the current file name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

// Opens through file_open with 0 as the first argument; a failure is recorded by EXPECT without
// stopping the test, and the number returned is whatever file_open left in code.
int64_t open_text(const std::string& path) {
  int64_t code = 0;
  EXPECT_EQ(file_open(0, path.c_str(), &code, nullptr), 0) << path;
  return code;
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// One line of the test file and what getlinec should give for it. The rows are read in order from
// one file, so each row's state_after is the state the next row is read with.
struct LineCase {
  const char* name;
  std::string line;     // as written in the file
  int64_t result;
  std::string card;     // blank-padded to 80 by the test
  int64_t length;
  std::string keyword;  // blank-padded to 8 by the test
  // As the rows show it: 0 after a complete line, 5 after a trailing comma, and 2 after a
  // keep-case statement left inside an open quote.
  int64_t state_after;
};

// One file read with getlinec (card of 80, keyword of 9 with its NUL), the
// caller carrying the continuation state from line to line.
TEST(ReadOtherFile, LineByLineWithGetlinec) {
  const std::string a70(70, 'a'), A70(70, 'A'), x300(300, 'x');
  // Order matters. "continuation line" follows the trailing comma and so gets no keyword, and
  // "quote closed on the next line" follows the open quote and keeps "Def'" in its case. The
  // 300-character line keeps 72 upper-cased columns and 8 as read, with significant length 72.
  const std::vector<LineCase> cases = {
      {"lower case and comment part", "disp = all $ Comment", 0, "DISP = ALL $ Comment", 10,
       "DISP", 0},
      {"tab stop", "GRID\t1", 0, "GRID    1", 9, "GRID", 0},
      {"blank line", "   \t ", 0, "", 0, "", 0},
      {"empty line", "", 0, "", 0, "", 0},
      {"comment line", "$ a Comment", 0, "$ a Comment", 0, "$", 0},
      {"indented comment line", "   $ Note", 0, "   $ Note", 0, "$", 0},
      {"ASSIGN keeps case in quotes", "assign f='Mixed.Case'", 0, "ASSIGN F='Mixed.Case'", 21,
       "ASSIGN", 0},
      {"CONNECT abbreviation keeps case", "conn x='Ab'", 0, "CONN X='Ab'", 11, "CONN", 0},
      {"other statements upper-case all", "title='Mixed'", 0, "TITLE='MIXED'", 13, "TITLE", 0},
      {"trailing comma continues", "param,a,", 0, "PARAM,A,", 8, "PARAM", 5},
      {"continuation line: no keyword", "b", 0, "B", 1, "", 0},
      {"keep case open quote", "assign f='abc", 0, "ASSIGN F='abc", 13, "ASSIGN", 2},
      {"quote closed on the next line", "Def' x", 0, "Def' X", 6, "", 0},
      {"columns 73-80 not significant", a70 + "bcdefghijk", 0, A70 + "BCdefghijk", 72, "AAAAAAAA",
       0},
      {"line longer than 260", x300, 0, std::string(72, 'X') + std::string(8, 'x'), 72,
       "XXXXXXXX", 0},
      {"control bytes and bytes above 127", "k\x01z\xe9{~}", 0, "K|Z||||", 7, "K", 0},
      {"keyword of one character", "= 5", 0, "= 5", 3, "=", 0},
      {"long keyword cut to the buffer", "subtitle_and_more=x", 0, "SUBTITLE_AND_MORE=X", 19,
       "SUBTITLE", 0},
  };
  vrx_test::TempDir dir;
  std::string content;
  for (const auto& c : cases) content += c.line + "\n";
  int64_t file = open_text(dir.write("other.dat", content));

  // One state variable serves the whole file, so each call sees the continuation left by the line
  // before.
  int64_t state = 0;
  for (const auto& c : cases) {
    char card[80];
    char keyword[9];
    // Both buffers are pre-filled with '#' so any byte getlinec leaves unwritten fails the
    // comparison.
    std::memset(card, '#', sizeof card);
    std::memset(keyword, '#', sizeof keyword);
    int64_t length = -1, type = -1, result = -1;
    // The return value and the value stored through result are expected to agree.
    int64_t r = getlinec(file, card, 80, &length, keyword, 9, &state, &type, &result);
    EXPECT_EQ(r, c.result) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(std::string(card, 80), pad(c.card, 80)) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    // A 9-byte keyword buffer holds 8 blank-padded characters and a NUL in its last byte; longer
    // keywords such as "SUBTITLE_AND_MORE" are cut to "SUBTITLE".
    EXPECT_EQ(std::string(keyword, 8), pad(c.keyword, 8)) << c.name;
    EXPECT_EQ(keyword[8], '\0') << c.name;
    EXPECT_EQ(type, 0) << c.name;  // lines of other files have type 0
    EXPECT_EQ(state, c.state_after) << c.name;
  }

  // The end: result 1, a blank card, state 8; every further call with that
  // state returns 1 at once.
  for (int i = 0; i < 2; ++i) {
    // After the last line, each call (the first, and the repeat that starts with state 8) returns
    // 1 with an all-blank card and length 0.
    char card[80];
    std::memset(card, '#', sizeof card);
    int64_t length = -1, type = -1;
    EXPECT_EQ(getlinec(file, card, 80, &length, nullptr, 0, &state, &type, nullptr), 1);
    EXPECT_EQ(std::string(card, 80), std::string(80, ' '));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(state, 8);
  }
  file_close(file);
}

TEST(ReadOtherFile, CardAndKeywordSizes) {
  struct Case {
    int64_t card_size;
    int64_t keyword_size;
    std::string card;     // the whole card buffer after the call
    std::string keyword;  // the whole keyword buffer after the call
    int64_t length;
  };
  // 11 + 69 + 4 = 84 characters, so on an 80-column card the first 72 are upper-cased and counted,
  // and columns 73-80 hold eight 'q' as read.
  const std::string line = "subtitle = " + std::string(69, 'q') + "tail";  // 84 characters
  const std::string upper = "SUBTITLE = " + std::string(61, 'Q');           // columns 1-72
  // An 81-byte card gets 80 columns and a NUL, while an 80-byte card gets none. A keyword of 8
  // gets 7 characters and a NUL. A 100-byte card upper-cases and counts all 84 characters,
  // blank-fills and ends in NUL. Size 0 leaves a buffer untouched, and a card of 0 gives length 0.
  const std::vector<Case> cases = {
      {81, 8, upper + std::string(8, 'q') + '\0', std::string("SUBTITL") + '\0', 72},
      {80, 9, upper + std::string(8, 'q'), std::string("SUBTITLE") + '\0', 72},
      {100, 1, "SUBTITLE = " + std::string(69, 'Q') + "TAIL" + std::string(15, ' ') + '\0',
       std::string(1, '\0'), 84},
      {1, 0, "S", "", 1},
      {0, 2, "", std::string("S") + '\0', 0},
  };
  vrx_test::TempDir dir;
  std::string content;
  for (size_t i = 0; i < std::size(cases); ++i) content += line + "\n";
  int64_t file = open_text(dir.write("sizes.dat", content));
  for (const auto& c : cases) {
    // Four extra '#' bytes past each stated size must survive, so any write beyond that size shows
    // in the comparison.
    std::vector<char> card(static_cast<size_t>(c.card_size) + 4, '#');
    std::vector<char> keyword(static_cast<size_t>(c.keyword_size) + 4, '#');
    // State is reset to 0 on each call, so each identical line is read as a fresh statement.
    int64_t length = -1, state = 0;
    EXPECT_EQ(getlinec(file, card.data(), c.card_size, &length, keyword.data(), c.keyword_size,
                       &state, nullptr, nullptr),
              0);
    std::string tail(4, '#');
    EXPECT_EQ(std::string(card.data(), card.size()), c.card + tail) << c.card_size;
    EXPECT_EQ(std::string(keyword.data(), keyword.size()), c.keyword + tail) << c.keyword_size;
    EXPECT_EQ(length, c.length) << c.card_size;
  }
  file_close(file);
}

TEST(ReadOtherFile, NullArgumentsAreSkipped) {
  vrx_test::TempDir dir;
  int64_t file = open_text(dir.write("n.dat", "abc\n"));
  char card[80];
  // Null length, keyword, state, type and result pointers are accepted, and the card is still
  // filled.
  EXPECT_EQ(getlinec(file, card, 80, nullptr, nullptr, 8, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(card, 3), "ABC");
  // With no card buffer and the file's only line already read, the call returns 1.
  EXPECT_EQ(getlinec(file, nullptr, 80, nullptr, nullptr, 8, nullptr, nullptr, nullptr), 1);
  file_close(file);
}

TEST(ReadOtherFile, UnopenedNumberGivesInvalidHandleLine) {
  vrx_test::CaptureStdout out;
  char card[80];
  char keyword[9];
  int64_t length = -1, state = 0, type = -1, result = -1;
  // 4711 was never opened. The call returns 1, the card and keyword hold a "$" error line, length
  // is 0, state is 8, and a fatal message goes to stdout.
  EXPECT_EQ(getlinec(4711, card, 80, &length, keyword, 9, &state, &type, &result), 1);
  EXPECT_EQ(std::string(card, 80), pad("$ INTERNAL LOGIC ERROR - INVALID HANDLE VALUE", 80));
  EXPECT_EQ(std::string(keyword, 8), pad("$", 8));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(state, 8);
  EXPECT_EQ(out.text(),
            "\n*** SYSTEM FATAL MESSAGE (fn: GETLIN)\n"
            "    Internal logic error encountered.  INCLUDE processing found an invalid\n"
            "    handle.  Handle value is 4711 (HNDIDX=1).\n");
  int32_t code = 0;
  // The error code outlives the call and is read back separately.
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, -208);
}

TEST(ReadOtherFile, FortranFormsBlankPadWithoutTerminator) {
  vrx_test::TempDir dir;
  int64_t file = open_text(dir.write("f.dat", "Grid,1\n"));
  char card[81];
  char keyword[5];
  std::memset(card, '#', sizeof card);
  std::memset(keyword, '#', sizeof keyword);
  int64_t length = -1, state = 0, type = -1, position[2] = {7, 7}, result = -1;
  // The Fortran forms take every argument by pointer and the buffer sizes as trailing lengths.
  // Card and keyword are blank-padded to those sizes with no NUL, and position, pre-set to 7,
  // becomes -1 for a file that is not the deck.
  EXPECT_EQ(GETLINX(&file, card, &length, keyword, &state, &type, position, &result, 81, 5), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(card, 81), pad("GRID,1", 81));
  EXPECT_EQ(std::string(keyword, 5), "GRID ");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(position[0], -1);  // position is the deck's only
  EXPECT_EQ(position[1], -1);
  // GETLIN on the same file after its only line returns 1, both as its value and through result.
  EXPECT_EQ(GETLIN(&file, card, &length, keyword, &state, &type, &result, 81, 5), 1);
  EXPECT_EQ(result, 1);
  file_close(file);
}

// A first options-form call with 0x400 adopts its file as the deck; other
// files stay plain line by line.
TEST(Deck, AdoptedByFirstOptionsCall) {
  vrx_test::TempDir dir;
  std::string deck_path = dir.write("main.dat", "INIT MASTER(S)\nASSIGN OUTPUT2='OUT.OP2'\n");
  int64_t deck = open_text(deck_path);
  int64_t other = open_text(dir.write("other.dat", "first\nsecond\n"));
  // Before any options-form call no deck is known, so no file has a name yet.
  EXPECT_EQ(getlin_filename(deck), nullptr);  // not started yet

  char card[80];
  char keyword[9];
  int64_t length[2] = {-1, -1}, state = -1, type = -1, position[2] = {0, 0}, result = -1;
  // 0x400 makes this first call adopt the file as the deck; the other bits are passed as given.
  int64_t options = 0x400 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80;
  EXPECT_EQ(getlinecx_opts(deck, options, card, 80, length, keyword, 9, &state, &type, position,
                           &result),
            0);
  EXPECT_EQ(std::string(card, 80), pad("INIT MASTER(S)", 80));
  EXPECT_EQ(length[0], 14);
  // Word 2 of the length is the length as read, which for this line equals the significant 14.
  EXPECT_EQ(length[1], 14);  // as read
  EXPECT_EQ(type, 2);        // file management section
  // Level 0, record 1: the first line of the deck file itself.
  EXPECT_EQ(position[0], 0);
  EXPECT_EQ(position[1], 1);

  ASSERT_NE(getlin_filename(deck), nullptr);
  EXPECT_EQ(std::string(getlin_filename(deck)), deck_path);
  EXPECT_EQ(getlin_filename(other), nullptr);
  // Only the adopted deck's number gives a name; another open file and number 0 give null.
  EXPECT_EQ(getlin_filename(0), nullptr);

  char name[300];
  int64_t name_length = -1;
  // GTLFNAM blank-pads the name to the given size and reports the full name length. With size 5
  // the name is cut to 5 characters, but name_length is still the full length.
  GTLFNAM(&deck, name, &name_length, 300);
  EXPECT_EQ(name_length, static_cast<int64_t>(deck_path.size()));
  EXPECT_EQ(std::string(name, 300), pad(deck_path, 300));
  GTLFNAM(&deck, name, &name_length, 5);
  EXPECT_EQ(std::string(name, 5), deck_path.substr(0, 5));
  EXPECT_EQ(name_length, static_cast<int64_t>(deck_path.size()));
  // For a file that is not the deck, the length is 0 and the buffer all blanks.
  GTLFNAM(&other, name, &name_length, 10);
  EXPECT_EQ(name_length, 0);
  EXPECT_EQ(std::string(name, 10), std::string(10, ' '));

  // GETLINX on another file: no type, no position, no deck structure.
  int64_t ostate = 0;
  // The other file uses its own state variable, so its continuation is kept apart from the deck's.
  EXPECT_EQ(GETLINX(&other, card, length, keyword, &ostate, &type, position, &result, 80, 8), 0);
  EXPECT_EQ(std::string(card, 80), pad("FIRST", 80));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(position[0], -1);
  EXPECT_EQ(position[1], -1);

  // The options form on another file: word 2 of the length stays 0.
  length[1] = -1;
  // Null state and result are accepted in the options form too; length[1] was set to -1 just
  // before, so the 0 read back is written by this call.
  EXPECT_EQ(getlinecx_opts(other, 0x8 | 0x10, card, 80, length, keyword, 9, nullptr, &type,
                           position, nullptr),
            0);
  EXPECT_EQ(std::string(card, 80), pad("SECOND", 80));
  EXPECT_EQ(length[0], 6);
  EXPECT_EQ(length[1], 0);

  // GETLINX on the deck: record 2 of level 0, type of its section.
  EXPECT_EQ(GETLINX(&deck, card, length, keyword, &state, &type, position, &result, 80, 8), 0);
  EXPECT_EQ(std::string(card, 80), pad("ASSIGN OUTPUT2='OUT.OP2'", 80));
  EXPECT_EQ(std::string(keyword, 8), "ASSIGN  ");
  EXPECT_EQ(type, 2);
  // The deck continues where it stopped although other-file calls came between: record 2 of level
  // 0, with the same section type as its first line.
  EXPECT_EQ(position[0], 0);
  EXPECT_EQ(position[1], 2);
  file_close(other);
  file_close(deck);
}

TEST(Deck, WithoutDeckStructureEndsWithResultOne) {
  vrx_test::TempDir dir;
  int64_t deck = open_text(dir.write("d.dat", "ECHO\n"));
  char card[80];
  int64_t length[2], state = 0, type = 0, position[2];
  // These options lack 0x400; the test expects one line of type 2, then the end.
  int64_t options = 0x1 | 0x8 | 0x20 | 0x40;
  EXPECT_EQ(getlinecx_opts(deck, options, card, 80, length, nullptr, 0, &state, &type, position,
                           nullptr),
            0);
  EXPECT_EQ(std::string(card, 4), "ECHO");
  EXPECT_EQ(type, 2);
  // The end, and every call after it: result 1, card blank, lengths 0, type 0.
  for (int call = 0; call < 3; ++call) {
    std::memset(card, '#', sizeof card);
    // Every output is reset to -1 and the card to '#', so each repeated call must write them all
    // again.
    length[0] = length[1] = type = -1;
    EXPECT_EQ(getlinecx_opts(deck, options, card, 80, length, nullptr, 0, &state, &type,
                             position, nullptr),
              1)
        << call;
    EXPECT_EQ(std::string(card, 80), std::string(80, ' ')) << call;
    EXPECT_EQ(length[0], 0) << call;
    EXPECT_EQ(length[1], 0) << call;
    EXPECT_EQ(type, 0) << call;
    EXPECT_EQ(state, 8) << call;
  }
  file_close(deck);
}

// Fortran forms with cards and keywords of 0 and 1 characters: nothing is
// written beyond the hidden lengths.
TEST(ReadOtherFile, FortranCardsAndKeywordsOfSizeZeroAndOne) {
  struct Case {
    vrx_flen card_len;
    vrx_flen keyword_len;
    std::string card;     // the card buffer (4 bytes) after the call
    std::string keyword;  // the keyword buffer (4 bytes) after the call
    int64_t length;
  };
  // With hidden lengths of 1 only the first byte becomes 'G'. With 0 or a negative length that
  // buffer stays '#', and length is 0 whenever the card length is 0 or less.
  const Case cases[] = {
      {0, 0, "####", "####", 0},
      {1, 1, "G###", "G###", 1},
      {0, 1, "####", "G###", 0},
      {1, 0, "G###", "####", 1},
      {-5, -5, "####", "####", 0},
  };
  vrx_test::TempDir dir;
  std::string content;
  for (size_t i = 0; i < std::size(cases); ++i) content += "grid,1\n";
  int64_t file = open_text(dir.write("tiny.dat", content));
  for (const auto& c : cases) {
    char card[4], keyword[4];
    std::memset(card, '#', sizeof card);
    std::memset(keyword, '#', sizeof keyword);
    int64_t length = -1, state = 0, type = -1, result = -1;
    EXPECT_EQ(GETLIN(&file, card, &length, keyword, &state, &type, &result, c.card_len,
                     c.keyword_len),
              0);
    EXPECT_EQ(std::string(card, 4), c.card) << c.card_len << "/" << c.keyword_len;
    EXPECT_EQ(std::string(keyword, 4), c.keyword) << c.card_len << "/" << c.keyword_len;
    EXPECT_EQ(length, c.length) << c.card_len << "/" << c.keyword_len;
  }
  file_close(file);
}

TEST(Deck, NoDeckNumberYetReadsFileZero) {
  // GETLIN never names a deck: file number 0 is the deck's and is not open.
  vrx_test::CaptureStdout out;
  int64_t zero = 0, length = -1, state = 0, type = -1, result = -1;
  char card[80];
  char keyword[4];
  // GETLIN on unopened number 0 returns 0 with type 1 and the invalid-handle card. By contrast,
  // getlinec on 4711 above returns 1 and sets state 8.
  EXPECT_EQ(GETLIN(&zero, card, &length, keyword, &state, &type, &result, 80, 4), 0);
  EXPECT_EQ(std::string(card, 80), pad("$ INTERNAL LOGIC ERROR - INVALID HANDLE VALUE", 80));
  EXPECT_EQ(std::string(keyword, 4), "$   ");
  EXPECT_EQ(type, 1);
  EXPECT_NE(out.text().find("Handle value is 0 (HNDIDX=1)."), std::string::npos);
}

}  // namespace
