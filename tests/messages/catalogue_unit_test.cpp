// The reader's message catalogue, message blocks and wrapping: whole output
// texts, severities, the error code, echo and timestamp lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages/messages.h"
#include "os/alloc.h"
#include "test_support.h"

namespace {

using vrx::messages::getlinmessage;

// This list is shared by record_line and every test that registers it. Tests clear it before use
// so that earlier lines do not count.
std::vector<std::string> lines;
// The length argument is ignored; the text is copied up to its terminator.
void record_line(const char* text, int32_t) { lines.push_back(text); }

// Runs the catalogue with standard output captured; returns what it wrote.
std::string message_output(int32_t type, const std::string& params, int32_t count) {
  vrx_test::CaptureStdout out;
  getlinmessage(&type, params.data(), &count, static_cast<int32_t>(params.size()));
  return out.text();
}

// Reads the code left by the messages so far. In these tests fatal messages leave -208 and
// warnings leave 0.
int32_t error_code() {
  int32_t code = 0;
  VRXgetGetlinErrorCode(&code);
  return code;
}

// --- wrapping --------------------------------------------------------------

struct WrapCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

// An indent of 4 at width 80 leaves 75 text characters per line. a59+" "+b40 breaks at the blank
// in column 60. 150 x's with no blank break hard after each 75. A blank exactly in column 76 still
// serves as the break point.
TEST(Wrap, LinesAtWidth80Indent4) {
  const std::string a59(59, 'a'), b40(40, 'b'), x75(75, 'x'), y50(50, 'y');
  const WrapCase cases[] = {
      {"blank at 60 breaks after 59", a59 + " " + b40, {"    " + a59, "    " + b40}},
      {"no blank: 75 characters a line", x75 + x75 + y50,
       {"    " + x75, "    " + x75, "    " + y50}},
      {"empty line inside", "one\n\ntwo\n", {"    one", "    ", "    two"}},
      {"blanks before a line feed dropped", "one   \ntwo", {"    one", "    two"}},
      {"leading blanks of a line kept", "one\n  two\n", {"    one", "      two"}},
      {"blank run at the break dropped", x75.substr(0, 70) + "     z", {"    " + x75.substr(0, 70), "    z"}},
      {"blank in column 76 counts", x75 + " tail", {"    " + x75, "    tail"}},
      {"nothing", "", {}},
  };
  // Wrapped lines are delivered through the message routine, so registering record_line lets them
  // be compared directly.
  VRXsetGetlinMessageRoutine(record_line);
  for (const auto& c : cases) {
    lines.clear();
    vrx::messages::wrapmsgtext(4, c.text.c_str());
    EXPECT_EQ(lines, c.expected) << c.name;
  }
}

// console_width falls back to 80 when standard output is not a terminal, and the capture has
// redirected it to a file.
TEST(Wrap, WidthIs80WhenStdoutIsNoTerminal) {
  vrx_test::CaptureStdout out;  // a file, not a terminal
  EXPECT_EQ(vrx::messages::console_width(), 80);
}

// With an indent of 200 no text fits in 80 columns. The wrap still emits one character per line,
// so "ab cd" gives four lines and the loop ends; the first line is 200 blanks and "a".
TEST(Wrap, HugeIndentStillMovesOn) {
  VRXsetGetlinMessageRoutine(record_line);
  lines.clear();
  vrx::messages::wrapmsgtext(200, "ab cd");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], std::string(200, ' ') + "a");
}

// --- message blocks --------------------------------------------------------

TEST(Catalogue, BeginBulkWarningWholeOutput) {
  // Type 6 takes no parameters and is a warning, so the error code stays 0. The output is a blank
  // line, the header, then the indented text.
  std::string out = message_output(6, "", 0);
  EXPECT_EQ(out,
            "\n*** USER WARNING MESSAGE (fn: GETLIN)\n"
            "    The BEGIN BULK statement is missing.\n");
  EXPECT_EQ(error_code(), 0);
}

