// file_flush through the exported operations: buffered output reaches the
// disk while the file stays open, files with nothing to write give 0, and
// numbers that are not open files give 6.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

int64_t open_or_fail(int64_t mode, const std::string& path) {
  int64_t code = 0, status = -1;
  file_open(mode, path.c_str(), &code, &status);
  EXPECT_EQ(status, 0) << path;
  return code;
}

std::string le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// What each kind of file holds on the disk after one write and a flush,
// before it is closed; the next write after the flush is appended.
TEST(FileFlush, BufferedOutputReachesTheDiskBeforeClose) {
  vrx_test::TempDir dir;
  struct Case {
    int64_t mode;
    std::string before;    // the file's bytes before the open ("" none)
    std::string expected;  // on the disk after the first flush
  };
  const std::string record = le32(8) + "ABCDEFGH" + le32(8);
  const Case cases[] = {
      {1, "", "CARD ONE\r\n"},
      {2, "OLD\r\n", "OLD\r\nCARD ONE\r\n"},
      {11, "", record},
      {12, record, record + record},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string path = dir.file("f" + std::to_string(i++));
    if (!c.before.empty()) dir.write("f" + std::to_string(i - 1), c.before);
    int64_t n = open_or_fail(c.mode, path);
    int64_t status = -1;
    if (c.mode < 10) {
      file_write(n, "CARD ONE", 8, &status);
    } else {
      int64_t word = 0;
      std::memcpy(&word, "ABCDEFGH", 8);
      file_write_bin(n, &word, 1, nullptr, 0, &status);
    }
    ASSERT_EQ(status, 0);
    EXPECT_EQ(vrx_test::read_file(path), c.before);  // still in the buffer
    EXPECT_EQ(file_flush(n), 0);
    EXPECT_EQ(vrx_test::read_file(path), c.expected);
    int64_t size[2] = {-1, -1};
    file_query(n, nullptr, size, nullptr);
    EXPECT_EQ(size[1], static_cast<int64_t>(c.expected.size()));  // nothing counted twice
    EXPECT_EQ(file_flush(n), 0);  // an empty buffer: nothing more written
    file_close(n);
    EXPECT_EQ(vrx_test::read_file(path), c.expected);
  }
}

TEST(FileFlush, WritingGoesOnAfterAFlush) {
  vrx_test::TempDir dir;
  std::string path = dir.file("t.txt");
  int64_t n = open_or_fail(1, path);
  file_write(n, "A", 1, nullptr);
  EXPECT_EQ(file_flush(n), 0);
  file_write(n, "B", 1, nullptr);
  EXPECT_EQ(file_flush(n), 0);
  EXPECT_EQ(vrx_test::read_file(path), "A\r\nB\r\n");
  file_close(n);
  EXPECT_EQ(vrx_test::read_file(path), "A\r\nB\r\n");
}

// Files with nothing to write: a flush changes nothing and reading goes on
// where it was.
TEST(FileFlush, FilesBeingReadAndRawWriteFilesGiveZero) {
  vrx_test::TempDir dir;
  std::string text = dir.write("r.txt", "ONE\nTWO\n");
  std::string bin = dir.write("r.bin", le32(8) + "12345678" + le32(8) + le32(8) + "ABCDEFGH" + le32(8));
  int64_t t = open_or_fail(0, text);
  char line[8];
  int64_t count = 0, status = -1;
  file_read(t, line, 8, &count, &status);
  EXPECT_EQ(file_flush(t), 0);
  EXPECT_EQ(file_read(t, line, 8, &count, &status), 0);
  EXPECT_EQ(std::string(line, 3), "TWO");

  int64_t b = open_or_fail(10, bin);
  int64_t word = 0, delivered = 0;
  file_read_bin(b, &word, 1, &delivered, nullptr, 0, &status);
  EXPECT_EQ(file_flush(b), 0);
  EXPECT_EQ(file_read_bin(b, &word, 1, &delivered, nullptr, 0, &status), 0);
  EXPECT_EQ(std::memcmp(&word, "ABCDEFGH", 8), 0);

  int64_t raw = open_or_fail(101, dir.file("raw.out"));
  EXPECT_EQ(file_flush(raw), 0);
  file_close(t);
  file_close(b);
  file_close(raw);
}

TEST(FileFlush, NumbersThatAreNotOpenFilesGiveSix) {
  vrx_test::TempDir dir;
  int64_t n = open_or_fail(1, dir.file("c.txt"));
  file_close(n);
  for (int64_t number : {int64_t{0}, int64_t{1233}, int64_t{1298}, int64_t{-1}, n}) {
    EXPECT_EQ(file_flush(number), 6) << number;
    int64_t status = -1;
    FILFLUSH(&number, &status);
    EXPECT_EQ(status, 6) << number;
  }
}

TEST(FileFlush, TheUpperCaseFormFlushes) {
  vrx_test::TempDir dir;
  std::string path = dir.file("u.txt");
  int64_t n = open_or_fail(1, path);
  file_write(n, "X", 1, nullptr);
  int64_t status = -1;
  FILFLUSH(&n, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vrx_test::read_file(path), "X\r\n");
  file_close(n);
}

}  // namespace
