// The keyed trace: its level from MEMOPTS (read once), its destinations,
// and the report of memory-layer codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "keyed_test_helpers.h"
#include "test_support.h"

namespace {

using namespace keyed_test;

// One keyed allocation (its first lines are written at levels 2 and 3) and
// what reached the routine.
std::vector<std::string> allocation_lines(const char* memopts) {
  vrx_test::set_env("MEMOPTS", memopts);
  capture_trace();
  int64_t h = 0, rc = 0;
  VRXallocinitMemoryFromContext(1, 8, "TPLAIN", &rc);  // reads the level, unkeyed
  // Drops the lines of the unkeyed call so that only the keyed allocation's lines are returned.
  lines().clear();
  VRXallocateMemoryFromContext(nullptr, &h, 8, "TPLAIN", &rc);
  return lines();
}

TEST(KeyedTrace, NoMemoptsMeansLevelZero) {
  EXPECT_TRUE(allocation_lines(nullptr).empty());
}

TEST(KeyedTrace, UpperCaseNoContextIsLevelZero) {
  // Upper-case "NOCONTEXT" among the options writes nothing.
  EXPECT_TRUE(allocation_lines("bounds,NOCONTEXT").empty());
}

TEST(KeyedTrace, ContextWithDigitsSetsTheLevelWhateverItsCase) {
  // Level 2: the heading of the allocation, not the level-3 length line.
  EXPECT_EQ(allocation_lines("Context2"),
            (std::vector<std::string>{"VRXallocateMemoryFromContext: "}));
}

TEST(KeyedTrace, TheLastContextOptionWinsAndContextEqualsIsNotOne) {
  // The last option, context=7, is not taken as a level, so context3 sets level 3 and debug0 plays
  // no part. Level 3 adds the length line, where 8 bytes are 1 word.
  std::vector<std::string> got = allocation_lines("context3,debug0,context=7");
  EXPECT_EQ(got, (std::vector<std::string>{"VRXallocateMemoryFromContext: ",
                                           "   area length: 8 bytes, 1 words"}));
}

TEST(KeyedTrace, TheLevelIsReadOnce) {
  // Once the level has been read as 0, a later change to MEMOPTS is not seen.
  allocation_lines(nullptr);
  vrx_test::set_env("MEMOPTS", "context4");
  int64_t h = 0, rc = 0;
  VRXallocateMemoryFromContext(nullptr, &h, 8, "TPLAIN", &rc);
  EXPECT_TRUE(lines().empty());
}

TEST(KeyedTrace, LinesGoToStandardOutputByDefault) {
  vrx_test::CaptureStdout out;
  // A length of 10 cuts the text to "first line". A length of 0 and a null text each write one
  // blank line.
  VRXprintTraceMsg("first line and more", 10);
  VRXprintTraceMsg("ignored", 0);
  VRXprintTraceMsg(nullptr, 5);
  EXPECT_EQ(out.text(), "first line\n \n \n");
}

TEST(KeyedTrace, AStreamOrARoutineReceivesTheLines) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  VRXsetTraceFile(f);
  VRXprintTraceMsg("to the file", 11);
  std::rewind(f);
  char buf[64] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "to the file\n");
  std::fclose(f);

  capture_trace();
  // With the routine installed, a length of 3 passes "abc". An empty line arrives as a blank plus
  // a NUL, with length 2.
  VRXprintTraceMsg("abcdef", 3);
  VRXprintTraceMsg("", 0);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], "abc");
  EXPECT_EQ(lines()[1], std::string(" \0", 2)) << "an empty line: the blank with the length 2";

  // A routine sees an empty line as the one-blank text with the length 2.
  static int32_t seen_length = 0;
  // A lambda with no captures converts to the routine's function pointer. A negative length is
  // treated as an empty line.
  VRXsetTraceRoutine([](const char*, int32_t length) { seen_length = length; });
  VRXprintTraceMsg("x", -4);
  EXPECT_EQ(seen_length, 2);

  // A null file turns the trace off, so nothing reaches standard output.
  VRXsetTraceFile(nullptr);  // writes nothing
  vrx_test::CaptureStdout out;
  VRXprintTraceMsg("nowhere", 7);
  EXPECT_EQ(out.text(), "");
}

TEST(KeyedTrace, MemoryLayerCodesAtLevelZeroWriteOnlyTheirText) {
  vrx_test::set_env("MEMOPTS", nullptr);
  capture_trace();
  VRXtraceMemoryMgtError(210);
  int64_t five = 5;
  // At level 0, code 210 writes only its message text, and code 5 writes nothing.
  VRX_TRC_MEMORY_ERROR(&five);
  EXPECT_EQ(lines(), (std::vector<std::string>{Get_Mem_Error_Message(210)}));
}

TEST(KeyedTrace, MemoryLayerCodesAtLevelThreeShowTheRange) {
  vrx_test::set_env("MEMOPTS", "context3");
  capture_trace();
  VRXtraceMemoryMgtError(201);
  VRXtraceMemoryMgtError(5);
  // At level 3, every code prints the 201..231 range line. Only the in-range code 201 adds the
  // retcode0 line and its message.
  EXPECT_EQ(lines(), (std::vector<std::string>{" retcode=201, min=201, max=231", " retcode0=201",
                                               Get_Mem_Error_Message(201),
                                               " retcode=5, min=201, max=231"}));
}

TEST(KeyedTrace, LongNamesAreCutToTheLineBufferNeverOverrun) {
  vrx_test::set_env("MEMOPTS", nullptr);
  capture_trace();
  std::string huge(5000, '$');  // no context name at all
  int64_t h = 0;
  void* memory = nullptr;
  uint64_t length = 0;
  int64_t rc = 0;
  // The 5000-character context name is refused with 402. The single trace line is cut to 1023
  // characters: the heading followed by as much of the name as fits.
  VRXgetMemoryDataFromKeyContext(" ", &h, huge.c_str(), &memory, &length, &rc);
  EXPECT_EQ(rc, 402);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].size(), 1023u);
  const std::string head = "VRXGetMemoryDataFromKeyContext: the area context name is not valid: ";
  EXPECT_EQ(lines()[0], head + huge.substr(0, 1023 - head.size()));
}

}  // namespace
