// Substitution of references in a statement line: lookup order, width
// shaping by the first set setting, syntax errors left in place (with the
// standard-error line from report level 2), the 260-character line never
// exceeded; use counts and usage records; the usage report lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/alloc.h"
#include "reader/read_call.h"
#include "reader/replacement.h"
#include "test_support.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"

namespace {

using namespace vrx::reader;

// For example "X=%A%" (5) becoming "X=1" (length 3) shows as "X=1  ", so the blanking of the freed
// columns is visible.
struct Result {
  std::string line;  // the buffer up to the former or new length, whichever is longer
  int64_t length;
  int64_t count;
};

// Substitutes `text` in a reader-sized line buffer of a deck record.
Result substitute(const std::string& text, int slot = 0) {
  // The buffer is static and refilled with '#' on every call; text longer than kLineSize is cut,
  // and a NUL follows it.
  static char buffer[kLineSize + 1];
  std::memset(buffer, '#', sizeof buffer);
  size_t n = text.size() < static_cast<size_t>(kLineSize) ? text.size() : kLineSize;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  int64_t length = static_cast<int64_t>(n);
  // The substitution starts at the first '%'; a line without one is not passed in at all, and its
  // count is 0.
  const char* first = static_cast<const char*>(std::memchr(buffer, '%', n));
  int64_t count = first ? substituterepsym(buffer, first, &length, slot, &reader.deck) : 0;
  int64_t shown = length > static_cast<int64_t>(n) ? length : static_cast<int64_t>(n);
  // Whatever the input, the new length must never pass the reader's line size.
  EXPECT_LE(length, kLineSize);
  return {std::string(buffer, static_cast<size_t>(shown)), length, count};
}

// Parses "NAME=value" into the chosen table; a parse that does not return 0 fails the assertion
// with the text.
void define(int table, const std::string& text) {
  ASSERT_EQ(parserepsym(text.data(), static_cast<int64_t>(text.size()), table), 0) << text;
}

// Parses a width setting into one of the settings (reference, set, caller, default); no message
// sink is given.
void width(int setting, const std::string& text) {
  ASSERT_EQ(parserepwidth(text.data(), static_cast<int64_t>(text.size()), nullptr, setting), 0)
      << text;
}

std::vector<std::string> saved_lines() {
  std::vector<std::string> out;
  VRXGetlinLine* first = nullptr;
  // The returned head must agree with the first pointer written through the argument; the list is
  // then walked through next.
  VRXGetlinLine* head = VRXgetGetlinRepsymLines(&first);
  EXPECT_EQ(head, first);
  for (VRXGetlinLine* n = head; n; n = n->next) out.emplace_back(n->text);
  return out;
}

// The character class table is built before each test and, with the saved report lines, released
// after it, so definitions never carry over from one test to the next.
class Substitute : public ::testing::Test {
 protected:
  void SetUp() override {
    build_char_class_table();
    reader.report_level = 0;
    reader.include_level = 0;
  }
  void TearDown() override {
    release_tables();
    VRXfreeGetlinRepsymLines();
  }
};

struct Case {
  const char* name;
  std::string text;
  std::string line;
  int64_t length;
  int64_t count;
};

// Every case uses the same slot; each gives the buffer as shown, the new length and the number of
// substitutions.
void run(const std::vector<Case>& cases, int slot = 0) {
  for (const auto& c : cases) {
    Result r = substitute(c.text, slot);
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.length, c.length) << c.name;
    EXPECT_EQ(r.count, c.count) << c.name;
  }
}

