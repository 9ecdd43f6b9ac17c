// Output written to files that the program never closes reaches the disk
// when the process exits normally; a file closed before is not written again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

// Opens the path in mode 1 and returns the file number, or 0 when the status is not 0, so the
// child below exits with 3 instead of writing to a number that was never given.
int64_t open_for_write(const std::string& path) {
  int64_t code = 0, status = -1;
  file_open(1, path.c_str(), &code, &status);
  return status == 0 ? code : 0;
}

// The status is dropped on purpose: a failed write shows only in what the parent finds on disk
// afterwards, where each line ends in "\r\n".
void write_line(int64_t number, const char* text) {
  int64_t status = -1;
  file_write(number, text, static_cast<int64_t>(std::strlen(text)), &status);
}

TEST(ExitFlush, LinesOfUnclosedFilesReachTheDiskAtExit) {
  vrx_test::TempDir dir;
  const std::string first = dir.file("first.txt");
  const std::string second = dir.file("second.txt");
  // EXPECT_EXIT runs the block in a child process that never closes a or b, so only the work done
  // at exit can put these lines on disk; the lines of a stay in write order, with b's line between
  // the calls not mixed in.
  EXPECT_EXIT(
      {
        int64_t a = open_for_write(first);
        int64_t b = open_for_write(second);
        write_line(a, "LINE ONE");
        write_line(b, "OTHER FILE");
        write_line(a, "LINE TWO");
        std::exit(a && b ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(vrx_test::read_file(first), "LINE ONE\r\nLINE TWO\r\n");
  EXPECT_EQ(vrx_test::read_file(second), "OTHER FILE\r\n");
}

TEST(ExitFlush, ClosedAndRewrittenFilesAreNotWrittenTwice) {
  vrx_test::TempDir dir;
  const std::string path = dir.file("once.txt");
  // The close before std::exit has already written the line; a second write of the same buffer at
  // exit would show the line twice.
  EXPECT_EXIT(
      {
        int64_t a = open_for_write(path);
        write_line(a, "ONLY ONCE");
        file_close(a);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(vrx_test::read_file(path), "ONLY ONCE\r\n");
}

}  // namespace
