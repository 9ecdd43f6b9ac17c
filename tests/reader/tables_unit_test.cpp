// The character class table (every byte value) and statement classification
// against the three keyword tables.
#include <gtest/gtest.h>

#include <string>

#include "os/alloc.h"
#include "reader/keyword_tables.h"
#include "reader/reader.h"
#include "test_support.h"
#include "vrx_messages.h"

namespace {

using namespace vrx::reader;

// Class bits and normalised character of each listed character; every byte
// value not listed is "other" and normalises to the vertical bar.
struct ClassRow {
  const char* chars;
  uint32_t bits;
};
const ClassRow kListed[] = {
    {"=()*/", 0x80}, {"+-", 0x280}, {"\"#&;:<>?@![]^%\\", 0},
    {"\t", 0x20},    {"_", 0x40},   {"$", 0x800},
    {" ", 0x10},     {"'", 0x100},  {",", 0x8},
    {".", 0x400},
};

TEST(CharClassTable, EveryByteValue) {
  build_char_class_table();
  for (int c = 0; c < 256; ++c) {
    uint32_t bits = 0x2000;
    int norm = '|';
    if (c >= 'A' && c <= 'Z') bits = 0x4, norm = c;
    if (c >= 'a' && c <= 'z') bits = 0x2, norm = c - 32;
    if (c >= '0' && c <= '9') bits = 0x1, norm = c;
    for (const auto& row : kListed)
      if (c != 0 && std::string(row.chars).find(static_cast<char>(c)) != std::string::npos)
        bits = row.bits, norm = c;
    uint64_t expected = bits | (static_cast<uint64_t>(norm) << 16);
    EXPECT_EQ(reader.char_class[c], expected) << "byte " << c;
  }
}

class Classify : public ::testing::Test {
 protected:
  void SetUp() override {
    build_char_class_table();
    prepare_keyword_tables();
  }
  // The keyword as the reader forms it: first word, upper case, 16 wide.
  static std::string keyword_of(const std::string& line) {
    std::string kw;
    size_t i = line.find_first_not_of(" \t,");
    if (i != std::string::npos) {
      if (!isalpha(static_cast<unsigned char>(line[i]))) {
        kw = line[i];
      } else {
        while (i < line.size() && kw.size() < 16 &&
               (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
          kw += static_cast<char>(toupper(static_cast<unsigned char>(line[i++])));
      }
    }
    kw.resize(16, ' ');
    return kw;
  }
  static int classify(const std::string& line, int flags) {
    std::string kw = keyword_of(line);
    return classifystatement(kw.data(), line.data(), static_cast<int64_t>(line.size()), flags);
  }
};

TEST_F(Classify, StatementsByRule) {
  struct Case {
    const char* line;
    int flags;
    int expected;
  };
  const Case cases[] = {
      // Case control, rule code 2: "=" or "(" after the word, or nothing.
      {"DISP=ALL", 2, 2},
      {"DISP(PLOT)=ALL", 2, 2},
      {"DISP", 2, 2},
      {"disp = all", 2, 2},
      {"DISP ALL", 2, 0},
      {"DISP ALL", 6, 0},
      // Rule code 1: the abbreviation alone.
      {"SUBCASE 1", 2, 2},
      {"SUBC", 2, 2},
      {"PEN 1", 2, 2},
      // Rule code 3: as 2, or "=" anywhere after the word.
      {"MASS 1.0", 2, 0},
      {"MASS = 1", 2, 2},
      {"MASS 1 = 2", 2, 2},
      {"MASS", 6, 0},
      {"SET 1 = 1,2,3", 2, 2},
      // A word longer than 25 characters is not skipped whole.
      {"DISPLACEMENTSOFEVERYTHINGATONCE=ALL", 2, 0},
      // Bulk data entries.
      {"GRID, 1, , 0., 0., 0.", 4, 4},
      {"GRID*   1", 4, 4},
      {"GRID    1       0", 4, 4},
      {"grid,1", 4, 4},
      {"  GRID 1", 4, 0},
      {"+CONT 1", 4, 4},
      {"*CONT 1", 4, 4},
      {"NOTABULK 1", 4, 0},
      {",", 4, 0},
      {"CQUAD4\t1", 4, 0},  // the tab is taken as a character of the name
      {"RANDT2** 1", 4, 4},
      {"RANDT2* 1", 4, 0},
      // Case control before bulk data: FORCE = 1 is a command.
      {"FORCE = 1", 6, 2},
      {"FORCE,1,2,1.0", 6, 4},
      // File management: 4 or more characters find the statement they begin.
      {"ASSIG X", 1, 1},
      {"DBLO", 1, 1},
      {"DBLOCATEXYZ", 1, 1},
      {"ASS", 1, 0},
      {"ASSIGN", 1, 1},
      {"ASSIGNMENTS", 1, 0},
      {"INIT MASTER", 7, 1},
      // Flags select the tests; the first that succeeds decides.
      {"DISP=ALL", 4, 0},
      {"GRID,1", 2, 0},
      {"ASSIGN", 6, 0},
      {"", 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.line, c.flags), c.expected) << c.line;
}

// Lines whose result tells the rule codes apart ("X 1" is a command by rule
// 1 only; "X" alone by rule 2 only; "X 1 = 2" by rules 1 and 3), for the
// abbreviations shorter than four characters and for a few rows per rule.
TEST_F(Classify, RuleCodesAndShortAbbreviations) {
  struct Case {
    const char* line;
    int flags;
    int expected;
  };
  const Case cases[] = {
      // Rule 1.
      {"PEN 3", 2, 2},
      {"PENS 3", 2, 2},
      {"PENX 3", 2, 0},
      {"PAGE 5", 2, 2},
      {"MBMA 1", 2, 2},
      {"XPYU 1", 2, 2},
      {"BSQUEAL 1", 2, 2},
      // Rule 2.
      {"BC 1", 2, 0},
      {"BC=1", 2, 2},
      {"BC", 2, 2},
      {"BCX=1", 2, 0},
      {"ESE=ALL", 2, 2},
      {"IC(PHYS)=1", 2, 2},
      {"MPC = 1", 2, 2},
      {"P2G = X", 2, 2},
      {"SPC 1 = 2", 2, 0},
      {"SYM=1", 2, 2},
      {"TFL = 1", 2, 2},
      {"EDE = 1", 2, 2},
      {"EKE = 1", 2, 2},
      {"AERC 1 = 2", 2, 0},
      {"DISP 5", 2, 0},
      // Rule 3.
      {"NSM 1 = 2", 2, 2},
      {"NSM 1", 2, 0},
      {"NSM", 2, 0},
      {"NSM", 6, 4},  // goes on to the bulk data test, where NSM is a name
      {"SET2 1 = 3", 2, 2},
      {"GPKE 1 = 2", 2, 2},
      {"UNGL 1 = 2", 2, 2},
      {"BCHA 1 = 2", 2, 2},
      // File management names compared on their full slot.
      {"KELP", 1, 1},
      {"DEAS", 1, 1},
      {"DEASSIGN X", 1, 1},
      {"CORVANE", 1, 1},
      {"DBSETDE", 1, 1},
      {"DBSETDELX", 1, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.line, c.flags), c.expected) << c.line;
}

TEST_F(Classify, EveryTableNameIsFound) {
  for (const char* name : kFileManagementStatements)
    EXPECT_EQ(classify(name, 1), 1) << name;
  for (const auto& row : kCaseControlCommands) {
    std::string kw = std::string(row.abbreviation);
    kw.resize(16, ' ');
    std::string text = std::string(row.abbreviation) + " = 1";
    EXPECT_EQ(classifystatement(kw.data(), text.data(), static_cast<int64_t>(text.size()), 2), 2)
        << row.abbreviation;
  }
  for (const char* name : kBulkDataNames) {
    std::string line = std::string(name) + ",1";
    int expected = std::string(name) == "RANDT2*" ? 0 : 4;  // its "*" reads as large field
    EXPECT_EQ(classify(line, 4), expected) << name;
  }
}

// Without memory for the bulk name table no bulk data name is recognised,
// and a fatal message says so (the error code is set): the deck would not
// read as written.
TEST(ClassifyNoMemory, BulkTableMissingRecognisesNoBulkNames) {
  build_char_class_table();
  VRXresetGetlinErrorCode();
  vrx_test::CaptureStdout out;
  vrx::os::inject_allocation_failure(1);
  prepare_keyword_tables();
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(reader.bulk_count, 0);
  EXPECT_EQ(out.text(),
            "\n*** SYSTEM FATAL MESSAGE (fn: GETLIN)\n"
            "    Not enough memory for the table of bulk data statement names.  Bulk data\n"
            "    statements are not recognised as such in this deck.\n");
  int32_t code = 0;
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, -208);
  std::string kw = "GRID            ";
  std::string line = "GRID,1";
  EXPECT_EQ(classifystatement(kw.data(), line.data(), 6, 4), 0);
  EXPECT_EQ(classifystatement("+               ", "+A", 2, 4), 4);
  std::string disp = "DISP            ";
  EXPECT_EQ(classifystatement(disp.data(), "DISP=ALL", 8, 6), 2);
}

}  // namespace