TEST_F(Substitute, LookupOrderAndSyntax) {
  // A is in both SETREPSYM and REPSYM, and the cases expect "1", so SETREPSYM is looked up first.
  // B exists only in DEFREPSYM, and an inline default is taken before it.
  define(kTableSetrepsym, "A=1");
  define(kTableRepsym, "A=repsym");
  define(kTableRepsym, "R=fromapi");
  define(kTableDefrepsym, "B=defb");
  define(kTableDefrepsym, "D=defd");
  define(kTableSetrepsym, "E=''");
  define(kTableSetrepsym, "LONG_NAME_OF_THIRTY_TWO_CHARS_XY=ok");
  const std::string name33(33, 'N');
  const std::vector<Case> cases = {
      {"padded to the former length", "X=%A%", "X=1  ", 3, 1},
      {"lower-case name", "x=%a%,%r%", "x=1,FROMAPI", 11, 2},
      {"undefined stays", "Y=%Q%", "Y=%Q%", 5, 0},
      {"default when undefined, DEFREPSYM not used", "%B:2%", "2    ", 1, 1},
      {"DEFREPSYM without default", "%B%", "DEFB", 4, 1},
      {"SETREPSYM wins over a default", "%A:9%", "1    ", 1, 1},
      {"delimited default as written", "%Q:'a b'%", "a b      ", 3, 1},
      {"plain default upper-cased", "%Q:x.y%", "X.Y    ", 3, 1},
      {"empty default", "<%Q:%>", "<>    ", 2, 1},
      {"empty value", "<%E%>", "<>   ", 2, 1},
      {"adjacent references", "%A%%R%", "1FROMAPI", 8, 2},
      {"32-character name", "%LONG_NAME_OF_THIRTY_TWO_CHARS_XY%", "OK" + std::string(32, ' '), 2, 1},
      {"33-character name", "%" + name33 + "%", "%" + name33 + "%", 35, 0},
      {"blank in the name: resumes at the second %", "%A B%A%", "%A B1  ", 5, 1},
      {"% at the end", "X=%A%%", "X=1%  ", 4, 1},
      {"lone %", "100%", "100%", 4, 0},
      {"unterminated delimiter", "%Q:'abc%", "%Q:'abc%", 8, 0},
      {"blank after :", "%Q: x% %A%", "%Q: x% 1  ", 8, 1},
      {"missing closing %", "%Q:x y %A%", "%Q:x y 1  ", 8, 1},
      {"nested reference as default", "%Q:%A%%", "A%%    ", 3, 1},
      {"NUL in a name", std::string("%A\0%%A%", 7), std::string("%A\0%1  ", 7), 5, 1},
      {"NUL in a default", std::string("%Q:'a\0'%", 8), std::string("%Q:'a\0'%", 8), 8, 0},
      {"bad width", "%A,x%", "%A,x%", 5, 0},
      {"empty name", "%%A%", "%1  ", 2, 1},
  };
  run(cases);
}

// A positive width right-justifies and a negative one left-justifies. ".n" cuts to n characters,
// keeping the end on the right and the start on the left; zero leaves the value as it is.
TEST_F(Substitute, WidthShaping) {
  define(kTableSetrepsym, "A=12");
  define(kTableSetrepsym, "L=ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const std::vector<Case> cases = {
      {"right to 5", "%A,5%", "   12", 5, 1},
      {"left to 5", "%A,-5%", "12    ", 5, 1},
      {"right cut keeps the last", "%A,.1%", "2     ", 1, 1},
      {"left cut keeps the first", "%A,-.1%", "1      ", 1, 1},
      {"bulk", "%L,bulk%", "ABCDEFGH", 8, 1},
      {"exact", "%L,exact%", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 1},
      {"width and default", "%Q,4:7%", "   7   ", 4, 1},
      {"zero width: unchanged", "%A,0%", "12   ", 2, 1},
  };
  run(cases);

  // The first set setting decides: reference, SETREPWIDTH, caller, DEFREPWIDTH.
  width(kWidthDefault, "-6");
  EXPECT_EQ(substitute("%A%").line, "12    ");
  width(kWidthApi, "4");
  EXPECT_EQ(substitute("%A%").line, "  12");
  width(kWidthSet, "-.1");
  EXPECT_EQ(substitute("%A%").line, "1  ");
  // A width on the reference itself still comes before the SETREPWIDTH setting.
  EXPECT_EQ(substitute("%A,3%").line, " 12  ");
  EXPECT_EQ(substitute("%A%").line, "1  ");  // setting 0 lasts one reference
}

