// The shared line sink under the three owners' rules: default streams, the
// empty line, flushing, the copy handed to a routine and its fallback.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/line_sink.h"
#include "os/alloc.h"
#include "test_support.h"

namespace {

using vrx::common::LineSink;
using vrx::common::SinkKind;
using vrx::common::SinkRules;

struct Delivered {
  std::string text;  // up to the terminator the routine was handed
  int32_t length;
};
std::vector<Delivered> delivered;

void record(const char* text, int32_t length) { delivered.push_back({text, length}); }
int record_status(const char* text, int length) {
  delivered.push_back({text, length});
  return 7;  // ignored
}

std::string stream_text(FILE* f) {
  std::rewind(f);
  std::string out;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

struct RulesCase {
  const char* name;
  const SinkRules* rules;
  bool to_stderr;        // default stream when no destination was chosen
  int32_t blank_length;  // what a routine receives with an empty line
};

const RulesCase kRulesCases[] = {
    {"MemoryTrace", &vrx::common::kMemoryTraceRules, true, 1},
    {"ReaderMessages", &vrx::common::kReaderMessageRules, false, 2},
    {"KeyedTrace", &vrx::common::kKeyedTraceRules, false, 2},
};

TEST(LineSink, UnsetSinkTakesTheDefaultStreamOfItsOwner) {
  for (const RulesCase& c : kRulesCases) {
    LineSink sink{};
    vrx_test::CaptureStdout out;
    vrx_test::CaptureStderr err;
    vrx::common::write_line(sink, *c.rules, "first line here", 10);
    vrx::common::write_line(sink, *c.rules, "", 0);
    std::string on_err = err.text();
    std::string on_out = out.text();
    EXPECT_EQ(sink.kind, SinkKind::stream) << c.name;
    EXPECT_EQ(sink.stream, c.to_stderr ? stderr : stdout) << c.name;
    EXPECT_EQ(c.to_stderr ? on_err : on_out, "first line\n \n") << c.name;
    EXPECT_EQ(c.to_stderr ? on_out : on_err, "") << c.name;
  }
}

TEST(LineSink, RoutineGetsTerminatedCopiesAndTheOwnersBlankLength) {
  for (const RulesCase& c : kRulesCases) {
    for (bool status_form : {false, true}) {
      LineSink sink{};
      if (status_form)
        vrx::common::sink_to_routine(sink, record_status);
      else
        vrx::common::sink_to_routine(sink, record);
      delivered.clear();
      vrx::common::write_line(sink, *c.rules, "abcdef", 3);
      vrx::common::write_line(sink, *c.rules, "ignored", 0);
      vrx::common::write_line(sink, *c.rules, "ignored", -4);
      vrx::common::write_line(sink, *c.rules, nullptr, 9);
      ASSERT_EQ(delivered.size(), 4u) << c.name;
      EXPECT_EQ(delivered[0].text, "abc") << c.name;
      EXPECT_EQ(delivered[0].length, 3) << c.name;
      for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(delivered[i].text, " ") << c.name;
        EXPECT_EQ(delivered[i].length, c.blank_length) << c.name;
      }
    }
  }
}

TEST(LineSink, CallerStreamAndSilentDestinations) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  for (const RulesCase& c : kRulesCases) {
    LineSink sink{};
    vrx::common::sink_to_stream(sink, f);
    vrx::common::write_line(sink, *c.rules, "to the file", 11);
  }
  EXPECT_EQ(stream_text(f), "to the file\nto the file\nto the file\n");
  std::fclose(f);

  // A null stream, a null routine and an owner-delivered kind write nothing
  // (a null stream under flushing rules only flushes).
  vrx_test::CaptureStdout out;
  vrx_test::CaptureStderr err;
  delivered.clear();
  for (const RulesCase& c : kRulesCases) {
    LineSink sink{};
    vrx::common::sink_to_stream(sink, nullptr);
    vrx::common::write_line(sink, *c.rules, "x", 1);
    vrx::common::sink_to_routine(sink, static_cast<vrx::common::LineRoutine>(nullptr));
    vrx::common::write_line(sink, *c.rules, "x", 1);
    sink.kind = SinkKind::fortran_unit;
    vrx::common::write_line(sink, *c.rules, "x", 1);
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(err.text(), "");
  EXPECT_TRUE(delivered.empty());
}

TEST(LineSink, FlushingOwnersPutEachLineOutAtOnce) {
  // Read the file through a second handle while the sink's stream stays
  // open: only a flushed line is visible there.
  vrx_test::TempDir dir;
  std::string path = dir.path() + "/lines.txt";
  for (const RulesCase& c : kRulesCases) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    LineSink sink{};
    vrx::common::sink_to_stream(sink, f);
    vrx::common::write_line(sink, *c.rules, "now", 3);
    if (c.rules->flush) {
      EXPECT_EQ(vrx_test::read_file(path), "now\n") << c.name;
    } else if (!vrx_test::under_wine()) {
      // Wine's C runtime flushes a file stream at every line feed that
      // fputc writes, and this toolchain's formatted output writes through
      // fputc: there every line is out at once, flushed or not. (Windows's
      // runtime buffers file streams fully, as glibc does.)
      EXPECT_EQ(vrx_test::read_file(path), "") << c.name;
    }
    std::fclose(f);
  }
}

TEST(LineSink, LongLinesReachTheRoutineWholeOrCutWhenNoCopyCanBeMade) {
  std::string line(vrx::common::kCopyChars + 100, 'q');
  for (const RulesCase& c : kRulesCases) {
    LineSink sink{};
    vrx::common::sink_to_routine(sink, record);
    delivered.clear();
    vrx::common::write_line(sink, *c.rules, line.data(), static_cast<int64_t>(line.size()));
    vrx::os::inject_allocation_failure(1);
    vrx::common::write_line(sink, *c.rules, line.data(), static_cast<int64_t>(line.size()));
    vrx::os::inject_allocation_failure(0);
    ASSERT_EQ(delivered.size(), 2u) << c.name;
    size_t whole = c.rules->heap_copy ? line.size() : vrx::common::kCopyChars;
    EXPECT_EQ(delivered[0].text.size(), whole) << c.name;
    EXPECT_EQ(delivered[0].length, static_cast<int32_t>(whole)) << c.name;
    EXPECT_EQ(delivered[1].text, line.substr(0, vrx::common::kCopyChars)) << c.name;
    EXPECT_EQ(delivered[1].length, static_cast<int32_t>(vrx::common::kCopyChars)) << c.name;
  }
}

TEST(LineSink, OwnersThatCountAllocationsMakeNone) {
  LineSink sink{};
  vrx::common::sink_to_routine(sink, record);
  long before = vrx::os::allocation_count();
  vrx::common::write_line(sink, vrx::common::kMemoryTraceRules, "traced", 6);
  EXPECT_EQ(vrx::os::allocation_count(), before);
}

TEST(FormatLine, CutsToTheBufferAndReportsTheLength) {
  char buf[8];
  EXPECT_EQ(vrx::common::format_line(buf, sizeof buf, "%s", "abc"), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(vrx::common::format_line(buf, sizeof buf, "%d-%s", 12345, "abcdef"), 7);
  EXPECT_STREQ(buf, "12345-a");
  EXPECT_EQ(vrx::common::format_line(buf, 0, "%s", "abc"), 0);
  EXPECT_EQ(vrx::common::format_line(nullptr, 5, "%s", "abc"), 0);
}

}  // namespace