TEST(Catalogue, NotFoundMessageWholeOutputAndEcho) {
  // Type 1 places its four parameters in the text, and as a fatal INCLUDE message it also echoes a
  // $INCLUDE ... FAILED line and sets -208.
  std::string out = message_output(1, "INCLUDE|part1|/decks/main.dat|12", 4);
  EXPECT_EQ(out,
            "\n*** USER FATAL MESSAGE (fn: GETLIN)\n"
            "    A requested INCLUDE file was not found.  File 'part1' is included in file\n"
            "    '/decks/main.dat' at statement number 12.  The \"INCLUDE\" request is\n"
            "    skipped.\n"
            "                              $INCLUDE part1 FAILED\n");
  EXPECT_EQ(error_code(), -208);
}

// Each text with its parameters in place, before wrapping. Every wrapped
// line must be the text at its place, blank for blank; only the breaks (a
// blank run or a line feed) are left out. The wrap itself is checked above
// and by the whole-output cases.
struct MessageCase {
  int32_t type;
  const char* params;
  int32_t count;
  const char* header;
  const char* text;
  bool fatal;
};

// Types 0 and 16 fall into the generic fatal text, which lists six parameters; those past the
// count given come out empty.
const MessageCase kMessages[] = {
    {2, "INCLUDE|5|13|/a/b.dat|/a/main.dat|7", 6, "USER FATAL",
     "Open for INCLUDE file failed. Error flag = 5, error code = 13.\nFile '/a/b.dat' is "
     "included in file '/a/main.dat' at statement number 7.  The \"INCLUDE\" request is "
     "skipped.\n",
     true},
    {3, "10|deep.dat|/a/nine.dat|3", 4, "USER FATAL",
     "The input file INCLUDE nest depth (= 10) has been exceeded.  File 'deep.dat' is "
     "included in file '/a/nine.dat' at statement number 3.  The \"INCLUDE\" request is "
     "skipped.\n",
     true},
    {4, "1240 (HNDIDX=1)", 1, "SYSTEM FATAL",
     "Internal logic error encountered.  INCLUDE processing found an invalid handle.  "
     "Handle value is 1240 (HNDIDX=1).\n",
     true},
    {5, "2|INPUT|/a/x.dat|Access is denied.", 4, "USER FATAL",
     "I/O error encountered reading INPUT file. IOSTAT = 2.  User action: Check status of "
     "file or filesystem.  File is '/a/x.dat'.  Error message is 'Access is denied.'\n",
     true},
    {7, "", 0, "USER WARNING", "The ENDDATA statement is missing.\n", false},
    {10, "RFINCLUDE||/a/main.dat|4", 4, "USER FATAL",
     "No file name was specified for RFINCLUDE statement.  Statement is included in file "
     "'/a/main.dat' at statement number 4.  The \"RFINCLUDE\" request is skipped.\n",
     true},
    {11, "INCLUDE|260|abc|/a/main.dat|9", 5, "USER FATAL",
     "File name specified on INCLUDE statement exceeds maximum allowable length of 260.  "
     "File 'abc' is included in file '/a/main.dat' at statement number 9.  The \"INCLUDE\" "
     "request is skipped.\n",
     true},
    {13, "RFALTER|part|/a/main.dat|2", 4, "USER FATAL",
     "End-of-file encountered while building RFALTER file name.  Partial filename 'part' is "
     "included in file '/a/main.dat' at statement number 2.  The \"RFALTER\" request is "
     "skipped.\n",
     true},
    {15, "INCLUDE|9|/models/x*/wing.dat|/a/main.dat|5", 5, "USER FATAL",
     "Syntax error found at column 9 in subdirectory search request in INCLUDE file "
     "name.\nFile '/models/x*/wing.dat' is specified in file '/a/main.dat' at statement "
     "number 5.\nThe \"INCLUDE\" request is skipped.\n",
     true},
    {17, "%SETREPSYM|/a/main.dat|12", 3, "SYSTEM FATAL",
     "Not enough memory to carry out the %SETREPSYM directive.  The directive is in file "
     "'/a/main.dat' at statement number 12.  Statements that refer to the variable it sets "
     "will not read as the deck intends.\n",
     true},
    {18, "7", 1, "SYSTEM FATAL",
     "Not enough memory to store the symbolic replacement usage report: 7 of its lines are "
     "missing, and the line that says so could not be stored.\n",
     true},
    {19, "", 0, "SYSTEM FATAL",
     "Not enough memory for the table of bulk data statement names.  Bulk data statements "
     "are not recognised as such in this deck.\n",
     true},
    {0, "a|b", 2, "SYSTEM FATAL",
     "Unknown error reported by GETLIN, MSGTYP value = 0, MSGVAR = 2.\nParameter 1: "
     "'a'\nParameter 2: 'b'\nParameter 3: ''\nParameter 4: ''\nParameter 5: ''\nParameter 6: "
     "''\n",
     true},
    {16, "", 0, "SYSTEM FATAL",
     "Unknown error reported by GETLIN, MSGTYP value = 16, MSGVAR = 0.\nParameter 1: "
     "''\nParameter 2: ''\nParameter 3: ''\nParameter 4: ''\nParameter 5: ''\nParameter 6: "
     "''\n",
     true},
};