TEST_F(Substitute, BulkDataSlot) {
  define(kTableSetrepsym, "A=12");
  width(kWidthDefault, "8");
  // "8" applies to slot 0 only, so slot 1 is unshaped. ",8" sets slot 1, and slot 0 keeps its
  // earlier 8.
  EXPECT_EQ(substitute("%A%", 1).line, "12 ");
  width(kWidthDefault, ",8");
  EXPECT_EQ(substitute("%A%", 1).line, "      12");
  EXPECT_EQ(substitute("%A%", 0).line, "      12");  // slot 0 kept its 8
}

// The line never exceeds 260 characters: a reference whose value would push
// it further stays as written, the rest of the line is kept whole, and other
// references on the line are still substituted.
TEST_F(Substitute, LongLinesAreNeverCut) {
  // From report level 2, each refused substitution writes a line to standard error.
  reader.report_level = 2;
  define(kTableSetrepsym, "V='" + std::string(250, 'v') + "'");
  define(kTableSetrepsym, "S='s'");
  std::string tail(200, 't');
  vrx_test::CaptureStderr err;
  // The line has 3 + 1 + 200 + 1 + 3 = 208 characters; V would add 247 and pass 260, so %V% stays
  // as written. S still shrinks the line to 206, and the two freed columns are blanked.
  Result r = substitute("%V% " + tail + " %S%");
  EXPECT_EQ(r.line, "%V% " + tail + " s  ");
  EXPECT_EQ(r.count, 1);
  Result wide = substitute("%S,1000%");
  EXPECT_EQ(wide.line, "%S,1000%");
  EXPECT_EQ(wide.count, 0);
  Result fits = substitute("%S,260%");
  // 260 is exactly the line size: 259 blanks and the value, with length 260.
  EXPECT_EQ(fits.line, std::string(259, ' ') + "s");
  EXPECT_EQ(fits.length, 260);
  // The largest 32-bit width is refused like 1000, with no wrap-around into a small width.
  Result max = substitute("%S,2147483647%");
  EXPECT_EQ(max.count, 0);
  // One line each for %V%, width 1000 and the largest width; every one of these references starts
  // at column 0.
  EXPECT_EQ(err.text(),
            "Symbolic substitution request starting at column 0 not made.  The line would exceed "
            "260 characters\n"
            "Symbolic substitution request starting at column 0 not made.  The line would exceed "
            "260 characters\n"
            "Symbolic substitution request starting at column 0 not made.  The line would exceed "
            "260 characters\n");
}

// A length beyond the reader's line is taken as the line's 260 characters:
// nothing before or after the buffer is read or written.
TEST_F(Substitute, LengthBeyondTheLineIsBounded) {
  define(kTableSetrepsym, "A=1");
  // Guard bytes on both sides of the line, all '#', show any read or write outside it.
  struct Guarded {
    char before[8];
    char line[kLineSize + 1];
    char after[8];
  } g;
  std::memset(&g, '#', sizeof g);
  std::memcpy(g.line, "%A%", 3);
  std::memset(g.line + 3, 'x', kLineSize - 3);
  // 1000 is taken as kLineSize. Replacing "%A%" with "1" shortens the line by 2, and its last two
  // columns become blanks.
  int64_t length = 1000;
  EXPECT_EQ(substituterepsym(g.line, g.line, &length, 0, &reader.deck), 1);
  EXPECT_EQ(length, kLineSize - 2);
  EXPECT_EQ(std::string(g.line, kLineSize), "1" + std::string(kLineSize - 3, 'x') + "  ");
  EXPECT_EQ(std::string(g.before, 8), std::string(8, '#'));
  // The byte at line[kLineSize] is the extra terminator slot, and it must stay '#' too.
  EXPECT_EQ(std::string(g.line + kLineSize, 1) + std::string(g.after, 8), std::string(9, '#'));
}

