// Reading and writing text lines through the file table, byte for byte:
// line ends, carriage returns and Ctrl-Z, block boundaries, cut lines and
// the moments buffered output reaches the disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrx_fileio.h"

namespace {

struct Line {
  int64_t status;
  int64_t count;
  std::string text;  // the whole buffer, padding included
};

int64_t open_or_fail(int64_t mode, const std::string& path) {
  int64_t code = 0, status = -1;
  file_open(mode, path.c_str(), &code, &status);
  EXPECT_EQ(status, 0) << path << " code " << code;
  return code;
}

// Every line of a file read with a buffer of `size` bytes, up to and
// including the first non-zero status.
std::vector<Line> read_all(const std::string& path, int size) {
  int64_t number = open_or_fail(0, path);
  std::vector<Line> lines;
  for (int guard = 0; guard < 100000; ++guard) {
    std::string buf(size, '#');
    int64_t count = -99, status = -99;
    int64_t rc = file_read(number, buf.data(), size, &count, &status);
    EXPECT_EQ(rc, status);
    lines.push_back({status, count, buf});
    if (status != 0) break;
  }
  file_close(number);
  return lines;
}

std::string padded(const std::string& s, size_t size) { return s + std::string(size - s.size(), ' '); }

TEST(TextRead, LineEndsCarriageReturnsAndCtrlZ) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // delivered lines, before the end-of-file read
  };
  const std::vector<Case> cases = {
      {"plain lines", "ab\ncd\n", {"ab", "cd"}},
      {"CR LF line ends", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"several CRs before the LF", "abc\r\r\n", {"abc"}},
      {"empty lines are one blank", "\n\r\nx\n", {" ", " ", "x"}},
      {"CR at a line start is skipped", "\n\rx\n", {" ", "x"}},
      {"Ctrl-Z before the LF is dropped", "ab\x1a\r\n", {"ab"}},
      {"last line without LF kept as it stands", "ab\ncd\r", {"ab", "cd\r"}},
      {"Ctrl-Z after the last line is a line of its own", "ab\r\n\x1a", {"ab", "\x1a"}},
      {"tabs pass unchanged", "a\tb\n", {"a\tb"}},
      {"only CRs is an empty file", "\r\r", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vrx_test::TempDir dir;
    std::vector<Line> got = read_all(dir.write("t.txt", c.bytes), 12);
    ASSERT_EQ(got.size(), c.lines.size() + 1);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(got[i].status, 0);
      EXPECT_EQ(got[i].count, static_cast<int64_t>(c.lines[i].size()));
      EXPECT_EQ(got[i].text, padded(c.lines[i], 12));
    }
    EXPECT_EQ(got.back().status, 1);
    EXPECT_EQ(got.back().count, 0);
  }
}

TEST(TextRead, BlockBoundariesAndLongLines) {
  // A CR that ends one 8192-byte block with its LF starting the next.
  std::string first(8188, 'a');
  std::string split = first.substr(0, 100) + "\n" + std::string(8087, 'b') + "abc\r" + "\nnext\n";
  ASSERT_EQ(split.find('\r'), 8191u);
  // A line longer than one block, then a short one.
  std::string long_line = std::string(9000, 'x') + "\r\nshort\n";
  // A line exactly as long as the buffer.
  std::string exact = std::string(260, 'e') + "\nz\n";

  vrx_test::TempDir dir;
  std::vector<Line> a = read_all(dir.write("split.txt", split), 8200);
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[1].count, 8090);
  EXPECT_EQ(a[1].text.substr(8087, 4), "abc ");
  EXPECT_EQ(a[2].text.substr(0, 5), "next ");

  std::vector<Line> b = read_all(dir.write("long.txt", long_line), 260);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].count, 260);
  EXPECT_EQ(b[0].text, std::string(260, 'x'));
  EXPECT_EQ(b[1].text, padded("short", 260));

  std::vector<Line> c = read_all(dir.write("exact.txt", exact), 260);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].count, 260);
  EXPECT_EQ(c[0].text, std::string(260, 'e'));
  EXPECT_EQ(c[1].count, 1);
}

TEST(TextRead, CutLinesLoseACarriageReturnOrCtrlZAtTheCut) {
  // Read with an 8-byte buffer: a cut line that stops on a carriage return
  // or Ctrl-Z loses it to a blank; a whole line never ends in one.
  struct Case {
    const char* what;
    std::string bytes;
    std::string line;  // first line delivered
  };
  const std::vector<Case> cases = {
      {"cut on a CR", "abcdefg\rXY\nnext\n", "abcdefg"},
      {"cut on a Ctrl-Z", "abcdefg\x1aXY\nnext\n", "abcdefg"},
      {"cut on CR and Ctrl-Z", "abcdef\r\x1aXY\nnext\n", "abcdef"},
      {"cut on ordinary text", "abcdefghij\r\nnext\n", "abcdefgh"},
      {"exactly the buffer after trimming", "abcdefgh\r\x1a\r\nnext\n", "abcdefgh"},
      {"CR and Ctrl-Z inside a line stay", "a\rb\x1a" "c\r\nnext\n", "a\rb\x1a" "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vrx_test::TempDir dir;
    std::vector<Line> got = read_all(dir.write("cut.txt", c.bytes), 8);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].count, static_cast<int64_t>(c.line.size()));
    EXPECT_EQ(got[0].text, padded(c.line, 8));
    EXPECT_EQ(got[1].text, padded("next", 8));
  }
}

