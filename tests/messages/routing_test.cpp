// Message routing as a caller sees it: the first line on standard output,
// a registered routine, a silenced routing, and the reader error code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_messages.h"

namespace {

struct Delivered {
  std::string text;  // up to the terminator the routine was handed
  int32_t length;
};
std::vector<Delivered> delivered;

void record_line(const char* text, int32_t length) { delivered.push_back({text, length}); }

struct LineCase {
  const char* text;
  int64_t length;
  const char* on_stream;   // what standard output receives
  const char* to_routine;  // what the routine receives (NUL-terminated)
  int32_t routine_length;
};

const LineCase kLineCases[] = {
    {"hello world", 11, "hello world\n", "hello world", 11},
    {"hello world", 5, "hello\n", "hello", 5},
    {"no terminator needed", 2, "no\n", "no", 2},
    {"", 0, " \n", " ", 2},
    {"ignored", 0, " \n", " ", 2},
    {"ignored", -3, " \n", " ", 2},
    {nullptr, 4, " \n", " ", 2},
};

TEST(Routing, FirstLinesGoToStandardOutput) {
  for (const auto& c : kLineCases) {
    vrx_test::CaptureStdout out;
    VRXprintGetlinMsg(c.text, c.length);
    EXPECT_EQ(out.text(), c.on_stream) << (c.text ? c.text : "(null)") << " " << c.length;
  }
}

TEST(Routing, EachLineIsFlushedAtOnce) {
  // Standard output is a file here, so it would be fully buffered: the line
  // must be in the file before any explicit flush by the caller.
  vrx_test::TempDir dir;
  std::string path = dir.file("out.txt");
  ASSERT_NE(freopen(path.c_str(), "w", stdout), nullptr);
  VRXprintGetlinMsg("flushed", 7);
  EXPECT_EQ(vrx_test::read_file(path), "flushed\n");
}

TEST(Routing, RegisteredRoutineGetsTerminatedCopies) {
  VRXsetGetlinMessageRoutine(record_line);
  vrx_test::CaptureStdout out;
  for (const auto& c : kLineCases) {
    delivered.clear();
    VRXprintGetlinMsg(c.text, c.length);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].text, c.to_routine);
    EXPECT_EQ(delivered[0].length, c.routine_length);
  }
  EXPECT_EQ(out.text(), "");
}

TEST(Routing, NullRoutineSilencesEverything) {
  VRXprintGetlinMsg("before", 6);  // routing chosen: standard output
  VRXsetGetlinMessageRoutine(nullptr);
  vrx_test::CaptureStdout out;
  VRXprintGetlinMsg("after", 5);
  VRXprintGetlinMsg("", 0);
  EXPECT_EQ(out.text(), "");
}

TEST(ErrorCode, SetGetReset) {
  int32_t code = 99;
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, 0);
  VRXsetGetlinErrorCode(-208);
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, -208);
  VRXsetGetlinErrorCode(17);
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, 17);
  VRXresetGetlinErrorCode();
  VRXgetGetlinErrorCode(&code);
  EXPECT_EQ(code, 0);
  VRXgetGetlinErrorCode(nullptr);  // no target: nothing happens
}

}  // namespace