TEST_F(Substitute, SyntaxErrorLinesFromReportLevelTwo) {
  for (int level : {1, 2}) {
    reader.report_level = level;
    vrx_test::CaptureStderr err;
    // The blank at column 4 breaks the first reference. Scanning resumes at the % at column 6,
    // which has no closing % before the end, so the error is at column 7.
    Result r = substitute("X=%A B%");
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.line, "X=%A B%");
    std::string expected =
        level < 2 ? ""
                  : "Symbolic substitution request starting at column 2 invalid.  Syntax error "
                    "found at column 4\n"
                    "Symbolic substitution request starting at column 6 invalid.  Syntax error "
                    "found at column 7\n";
    EXPECT_EQ(err.text(), expected) << level;
  }
}

TEST_F(Substitute, UseCountsAndDefaultsInTheReport) {
  reader.report_level = 4;
  reader.substitutions = 0;
  define(kTableRepsym, "R=1");
  define(kTableRepsym, "R=2");
  define(kTableSetrepsym, "S='x'");
  // Counts are 2, 1, 2, 0 and 0; the final "%R%" adds 1, giving 6. S's SETREPSYM value wins, so
  // its default "UNUSED" is recorded with 0 uses.
  for (const char* line : {"%R% %R%", "%S:unused%", "%Q:(a b)% %Q:z%", "%U%", "%Q:w"}) {  // the last is broken: not recorded
    reader.substitutions += substitute(line).count;
  }
  // Setting R back to 1 reuses that value's entry (now used once), so R counts as set 2 times, not
  // 3.
  define(kTableRepsym, "R=1");
  reader.substitutions += substitute("%R%").count;
  // Writes the report to the saved lines and releases every table, as the loop below checks.
  finish_replacement();
  const std::vector<std::string> expected = {
      " Symbolic Replacement Variables, Values and Usage Report",
      " There were 6 symbolic replacements.",
      "  ",
      " There is 1 'REPSYM' variable",
      "  Variable 1 with name 'R' was set 2 times",
      "   Value Number  Used Count  Value",
      "            1            1   1",
      "            2            2   2",
      "  ",
      " There is 1 'SETREPSYM' variable",
      "  Variable 1 with name 'S' was set 1 time",
      "   Value Number  Used Count  Value",
      "            1            1   x",
      "  ",
      " No 'DEFREPSYM' variables were defined.",
      "  ",
      " There are 2 'Default' variables",
      "  Variable 1 with name 'Q' was set 2 times",
      "   Value Number  Used Count  Value",
      "            1            1   a b",
      "            2            1   Z",
      "  Variable 2 with name 'S' was set 1 time",
      "   Value Number  Used Count  Value",
      "            1            0   UNUSED",
      "  ",
      " End of Symbolic Replacement Variables, Values and Usage Report",
      "  ",
  };
  EXPECT_EQ(saved_lines(), expected);
  for (const VariableTable& t : replacement.tables) {
    EXPECT_EQ(t.entries, nullptr);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.capacity, 0);
  }
}

TEST_F(Substitute, FindrepsymCountsEveryUse) {
  reader.report_level = 3;
  const char* value = "stale";
  // Not found returns 1 and clears value, even when the table has no entries.
  EXPECT_EQ(findrepsym("A", kTableSetrepsym, 1, &reader.deck, &value), 1);  // no entries
  EXPECT_EQ(value, nullptr);
  define(kTableSetrepsym, "A=1");
  define(kTableSetrepsym, "E=''");
  EXPECT_EQ(findrepsym("B", kTableSetrepsym, 1, &reader.deck, &value), 1);
  EXPECT_EQ(findrepsym("A", kTableSetrepsym, 1, &reader.deck, &value), 0);
  EXPECT_STREQ(value, "1");
  // Each successful lookup adds one use whatever the third argument, so the two finds of A leave
  // use_count at 2; a failed lookup adds nothing.
  EXPECT_EQ(findrepsym("A", kTableSetrepsym, 9, &reader.deck, &value), 0);
  // An empty value is found (result 0) but comes back as a null pointer.
  EXPECT_EQ(findrepsym("E", kTableSetrepsym, 1, &reader.deck, &value), 0);
  EXPECT_EQ(value, nullptr);  // the empty value
  EXPECT_EQ(replacement.tables[kTableSetrepsym].entries[0].current->use_count, 2);
  ASSERT_EQ(unsetrepsym("A", 1, kTableSetrepsym), 0);
  EXPECT_EQ(findrepsym("A", kTableSetrepsym, 1, &reader.deck, &value), 1);  // unset
}