// True when the delivered body lines are `text` cut by the wrapping rule:
// each line (after its four blanks) is the text at the current place, and
// only the blank run and one line feed after it are left out. Blanks inside
// a line are compared exactly.
bool wrapped_from(const std::string& body, const std::string& text, std::string* why) {
  // pos advances through text while start advances through body. After each line, the blank run
  // and at most one line feed consumed by the wrap are skipped in text.
  size_t pos = 0, start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(start, end - start);
    start = end + 1;
    // The comma operator stores the reason and yields false in a single return.
    if (line.compare(0, 4, "    ") != 0) return *why = "no indent: " + line, false;
    line = line.substr(4);
    if (text.compare(pos, line.size(), line) != 0)
      return *why = "line '" + line + "' differs from '" + text.substr(pos, line.size()) + "'",
             false;
    pos += line.size();
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  // Any text not covered by the delivered lines means the wrap dropped content.
  if (pos != text.size()) return *why = "text left over: " + text.substr(pos), false;
  return true;
}

TEST(Catalogue, EveryTypeTextSeverityAndErrorCode) {
  for (const auto& c : kMessages) {
    // Resetting first keeps a -208 from an earlier fatal entry from passing the check on the
    // warning, type 7.
    VRXresetGetlinErrorCode();
    std::string out = message_output(c.type, c.params, c.count);
    std::string header = std::string("\n*** ") + c.header + " MESSAGE (fn: GETLIN)\n";
    // ASSERT stops at a wrong header, since the body offsets taken below would then be
    // meaningless.
    ASSERT_EQ(out.substr(0, header.size()), header) << "type " << c.type;
    std::string body = out.substr(header.size());
    // Every body line: four blanks, then at most 75 characters.
    size_t start = 0;
    while (start < body.size()) {
      size_t end = body.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      std::string line = body.substr(start, end - start);
      EXPECT_EQ(line.substr(0, 4), "    ") << "type " << c.type;
      // Four blanks plus at most 75 characters makes 79.
      EXPECT_LE(line.size(), 79u) << "type " << c.type;
      start = end + 1;
    }
    std::string why;
    EXPECT_TRUE(wrapped_from(body, c.text, &why)) << "type " << c.type << ": " << why;
    EXPECT_EQ(error_code(), c.fatal ? -208 : 0) << "type " << c.type;
  }
}

