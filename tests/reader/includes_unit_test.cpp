// INCLUDE statements as the deck shows them: names gathered over several
// lines, every failure with its comment line and message, the nesting limit
// (also for a file that includes itself), echo lines and positions, the
// search paths when the directory area runs full, and the record block.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "includes_fixture.h"

namespace {

using namespace includes_test;

struct StatementCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // under the current folder
  std::string deck;                                        // @ is the root folder
  std::vector<std::string> expected;                       // every card delivered
  std::string message;  // words of the messages written ("" for none)
};

std::string at_root(std::string s, const std::string& root) {
  for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, root);
  return s;
}

// The deck is @/deck/deck.dat (the "D" of the messages below), the current
// folder @/cwd.
TEST(IncludeStatement, NamesAndFailures) {
  const std::string a62(62, 'a'), a72(72, 'a'), a61(61, 'a'), a97(97, 'a');
  const std::string binary("\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x10\x11\x12\x13\x14\x15", 16);
  const std::vector<StatementCase> cases = {
      {"a missing file",
       {},
       "FIRST\ninclude 'nofile'\nAFTER\n",
       {"FIRST", "$INCLUDE nofile FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) A requested INCLUDE file was not found. File "
       "'nofile' is included in file 'D' at statement number 2. The \"INCLUDE\" request is "
       "skipped. $INCLUDE nofile FAILED "},
      {"a missing RFALTER file, upper-cased",
       {},
       "FIRST\nrfalter nothere\nAFTER\n",
       {"FIRST", "$RFALTER NOTHERE FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) A requested RFALTER file was not found. File "
       "'NOTHERE' is included in file 'D' at statement number 2. The \"RFALTER\" request is "
       "skipped. $INCLUDE NOTHERE FAILED "},
      {"a directory where a file is expected",
       {{"adir.dat/x", ""}, {"adir/y", ""}},
       "FIRST\ninclude 'adir'\nAFTER\n",
       {"FIRST", "$INCLUDE adir FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) A requested INCLUDE file was not found. File "
       "'adir' is included in file 'D' at statement number 2."},
      {"a binary file",
       {{"bin.dat", binary}},
       "FIRST\ninclude 'bin'\nAFTER\n",
       {"FIRST", "$INCLUDE @/cwd/bin.dat FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) Open for INCLUDE file failed. Error flag = 4, error "
       "code = 13. File '@/cwd/bin.dat' is included in file 'D' at statement number 2. The "
       "\"INCLUDE\" request is skipped. File is not a valid text file. It may be a UNICODE or "
       "other binary format file. "},
      {"no name",
       {},
       "FIRST\ninclude   $ nothing\nAFTER\n",
       {"FIRST", "$INCLUDE   FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) No file name was specified for INCLUDE statement. "
       "Statement is included in file 'D' at statement number 2. The \"INCLUDE\" request is "
       "skipped. "},
      {"a name longer than 260 characters, its continuation lines skipped",
       {},
       "FIRST\ninclude '" + a62 + "\n" + a72 + "\n" + a72 + "\n" + a72 + "\naaa'\nAFTER\n",
       {"FIRST", "$INCLUDE ..." + a61 + " FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) File name specified on INCLUDE statement exceeds "
       "maximum allowable length of 260. File '..." + a97 +
           "' is included in file 'D' at statement number 2. The \"INCLUDE\" request is "
           "skipped. "},
      {"the end of the file inside the name",
       {},
       "FIRST\ninclude 'abc,\n",
       {"FIRST", "$INCLUDE abc, FAILED"},
       "*** USER FATAL MESSAGE (fn: GETLIN) End-of-file encountered while building INCLUDE "
       "file name. Partial filename 'abc,' is included in file 'D' at statement number 2. The "
       "\"INCLUDE\" request is skipped. "},
      {"a badly placed asterisk",
       {},
       "FIRST\ninclude /models/x*/wing.dat\nAFTER\n",
       {"FIRST", "$INCLUDE /MODELS/X*/WING.DAT.dat FAILED", "AFTER"},
       "*** USER FATAL MESSAGE (fn: GETLIN) Syntax error found at column 9 in subdirectory "
       "search request in INCLUDE file name. File '/MODELS/X*/WING.DAT.dat' is specified in "
       "file 'D' at statement number 2. The \"INCLUDE\" request is skipped. "},
      {"a quoted name continued on the next line",
       {{"long/dir/name.dat", "JOINED"}},
       "FIRST\ninclude 'long/dir/\nname.dat'\nAFTER\n",
       {"FIRST", "JOINED", "AFTER"},
       ""},
      {"a continued name of a missing file: the statement number of its first line",
       {},
       "FIRST\ninclude 'nodir/\nname.dat'\nAFTER\n",
       {"FIRST", "$INCLUDE nodir/name.dat FAILED", "AFTER"},
       "File 'nodir/name.dat' is included in file 'D' at statement number 2."},
      {"a quoted name continued after blanks: they are not part of the name",
       {{"long/dir/name.dat", "JOINED"}},
       "FIRST\ninclude 'long/dir/\n     name.dat'\nAFTER\n",
       {"FIRST", "JOINED", "AFTER"},
       ""},
      {"a quoted name continued after a tab and over a blank line",
       {{"long/dir/name.dat", "JOINED"}},
       "FIRST\ninclude 'long/\n\tdir/\n\n  name.dat'\nAFTER\n",
       {"FIRST", "JOINED", "AFTER"},
       ""},
      {"double quotes, as the echo lines print names",
       {{"Dq.dat", "DOUBLE"}, {"long/dir/name.dat", "JOINED"}},
       "include \"Dq\"\ninclude \"long/dir/\n   name.dat\"\nAFTER\n",
       {"DOUBLE", "JOINED", "AFTER"},
       ""},
      {"inside double quotes a dollar is no comment and the case is kept",
       {{"a$B.dat", "DOLLAR"}},
       "include \"a$B\" $ comment\nAFTER\n",
       {"DOLLAR", "AFTER"},
       ""},
      {"double quotes inside an unquoted name are left out",
       {{"XYz.dat", "MIXED"}},
       "include X\"Yz\"\nAFTER\n",
       {"MIXED", "AFTER"},
       ""},
      {"a comma continues the name past blank and comment lines",
       {{"AB.dat", "COMMA"}},
       "FIRST\ninclude a,\n\n$ note\n   b\nAFTER\n",
       {"FIRST", "COMMA", "AFTER"},
       ""},
      {"segments joined, a tab, the comment dropped",
       {{"XYz.dat", "SEGMENTS"}},
       "include\tX'Yz' $ not 'part' of it\nAFTER\n",
       {"SEGMENTS", "AFTER"},
       ""},
      {"columns after 72 dropped",
       {{"q.dat", "SHORT"}},
       "include 'q'" + std::string(61, ' ') + "tail\nAFTER\n",
       {"SHORT", "AFTER"},
       ""},
      {"abbreviations of four or more characters",
       {{"A.dat", "ABBREVIATED"}},
       "INCL a\nINC a\nincludes a\nAFTER\n",
       {"ABBREVIATED", "INC A", "INCLUDES A", "AFTER"},
       ""},
      // Found by the fuzz target: a name may follow its keyword without a
      // blank (there a subdirectory request of "/" walked the whole disk).
      {"a name glued to its keyword",
       {{"G.dat", "GLUED"}, {"SUB/X.dat", "GLUED TOO"}},
       "incl'G'\ninclude./sub/x\nAFTER\n",
       {"GLUED", "GLUED TOO", "AFTER"},
       ""},
      {"an INCLUDE on the continuation line of a statement",
       {{"cont.dat", "2,3"}},
       "PARAM,1,\ninclude 'cont'\nAFTER\n",
       {"PARAM,1,", "2,3", "AFTER"},
       ""},
  };
  vrx_test::set_env("VRX_JIDTYPE", nullptr);
  for (const auto& c : cases) {
    vrx_test::TempDir root;
    root.write("cwd/.keep", "");
    for (const auto& f : c.files) root.write("cwd/" + f.first, f.second + "\n");
    std::string deck = root.write("deck/deck.dat", at_root(c.deck, root.path()));
    InFolder in(root.file("cwd"));
    VRXresetGetlinErrorCode();
    std::string out;
    auto lines = read_deck(deck, kOptions, &out);
    std::vector<std::string> expected;
    for (const auto& e : c.expected) expected.push_back(at_root(e, root.path()));
    EXPECT_EQ(cards(lines), expected) << c.name << "\n" << out;
    std::string message = at_root(c.message, root.path());
    for (size_t p; (p = message.find("'D'")) != std::string::npos;)
      message.replace(p, 3, "'" + deck + "'");
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    if (message.empty()) {
      EXPECT_EQ(out.find("*** "), std::string::npos) << c.name << "\n" << out;
      EXPECT_EQ(code, 0) << c.name;
    } else {
      // Compared without blanks: the wrapping may break a long name.
      EXPECT_NE(squeeze(out).find(squeeze(message)), std::string::npos)
          << c.name << "\n" << words(out) << "\n" << message;
      EXPECT_EQ(code, -208) << c.name;
    }
    for (const auto& l : lines) {
      if (l.card.rfind("$", 0) != 0) continue;
      EXPECT_EQ(l.type, 1) << c.name;
      EXPECT_EQ(l.keyword, "$") << c.name;
    }
  }
  reset_reader();
}

// A pipe or device named by an INCLUDE is refused as what it is (its open
// fails with the code whose text says so), not reported missing, and
// nothing waits for data that never comes; the alarm turns a wait into a
// failure. A pipe given as the deck is refused by its open in the same way.
TEST(IncludeStatement, PipesAndDevicesAreNoFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes and device files of this form exist on POSIX systems only";
#else
  struct Case {
    const char* name;
    std::string statement;
    std::string shown;  // the name in the comment line and the message
  };
  const std::vector<Case> cases = {
      {"a pipe in the current folder", "include 'pipe'", "@/cwd/pipe.dat"},
      {"a pipe along VRX_JIDPATH", "include 'lpipe'", "@/lib/lpipe.dat"},
      {"an endless source of zeros", "include '/dev/zero'", "/dev/zero"},
      {"an endless source of random bytes", "include '/dev/urandom'", "/dev/urandom"},
  };
  vrx_test::set_env("VRX_JIDTYPE", nullptr);
  alarm(30);
  for (const auto& c : cases) {
    vrx_test::TempDir root;
    root.write("cwd/.keep", "");
    root.write("lib/.keep", "");
    ASSERT_EQ(mkfifo(root.file("cwd/pipe.dat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(root.file("lib/lpipe.dat").c_str(), 0600), 0);
    vrx_test::set_env("VRX_JIDPATH", root.file("lib").c_str());
    std::string deck = root.write("deck/deck.dat", c.statement + "\nAFTER\n");
    InFolder in(root.file("cwd"));
    VRXresetGetlinErrorCode();
    std::string out;
    auto lines = read_deck(deck, kOptions, &out);
    std::string shown = at_root(c.shown, root.path());
    EXPECT_EQ(cards(lines), (std::vector<std::string>{"$INCLUDE " + shown + " FAILED", "AFTER"}))
        << c.name << "\n" << out;
    std::string message =
        "*** USER FATAL MESSAGE (fn: GETLIN) Open for INCLUDE file failed. Error flag = 1, error "
        "code = 222. File '" + shown + "' is included in file '" + deck +
        "' at statement number 1. The \"INCLUDE\" request is skipped. The file is not a "
        "regular file: it is a pipe, socket or device.";
    EXPECT_NE(squeeze(out).find(squeeze(message)), std::string::npos)
        << c.name << "\n" << words(out);
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    EXPECT_EQ(code, -208) << c.name;
  }
  vrx_test::set_env("VRX_JIDPATH", nullptr);

  vrx_test::TempDir root;
  ASSERT_EQ(mkfifo(root.file("deck.dat").c_str(), 0600), 0);
  int64_t code = 0;
  EXPECT_EQ(file_open(0, root.file("deck.dat").c_str(), &code, nullptr), 1);
  EXPECT_EQ(code, 222);
  alarm(0);
  reset_reader();
#endif
}

// A chain of files f1 ... fn, each including the next; fn holds LAST.
std::string write_chain(const vrx_test::TempDir& root, int n) {
  for (int i = 1; i <= n; ++i) {
    std::string body = i < n ? "include 'f" + std::to_string(i + 1) + "'\nF" + std::to_string(i)
                             : std::string("LAST");
    root.write("cwd/f" + std::to_string(i) + ".dat", body + "\n");
  }
  return root.write("deck/deck.dat", "include 'f1'\nAFTER\n");
}

TEST(IncludeNesting, TenLevelsAreRead) {
  vrx_test::TempDir root;
  std::string deck = write_chain(root, 10);
  InFolder in(root.file("cwd"));
  std::string out;
  auto lines = read_deck(deck, kOptions, &out);
  std::vector<std::string> expected = {"LAST"};
  for (int i = 9; i >= 1; --i) expected.push_back("F" + std::to_string(i));
  expected.push_back("AFTER");
  EXPECT_EQ(cards(lines), expected) << out;
  EXPECT_EQ(out.find("*** "), std::string::npos) << out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].level, 10);
  EXPECT_EQ(lines[0].record, 1);
  EXPECT_EQ(lines.back().level, 0);
  EXPECT_EQ(lines.back().record, 2);
  reset_reader();
}

TEST(IncludeNesting, EleventhLevelFailsWithMessage3) {
  vrx_test::TempDir root;
  std::string deck = write_chain(root, 11);
  InFolder in(root.file("cwd"));
  std::string out;
  auto lines = read_deck(deck, kOptions, &out);
  std::vector<std::string> expected = {"$INCLUDE f11 FAILED"};
  for (int i = 10; i >= 1; --i) expected.push_back("F" + std::to_string(i));
  expected.push_back("AFTER");
  EXPECT_EQ(cards(lines), expected) << out;
  EXPECT_EQ(lines[0].level, 10);
  const std::string message = "*** USER FATAL MESSAGE (fn: GETLIN) The input file INCLUDE nest "
                              "depth (= 10) has been exceeded. File 'f11' is included in file '" +
                              root.file("cwd/f10.dat") +
                              "' at statement number 1. The \"INCLUDE\" request is skipped. ";
  EXPECT_NE(words(out).find(message), std::string::npos) << words(out);
  reset_reader();
}

// A file that includes itself ends at the nesting limit with message 3; every
// level then reads on after its INCLUDE, every file is closed, and a second
// deck reads normally.
TEST(IncludeNesting, FileIncludingItself) {
  vrx_test::TempDir root;
  root.write("cwd/self.dat", "include 'other'\nS\n");
  root.write("cwd/other.dat", "include 'self'\nO\n");
  std::string deck = root.write("deck/deck.dat", "include 'self'\nAFTER\n");
  InFolder in(root.file("cwd"));
  std::string out;
  auto lines = read_deck(deck, kOptions, &out);
  std::vector<std::string> expected = {"$INCLUDE self FAILED"};
  for (int level = 10; level >= 1; --level) expected.push_back(level % 2 ? "S" : "O");
  expected.push_back("AFTER");
  EXPECT_EQ(cards(lines), expected);
  size_t messages = 0;
  for (size_t p = 0; (p = out.find("*** ", p)) != std::string::npos; ++p) ++messages;
  EXPECT_EQ(messages, 1u) << out;
  EXPECT_NE(out.find("nest depth (= 10)"), std::string::npos);
  EXPECT_EQ(vrx::reader::reader.include_level, 0);
  // Only the deck is still open.
  for (int64_t number = 1234; number <= 1297; ++number) {
    char name[8];
    int64_t length = 0, status = 0;
    file_name(number, name, sizeof name, &length, &status);
    if (number != vrx::reader::reader.deck.file_number) {
      EXPECT_NE(status, 0) << number;
    }
  }
  std::string second = root.write("deck/second.dat", "include 'self'\nAGAIN\n");
  lines = read_deck(second, kOptions, &out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.back().card, "AGAIN");
  reset_reader();
}

TEST(IncludeEcho, LinesPositionsAndFileName) {
  vrx_test::TempDir root;
  std::string inc = root.write("cwd/sub/inc.dat", "I1\nI2\n");
  std::string deck = root.write("deck/deck.dat", "FIRST\nrfinclude 'sub/inc.dat'\nAFTER\n");
  InFolder in(root.file("cwd"));
  reset_reader();
  int64_t file = 0;
  ASSERT_EQ(file_open(0, deck.c_str(), &file, nullptr), 0);
  struct Expected {
    std::string card;
    int64_t type, level, record;  // type 2: a line of the first section
    int64_t length2;  // -2: the card's own length
    const char* file_name;
  };
  // A name with a directory part is opened as written (from the current
  // folder), and that is the name shown.
  inc = "sub/inc.dat";
  const std::string echo = "$RFINCLUDE " + inc;
  const std::string end = "$END OF RFINCLUDE FILE " + inc;
  const std::vector<Expected> expected = {
      {"FIRST", 2, 0, 1, 5, deck.c_str()},
      {echo, 1, 1, 0, -2, inc.c_str()},
      {"I1", 2, 1, 1, 2, inc.c_str()},
      {"I2", 2, 1, 2, 2, inc.c_str()},
      {end, 1, 1, -1, -2, deck.c_str()},
      {"AFTER", 2, 0, 3, 5, deck.c_str()},
  };
  for (const auto& e : expected) {
    char card[81], keyword[17];
    int64_t length[2] = {-1, -1}, state = 0, type = -1, position[2] = {-9, -9};
    ASSERT_EQ(getlinecx_opts(file, kOptions | kEcho, card, 81, length, keyword, 17, &state,
                             &type, position, nullptr),
              0)
        << e.card;
    EXPECT_EQ(trim(std::string(card, 80)), e.card);
    EXPECT_EQ(type, e.type) << e.card;
    EXPECT_EQ(position[0], e.level) << e.card;
    EXPECT_EQ(position[1], e.record) << e.card;
    EXPECT_EQ(length[1], e.length2 == -2 ? static_cast<int64_t>(e.card.size()) : e.length2)
        << e.card;
    if (e.type == 1) {
      EXPECT_EQ(length[0], 0) << e.card;
      EXPECT_EQ(trim(std::string(keyword, 16)), "$") << e.card;
    }
    const char* name = getlin_filename(file);
    ASSERT_NE(name, nullptr) << e.card;
    EXPECT_STREQ(name, e.file_name) << e.card;
  }
  char card[81];
  int64_t length[2];
  EXPECT_EQ(getlinecx_opts(file, kOptions | kEcho, card, 81, length, nullptr, 0, nullptr,
                           nullptr, nullptr, nullptr),
            1);
  reset_reader();
}

// Echo lines of long names keep the file's end and stay within 80 columns.
TEST(IncludeEcho, LongNamesAbbreviated) {
  vrx_test::TempDir root;
  const std::string dir = std::string(50, 'd') + "/" + std::string(40, 'e');
  std::string inc = root.write("cwd/" + dir + "/inc.dat", "I1\n");
  // The absolute name, continued inside its quote over lines of at most 60
  // of its characters (as many as the temporary folder's name needs).
  std::string text = "include '";
  for (size_t at = 0; at < inc.size(); at += 60) text += inc.substr(at, 60) + "\n";
  text.back() = '\'';
  std::string deck = root.write("deck/deck.dat", text + "\nAFTER\n");
  InFolder in(root.file("cwd"));
  auto lines = read_deck(deck, kOptions | kEcho);
  ASSERT_EQ(lines.size(), 4u);
  const std::string tail = "/" + std::string(40, 'e') + "/inc.dat";
  struct Case {
    const Delivered& line;
    std::string head;
  } cases[] = {{lines[0], "$INCLUDE "}, {lines[2], "$END OF INCLUDE FILE "}};
  for (const auto& c : cases) {
    // The head, then the name's first directories, "..." and its last ones,
    // each run whole up to a separator.
    ASSERT_EQ(c.line.card.rfind(c.head, 0), 0u) << c.line.card;
    size_t dots = c.line.card.find("...");
    ASSERT_NE(dots, std::string::npos) << c.line.card;
    std::string first = c.line.card.substr(c.head.size(), dots - c.head.size());
    std::string last = c.line.card.substr(dots + 3);
    EXPECT_FALSE(first.empty()) << c.line.card;
    EXPECT_EQ(inc.rfind(first, 0), 0u) << c.line.card;
    EXPECT_EQ(inc[first.size()], '/') << c.line.card;
    EXPECT_EQ(inc.substr(inc.size() - last.size()), last) << c.line.card;
    EXPECT_EQ(last[0], '/') << c.line.card;
    EXPECT_EQ(c.line.card.substr(c.line.card.size() - tail.size()), tail) << c.line.card;
    EXPECT_LE(c.line.length2, 80) << c.line.card;
    EXPECT_EQ(c.line.length2, static_cast<int64_t>(c.line.card.size()));
  }
  EXPECT_EQ(lines[1].card, "I1");
  EXPECT_EQ(lines[3].card, "AFTER");
  reset_reader();
}

// Nine levels in folders with long names fill the directory area: the levels
// whose folder fits search it first; deeper ones search their including
// file's path, which still ends with the deck's folder.
TEST(IncludeSearchPaths, DirectoryAreaRunsFull) {
  vrx_test::TempDir root;
  auto folder = [](int i) { return "d" + std::to_string(i) + std::string(140, 'x'); };
  // Each statement names the next file by its absolute name, continued over
  // lines of 60 characters inside the quote.
  auto statement = [](const std::string& name) {
    std::string s = "include '";
    for (size_t i = 0; i < name.size(); i += 60) s += name.substr(i, 60) + (i + 60 < name.size() ? "\n" : "");
    return s + "'\n";
  };
  std::vector<std::string> files;
  for (int i = 1; i <= 9; ++i) files.push_back(root.file(folder(i) + "/f.dat"));
  for (int i = 1; i <= 9; ++i) {
    std::string body = "include 'local'\n";
    body += i < 9 ? statement(files[i]) : std::string("include 'common'\n");
    body += "F" + std::to_string(i) + "\n";
    root.write(folder(i) + "/f.dat", body);
    root.write(folder(i) + "/local.dat", "LOCAL" + std::to_string(i) + "\n");
  }
  root.write("deck/common.dat", "COMMON\n");
  root.write("deck/local.dat", "DECKLOCAL\n");
  root.write("cwd/.keep", "");
  std::string deck = root.write("deck/deck.dat", statement(files[0]) + "AFTER\n");
  InFolder in(root.file("cwd"));
  std::string out;
  auto lines = read_deck(deck, kOptions, &out);
  // The area (1039 characters) holds the deck's folder and the folders of
  // the first levels, each with a ";": a level whose folder no longer fits
  // searches the path of the file that included it, so "local" comes from
  // the deepest folder that fitted.
  std::vector<std::string> expected;
  int64_t used = static_cast<int64_t>(root.file("deck").size());
  int last_fit = 0;
  for (int i = 1; i <= 9; ++i) {
    int64_t d = static_cast<int64_t>(root.file(folder(i)).size());
    if (d < vrx::reader::kDirectoryAreaSize - used) {
      used += d + 1;
      last_fit = i;
    }
    expected.push_back("LOCAL" + std::to_string(last_fit));
  }
  ASSERT_GE(last_fit, 3);
  ASSERT_LT(last_fit, 9);  // the area does run full
  expected.push_back("COMMON");
  for (int i = 9; i >= 1; --i) expected.push_back("F" + std::to_string(i));
  expected.push_back("AFTER");
  EXPECT_EQ(cards(lines), expected) << out;
  EXPECT_EQ(out.find("*** "), std::string::npos) << out;
  reset_reader();
}

// When the block of include records cannot be allocated the file is closed
// again and the statement fails with open status 0 and code 12; the next
// INCLUDE works.
TEST(IncludeRecords, BlockAllocationFailure) {
  vrx_test::TempDir root;
  root.write("cwd/inc.dat", "INC\n");
  std::string deck = root.write("deck/deck.dat", "FIRST\ninclude 'inc'\ninclude 'inc'\nAFTER\n");
  InFolder in(root.file("cwd"));
  bool seen = false;
  for (long k = 1; k <= 8 && !seen; ++k) {
    reset_reader();
    int64_t file = 0;
    ASSERT_EQ(file_open(0, deck.c_str(), &file, nullptr), 0);
    std::vector<std::string> got;
    std::string out;
    {
      vrx_test::CaptureStdout capture;
      char card[81];
      int64_t length[2];
      for (int i = 0; i < 10; ++i) {
        if (i == 1) vrx::os::inject_allocation_failure(k);
        if (getlinecx_opts(file, kOptions, card, 81, length, nullptr, 0, nullptr, nullptr,
                           nullptr, nullptr) != 0)
          break;
        got.push_back(trim(std::string(card, 80)));
      }
      vrx::os::inject_allocation_failure(0);
      out = capture.text();
    }
    if (words(out).find("Error flag = 0, error code = 12.") == std::string::npos) continue;
    seen = true;
    const std::vector<std::string> expected = {
        "FIRST", "$INCLUDE " + root.file("cwd/inc.dat") + " FAILED", "INC", "AFTER"};
    EXPECT_EQ(got, expected) << out;
    EXPECT_NE(words(out).find("There is not enough memory"), std::string::npos) << out;
  }
  EXPECT_TRUE(seen);
  reset_reader();
}

}  // namespace

namespace {

using namespace includes_test;

// Lines of `text` that end with `tail`, in order.
std::vector<std::string> lines_ending(const std::string& text, const std::vector<std::string>& tails) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    for (const auto& t : tails)
      if (line.size() >= t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0)
        found.push_back(t);
    start = end + 1;
  }
  return found;
}

// Entering and leaving an include file are reported through the read
// statistics: the echo lines on the message routing, the timestamp lines on
// standard error; the close counts the include file in the total.
TEST(IncludeStatistics, EnteringAndLeaving) {
  vrx_test::TempDir root;
  root.write("cwd/sub/inc.dat", "I1\nI2\n");
  std::string deck = root.write("deck/deck.dat", "FIRST\nrfalter 'sub/inc.dat'\nAFTER\n");
  InFolder in(root.file("cwd"));
  std::string out, err;
  {
    vrx_test::CaptureStderr capture;
    auto lines = read_deck(deck, kOptions, &out);
    EXPECT_EQ(cards(lines), (std::vector<std::string>{"FIRST", "I1", "I2", "AFTER"}));
    err = capture.text();
  }
  EXPECT_EQ(out, std::string(30, ' ') + "$INCLUDE \"sub/inc.dat\"\n" + std::string(30, ' ') +
                     "$END OF INCLUDE FILE \"sub/inc.dat\"\n");
  const std::vector<std::string> opened = {"  Reading RFALTER file \"sub/inc.dat\"",
                                           "  2 records read from RFALTER file \"sub/inc.dat\""};
  EXPECT_EQ(lines_ending(err, opened), opened) << err;

  {
    vrx_test::CaptureStderr capture;
    getlin_close(vrx::reader::reader.deck.file_number);
    err = capture.text();
  }
  const std::vector<std::string> closed = {"  3 records read from JID file \"" + deck + "\"",
                                           "  A total of 5 records were read from 2 files."};
  EXPECT_EQ(lines_ending(err, closed), closed) << err;
  reset_reader();
}

}  // namespace