TEST_F(Substitute, UsageRecordsFromLevelFive) {
  vrx_test::TempDir dir;
  std::string path = dir.write("deck.dat", "x\n");
  int64_t file = 0;
  ASSERT_EQ(file_open(0, path.c_str(), &file, nullptr), 0);
  reader.deck.file_number = file;
  reader.report_level = 5;
  reader.substitutions = 1;
  define(kTableRepsym, "R=1");
  define(kTableRepsym, "U=unused");
  // Level 5 reports only REPSYM variables, so S is not listed.
  define(kTableSetrepsym, "S=1");  // level 5 reports REPSYM only
  reader.deck.records_read = 7;
  // Columns are counted from 1: "%R%" after two blanks is column 3, at record 7.
  substitute("  %R%");
  reader.deck.records_read = 9;
  substitute("%R%");
  // A file number of 0 gives "*UNKNOWN*" as the file name in the usage record.
  reader.deck.file_number = 0;  // no name to be had
  substitute("%R%");
  finish_replacement();
  const std::vector<std::string> expected = {
      " Symbolic Replacement Variables, Values and Usage Report",
      " There was 1 symbolic replacement.",
      "  ",
      " There are 2 'REPSYM' variables",
      "  Variable 1 with name 'R' was set 1 time",
      "   Value 1 (used 3 times) is: 1",
      "      Record  Col  File",
      "           7    3  " + path,
      "           9    1  " + path,
      "           9    1  *UNKNOWN*",
      "  Variable 2 with name 'U' was set 1 time",
      "   Value 1 (used 0 times) is: UNUSED",
      "  ",
      " End of Symbolic Replacement Variables, Values and Usage Report",
      "  ",
  };
  EXPECT_EQ(saved_lines(), expected);
}

// A usage record that cannot be had is reported; the substitution is made.
TEST_F(Substitute, UsageRecordWithoutMemory) {
  reader.report_level = 6;
  define(kTableRepsym, "R=1");
  vrx_test::CaptureStderr err;
  // At level 6 the first allocation is the usage record; its size in the message is
  // sizeof(UsageRecord) + 10.
  vrx::os::inject_allocation_failure(1);
  Result r = substitute("%R%");
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(r.line, "1  ");
  std::string text = err.text();
  EXPECT_EQ(text,
            "*** GETLIN *** Unable to allocate space for usage record, requested size = " +
                std::to_string(sizeof(UsageRecord) + 10) + " bytes\n");
}