// Parameters are split at '|', up to count and at most six. A count of zero or below yields six
// empty ones, and empty fields between separators stay empty.
TEST(Catalogue, ParameterSplitting) {
  struct Case {
    const char* params;
    int32_t count;
    const char* expected[6];
  };
  const Case cases[] = {
      {"p1|p2|p3|p4|p5|p6|p7|p8", 8, {"p1", "p2", "p3", "p4", "p5", "p6"}},
      {"p1|p2|p3", 2, {"p1", "p2", "", "", "", ""}},
      {"no separators", 3, {"no separators", "", "", "", "", ""}},
      {"p1|p2", 0, {"", "", "", "", "", ""}},
      {"p1|p2", -4, {"", "", "", "", "", ""}},
      {"|middle||", 6, {"", "middle", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    // Type 16 is used because its text prints all six parameters.
    std::string out = message_output(16, c.params, c.count);
    for (int i = 0; i < 6; ++i) {
      std::string line =
          "    Parameter " + std::to_string(i + 1) + ": '" + c.expected[i] + "'\n";
      EXPECT_NE(out.find(line), std::string::npos) << c.params << " parameter " << i + 1;
    }
  }
}

TEST(Catalogue, ParameterTextLengthIsRespected) {
  // Only the first 5 characters belong to the parameters.
  int32_t type = 0, count = 2;
  vrx_test::CaptureStdout out;
  // A length of 5 cuts "ab|cdXXXX" to "ab|cd", so parameter 2 is "cd", not "cdXXXX".
  getlinmessage(&type, "ab|cdXXXX", &count, 5);
  std::string text = out.text();
  EXPECT_NE(text.find("Parameter 2: 'cd'"), std::string::npos);
}

// --- echo and timestamp lines ----------------------------------------------

struct StatsCase {
  int32_t type;
  const char* line;
  const char* echo;  // on standard output; "" for none
  bool timestamp;
};

// Types 8, 9 and 12 stamp the line on standard error. Types 8 and 9 also echo on standard output
// for an INCLUDE file but not for the JID file. Type 14 writes to neither.
TEST(Catalogue, StatisticsEchoAndTimestampLines) {
  const StatsCase cases[] = {
      {8, "Reading INCLUDE file \"/a/part1.dat\"",
       "                              $INCLUDE \"/a/part1.dat\"\n", true},
      {9, "12 records read from INCLUDE file \"/a/part1.dat\"",
       "                              $END OF INCLUDE FILE \"/a/part1.dat\"\n", true},
      {9, "40 records read from JID file \"/a/main.dat\"", "", true},
      {12, "A total of 52 records were read from 2 files.", "", true},
      {14, "INCLUDE|/a/part1.dat|12", "", false},
  };
  for (const auto& c : cases) {
    vrx_test::CaptureStderr err;
    std::string out;
    {
      vrx_test::CaptureStdout capture;
      int32_t type = c.type, count = 1;
      // The length passed is one past the text, covering its terminator.
      getlinmessage(&type, c.line, &count, static_cast<int32_t>(std::string(c.line).size()) + 1);
      out = capture.text();
    }
    EXPECT_EQ(out, c.echo) << c.line;
    std::string stamp = err.text();
    if (c.timestamp) {
      // " HH:MM:SS  <line>\n" (time of day in the C locale's %X form).
      ASSERT_EQ(stamp.size(), 11 + std::string(c.line).size() + 1) << stamp;
      std::string when = stamp.substr(1, 8);
      for (size_t i = 0; i < when.size(); ++i)
        EXPECT_TRUE(i % 3 == 2 ? when[i] == ':' : isdigit(static_cast<unsigned char>(when[i])))
            << stamp;
      // Removing the eight time characters leaves only the fixed parts to compare.
      EXPECT_EQ(stamp.substr(0, 1) + stamp.substr(9), std::string(" ") + "  " + c.line + "\n");
    } else {
      EXPECT_EQ(stamp, "");
    }
    EXPECT_EQ(error_code(), 0);
  }
}

// --- routing when memory runs out ------------------------------------------

TEST(Routing, RoutineStillGetsTheLineWhenTheCopyFails) {
  VRXsetGetlinMessageRoutine(record_line);
  lines.clear();
  // With an allocation failure injected, the terminated copy cannot be made. The routine still
  // gets the text within the given length, here the first 4 characters.
  vrx::os::inject_allocation_failure(1);
  VRXprintGetlinMsg("kept although no copy could be made", 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "kept");
}

}  // namespace