TEST(TextRead, ManyBlocksDeliverEveryLineOnce) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\r\n";
  vrx_test::TempDir dir;
  std::vector<Line> got = read_all(dir.write("many.txt", content), 80);
  ASSERT_EQ(got.size(), 3001u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i].text, padded("line " + std::to_string(i), 80));
}

TEST(TextRead, RefusalsLeaveTheFileUsable) {
  vrx_test::TempDir dir;
  int64_t number = open_or_fail(0, dir.write("r.txt", "abc\n"));
  char buf[8];
  int64_t count = 77, status = -1;
  struct Case {
    int64_t number;
    int64_t length;
    int64_t status;
    int64_t count;
  };
  const Case cases[] = {
      {0, 8, 3, -1},          {1233, 8, 3, -1}, {1298, 8, 3, -1},
      {number + 1, 8, 3, -1}, {number, 0, 5, 77}, {number, -4, 5, 77},
  };
  for (const Case& c : cases) {
    count = 77;
    EXPECT_EQ(file_read(c.number, buf, c.length, &count, &status), c.status) << c.number;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(count, c.count);
  }
  EXPECT_EQ(file_read(number, buf, 8, &count, nullptr), 0);
  EXPECT_EQ(std::string(buf, 8), "abc     ");
  file_close(number);
  EXPECT_EQ(file_read(number, buf, 8, &count, &status), 3);
}

TEST(TextWrite, LinesReachTheDiskAtCloseRewindAndFullBuffer) {
  vrx_test::TempDir dir;
  std::string path = dir.file("w.txt");
  int64_t number = open_or_fail(1, path);
  EXPECT_EQ(file_write(number, "abc  ", 5, nullptr), 0);
  EXPECT_EQ(file_write(number, "ignored", 0, nullptr), 0);
  EXPECT_EQ(file_write(number, "x", -3, nullptr), 0);
  EXPECT_EQ(vrx_test::read_file(path), "");  // still in the buffer
  file_rewind(number);
  EXPECT_EQ(vrx_test::read_file(path), "abc  \r\n\r\n\r\n");
  file_close(number);
  EXPECT_EQ(vrx_test::read_file(path), "abc  \r\n\r\n\r\n");

  // 8190 bytes fill the buffer up to the line end: the text goes out first.
  number = open_or_fail(1, path);
  std::string text(8190, 't');
  EXPECT_EQ(file_write(number, text.data(), 8190, nullptr), 0);
  EXPECT_EQ(vrx_test::read_file(path), text);
  file_close(number);
  EXPECT_EQ(vrx_test::read_file(path), text + "\r\n");

  // A text longer than twice the buffer: two full blocks go out during
  // the copy, the rest and the line end stay until close.
  number = open_or_fail(1, path);
  std::string big(2 * 8192 + 10, 'b');
  EXPECT_EQ(file_write(number, big.data(), static_cast<int64_t>(big.size()), nullptr), 0);
  EXPECT_EQ(vrx_test::read_file(path).size(), 2u * 8192);
  file_close(number);
  EXPECT_EQ(vrx_test::read_file(path), big + "\r\n");
}

TEST(TextWrite, UpdateModeAppendsAndWrittenFilesCannotBeRead) {
  vrx_test::TempDir dir;
  std::string path = dir.write("u.txt", "first\r\n");
  int64_t number = open_or_fail(2, path);
  EXPECT_EQ(file_write(number, "second", 6, nullptr), 0);
  char buf[8];
  int64_t count = 0, status = 0;
  EXPECT_EQ(file_read(number, buf, 8, &count, &status), 4);
  EXPECT_EQ(count, -1);
  file_close(number);
  EXPECT_EQ(vrx_test::read_file(path), "first\r\nsecond\r\n");

  number = open_or_fail(0, path);
  EXPECT_EQ(file_write(number, "x", 1, &status), 6);
  EXPECT_EQ(status, 6);
  file_close(number);
  EXPECT_EQ(file_write(number, "x", 1, nullptr), 6);
  EXPECT_EQ(vrx_test::read_file(path), "first\r\nsecond\r\n");
}

TEST(TextWrite, WrittenLinesReadBackThroughTheLayer) {
  vrx_test::TempDir dir;
  std::string path = dir.file("rt.txt");
  int64_t out = open_or_fail(1, path);
  const char* lines[] = {"GRID,1,,0.,0.,0.", "", "  indented", "$ comment"};
  for (const char* l : lines) file_write(out, l, static_cast<int64_t>(std::strlen(l)), nullptr);
  file_close(out);
  std::vector<Line> got = read_all(path, 20);
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(got[i].text, padded(*lines[i] ? lines[i] : " ", 20)) << i;
}

}  // namespace