// Uses and defaults that could not be recorded leave the substitution as
// it is, and the report says by how many it is incomplete: a usage record
// (report level 5), each allocation of a default's entry (level 4).
TEST_F(Substitute, UnrecordedUsesAndDefaultsMarkTheReport) {
  struct Case {
    const char* name;
    int level;
    std::string text;
    long allocation;  // the one made to fail
    std::string line;
  };
  // At level 5 the first allocation is the usage record. At level 4 an inline default allocates
  // its table, its name and its value, in that order.
  const std::vector<Case> cases = {
      {"a usage record", 5, "%R%", 1, "1  "},
      {"a default's table", 4, "%B:2%", 1, "2    "},
      {"a default's name", 4, "%B:2%", 2, "2    "},
      {"a default's value", 4, "%B:2%", 3, "2    "},
  };
  const std::string note =
      " *** This report is incomplete: 1 use or default could not be recorded for lack of "
      "memory.";
  for (const auto& c : cases) {
    reader.report_level = c.level;
    define(kTableRepsym, "R=1");
    vrx_test::CaptureStderr err;
    vrx::os::inject_allocation_failure(c.allocation);
    Result r = substitute(c.text);
    vrx::os::inject_allocation_failure(0);
    EXPECT_EQ(r.line, c.line) << c.name;
    finish_replacement();
    std::vector<std::string> lines = saved_lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), note) << c.name;
    VRXfreeGetlinRepsymLines();
    // The count starts again with the next tables.
    define(kTableRepsym, "R=1");
    substitute(c.text);
    finish_replacement();
    lines = saved_lines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "  ") << c.name;
    VRXfreeGetlinRepsymLines();
  }
}

TEST_F(Substitute, ReportsAccumulateUntilFreed) {
  reader.report_level = 1;
  // With nothing defined at level 1, the report is one line and a blank line; the next report is
  // appended after it.
  finish_replacement();
  define(kTableSetrepsym, "S=1");  // SETREPSYM is not reported at level 1
  reader.substitutions = 0;
  finish_replacement();
  const std::vector<std::string> expected = {
      " No Symbolic Replacement variables or values were specified.",
      "  ",
      " Symbolic Replacement Variables, Values and Usage Report",
      " There were 0 symbolic replacements.",
      "  ",
      " No 'REPSYM' variables were defined.",
      "  ",
      " End of Symbolic Replacement Variables, Values and Usage Report",
      "  ",
  };
  EXPECT_EQ(saved_lines(), expected);
  VRXfreeGetlinRepsymLines();
  EXPECT_TRUE(saved_lines().empty());
  VRXfreeGetlinRepsymLines();  // an empty list: nothing to do

  reader.report_level = 0;
  // At level 0 no report is written at all.
  finish_replacement();
  EXPECT_TRUE(saved_lines().empty());
}

TEST_F(Substitute, SavedLinesAndTheirFailures) {
  // Copies at most the given count, stopping at a NUL: "abcdef" with 3 saves "abc". It returns 1
  // for a null text or a negative count, and 3 when an allocation fails; a failed save adds no
  // line.
  EXPECT_EQ(VRXsaveGetlinRepsymLine("abcdef", 3), 0);
  EXPECT_EQ(VRXsaveGetlinRepsymLine("xy", 10), 0);  // ends at its NUL
  EXPECT_EQ(VRXsaveGetlinRepsymLine("", 0), 0);
  EXPECT_EQ(VRXsaveGetlinRepsymLine(nullptr, 3), 1);
  EXPECT_EQ(VRXsaveGetlinRepsymLine("a", -1), 1);
  for (long n : {1L, 2L}) {  // the copy, then the node
    vrx::os::inject_allocation_failure(n);
    EXPECT_EQ(VRXsaveGetlinRepsymLine("lost", 4), 3) << n;
    vrx::os::inject_allocation_failure(0);
  }
  EXPECT_EQ(saved_lines(), (std::vector<std::string>{"abc", "xy", ""}));
}

}  // namespace

namespace {

using namespace vrx::reader;

// Every allocation of a report made to fail in turn: one line is missing,
// the others are saved in order, a last line says the report is
// incomplete, and the tables are released all the same.
TEST(ReportWithoutMemory, EachAllocationInTurn) {
  build_char_class_table();
  reader.report_level = 8;
  auto make_tables = [] {
    for (const char* d : {"A=1", "B='two words'"})
      ASSERT_EQ(parserepsym(d, static_cast<int64_t>(std::strlen(d)), kTableRepsym), 0);
    ASSERT_EQ(parserepsym("S=3", 3, kTableSetrepsym), 0);
  };
  make_tables();
  long before = vrx::os::allocation_count();
  finish_replacement();
  // The number of allocations a full level-8 report makes, so each one can be failed in turn
  // below.
  long allocations = vrx::os::allocation_count() - before;
  std::vector<std::string> full;
  for (VRXGetlinLine* n = VRXgetGetlinRepsymLines(nullptr); n; n = n->next) full.emplace_back(n->text);
  VRXfreeGetlinRepsymLines();
  ASSERT_GT(allocations, 0);

  const std::string incomplete =
      " *** This report is incomplete: 1 line could not be stored for lack of memory.";
  for (long n = 1; n <= allocations; ++n) {
    make_tables();
    VRXresetGetlinErrorCode();
    vrx::os::inject_allocation_failure(n);
    finish_replacement();
    vrx::os::inject_allocation_failure(0);
    std::vector<std::string> lines;
    for (VRXGetlinLine* l = VRXgetGetlinRepsymLines(nullptr); l; l = l->next) lines.emplace_back(l->text);
    // Same count as the full report: one line lost and one "incomplete" line added.
    ASSERT_EQ(lines.size(), full.size()) << "allocation " << n;
    EXPECT_EQ(lines.back(), incomplete) << "allocation " << n;
    lines.pop_back();
    // missing is the index of the first line that differs; every line after it is the full
    // report's line shifted up by one.
    size_t missing = 0;
    while (missing < lines.size() && lines[missing] == full[missing]) ++missing;
    for (size_t i = missing; i < lines.size(); ++i) EXPECT_EQ(lines[i], full[i + 1]) << n;
    for (const VariableTable& t : replacement.tables) EXPECT_EQ(t.entries, nullptr) << n;
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    EXPECT_EQ(code, 0) << "the loss is in the report itself; allocation " << n;
    VRXfreeGetlinRepsymLines();
  }
}

// Every allocation from the n-th on fails: the lines from there on are
// lost and so is the line that would say so; a fatal message on the
// reader's message path gives the count instead (error code -208). A
// report whose every line was stored leaves no message.
TEST(ReportWithoutMemory, LostWithTheLineThatSaysSo) {
  build_char_class_table();
  reader.report_level = 1;
  auto report = [](long from, std::string* out) {
    EXPECT_EQ(parserepsym("A=1", 3, kTableRepsym), 0);
    VRXresetGetlinErrorCode();
    vrx_test::CaptureStdout capture;
    // Every allocation from the given one on fails, not just that one.
    if (from > 0) vrx::os::inject_allocation_failures_from(from);
    finish_replacement();
    vrx::os::inject_allocation_failure(0);
    *out = capture.text();
    size_t lines = 0;
    for (VRXGetlinLine* l = VRXgetGetlinRepsymLines(nullptr); l; l = l->next) ++lines;
    VRXfreeGetlinRepsymLines();
    return lines;
  };
  std::string out;
  const size_t full = report(0, &out);
  // A report whose lines were all stored prints nothing.
  EXPECT_EQ(out, "");
  ASSERT_GT(full, 2u);
  // Two allocations per line (its text and its node).
  struct Case {
    long from;
    size_t kept;
  };
  const Case cases[] = {{1, 0}, {4, 1}, {static_cast<long>(2 * full - 1), full - 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(report(c.from, &out), c.kept) << c.from;
    const std::string lost = std::to_string(full - c.kept);
    // The text's lines joined again: where it wraps depends on the count.
    for (size_t p; (p = out.find("\n    ", 40)) != std::string::npos;) out.replace(p, 5, " ");
    EXPECT_EQ(out,
              "\n*** SYSTEM FATAL MESSAGE (fn: GETLIN)\n"
              "    Not enough memory to store the symbolic replacement usage report: " + lost +
                  " of its lines are missing, and the line that says so could not be "
                  "stored.\n")
        << c.from;
    int32_t code = 0;
    VRXgetGetlinErrorCode(&code);
    EXPECT_EQ(code, -208) << c.from;
  }
}

}  // namespace
