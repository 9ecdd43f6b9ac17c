// Output that the system refuses, takes in part or takes only after a
// retry: file_flush reports it, the buffer keeps exactly what was not
// written, a failed line or record is taken whole or not at all, and a
// close or rewind that loses output leaves its code where a caller can read
// it (file_close_status, the next file_flush).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os/posix/syscalls.h"
#include "test_support.h"
#include "vrx_fileio.h"

namespace posix = vrx::os::posix;

namespace {

// A scripted write: each call takes at most `most` bytes (0: all); from the
// call numbered `fail_from` on (1-based; 0 never) it fails with `err`, and
// a call numbered `zero_at` takes nothing and reports nothing.
struct WritePlan {
  size_t most = 0;
  int fail_from = 0;
  int err = ENOSPC;
  int zero_at = 0;
};
WritePlan plan;
int write_calls = 0;

ssize_t scripted_write(int fd, const void* data, size_t size) {
  ++write_calls;
  if (plan.fail_from > 0 && write_calls >= plan.fail_from) {
    errno = plan.err;
    return -1;
  }
  if (write_calls == plan.zero_at) return 0;
  if (plan.most > 0 && size > plan.most) size = plan.most;
  return ::write(fd, data, size);
}

void use_plan(WritePlan p) {
  plan = p;
  write_calls = 0;
  posix::syscalls.write = scripted_write;
}

int close_fails(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}
int lseek_calls = 0;
int lseek_fail_at = 0;
off_t lseek_fails_once(int fd, off_t offset, int whence) {
  if (++lseek_calls == lseek_fail_at) {
    errno = EIO;
    return -1;
  }
  return ::lseek(fd, offset, whence);
}

int64_t open_or_fail(int64_t mode, const std::string& path) {
  int64_t code = 0, status = -1;
  file_open(mode, path.c_str(), &code, &status);
  EXPECT_EQ(status, 0) << path;
  return code;
}

void write_line(int64_t n, const std::string& text) {
  int64_t status = -1;
  file_write(n, text.data(), static_cast<int64_t>(text.size()), &status);
  ASSERT_EQ(status, 0);
}

std::string le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// The lost-records case: three lines sit in the buffer when the flush
// fails. Each row is one way the system refuses; the file must end up with
// each line exactly once after the flush that succeeds.
TEST(FlushFaults, AFailedFlushReportsAndKeepsExactlyWhatWasNotWritten) {
  struct Case {
    const char* name;
    WritePlan plan;
    int64_t code;           // file_flush's result under the plan
    size_t on_disk;         // bytes in the file after that flush
  };
  const std::string lines = "CARD 1\r\nCARD 2\r\nCARD 3\r\n";  // 24 bytes
  const Case cases[] = {
      {"refused at once (EIO)", {0, 1, EIO, 0}, 1117, 0},
      {"disk full at once", {0, 1, ENOSPC, 0}, 112, 0},
      {"half taken, then disk full", {10, 2, ENOSPC, 0}, 112, 10},
      {"two pieces taken, then EIO", {7, 3, EIO, 0}, 1117, 14},
      {"nothing taken, nothing said", {0, 0, ENOSPC, 1}, 112, 0},
      {"short writes only: continued", {5, 0, ENOSPC, 0}, 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrx_test::TempDir dir;
    std::string path = dir.file("out.txt");
    int64_t n = open_or_fail(1, path);
    write_line(n, "CARD 1");
    write_line(n, "CARD 2");
    write_line(n, "CARD 3");
    use_plan(c.plan);
    EXPECT_EQ(file_flush(n), c.code);
    posix::reset_syscalls();
    EXPECT_EQ(vrx_test::read_file(path), lines.substr(0, c.on_disk));
    int64_t size[2] = {0, 0};
    file_query(n, nullptr, size, nullptr);
    EXPECT_EQ(size[1], 24);  // on the disk and still buffered: each byte once
    EXPECT_EQ(file_flush(n), 0);
    EXPECT_EQ(vrx_test::read_file(path), lines);
    file_close(n);
    EXPECT_EQ(file_close_status(n), 0);
    EXPECT_EQ(vrx_test::read_file(path), lines);
  }
}

// Close keeps its form; what its own flush or the release of the handle
// lost is readable afterwards, in both forms, until the number is reused.
TEST(FlushFaults, TheCloseStatusTellsWhatTheLastCloseLost) {
  vrx_test::TempDir dir;
  std::string path = dir.file("c.txt");
  struct Case {
    const char* name;
    bool fail_write;
    bool fail_close;
    int64_t status;
    const char* on_disk;
  };
  const Case cases[] = {
      {"clean close", false, false, 0, "LINE\r\n"},
      {"flush refused", true, false, 112, ""},
      {"handle release fails", false, true, 1117, "LINE\r\n"},
      {"both: the flush comes first", true, true, 112, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t n = open_or_fail(1, path);
    ASSERT_EQ(n, 1234);
    write_line(n, "LINE");
    if (c.fail_write) use_plan({0, 1, ENOSPC, 0});
    if (c.fail_close) posix::syscalls.close = close_fails;
    file_close(n);
    posix::reset_syscalls();
    EXPECT_EQ(file_close_status(n), c.status);
    int64_t status = -1;
    FILCLSST(&n, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(file_flush(n), 6);  // the number is free all the same
    EXPECT_EQ(vrx_test::read_file(path), c.on_disk);
    EXPECT_EQ(file_close_status(n), c.status);  // reading it does not clear it
  }
  // Given to another open, the number starts clean.
  use_plan({0, 1, ENOSPC, 0});
  int64_t n = open_or_fail(1, path);
  write_line(n, "LINE");
  file_close(n);
  posix::reset_syscalls();
  ASSERT_EQ(file_close_status(n), 112);
  EXPECT_EQ(open_or_fail(0, dir.write("r.txt", "x\n")), n);
  EXPECT_EQ(file_close_status(n), 0);
  file_close(n);
  EXPECT_EQ(file_close_status(n), 0);
  for (int64_t bad : {int64_t{0}, int64_t{1233}, int64_t{1298}}) EXPECT_EQ(file_close_status(bad), 6);
}

// Rewind has no status: a flush it could not make is reported by the next
// file_flush, once, and then by nothing more (nor by close).
TEST(FlushFaults, ARewindThatLosesOutputIsReportedByTheNextFlush) {
  vrx_test::TempDir dir;
  std::string path = dir.file("r.bin");
  int64_t n = open_or_fail(11, path);
  int64_t word = 42, status = -1;
  file_write_bin(n, &word, 1, nullptr, 0, &status);
  ASSERT_EQ(status, 0);
  use_plan({0, 1, EIO, 0});
  file_rewind(n);
  posix::reset_syscalls();
  EXPECT_EQ(file_flush(n), 1117);
  EXPECT_EQ(file_flush(n), 0);
  // The file is at its start as a rewind promises: a new record goes there.
  word = 7;
  EXPECT_EQ(file_write_bin(n, &word, 1, nullptr, 0, &status), 0);
  file_close(n);
  EXPECT_EQ(file_close_status(n), 0);
  std::string seven(8, '\0');
  seven[0] = 7;
  EXPECT_EQ(vrx_test::read_file(path), le32(8) + seven + le32(8));

  // Not reported by a flush before the close: the close reports it.
  n = open_or_fail(1, path);
  write_line(n, "LOST");
  use_plan({0, 1, ENOSPC, 0});
  file_rewind(n);
  posix::reset_syscalls();
  file_close(n);
  EXPECT_EQ(file_close_status(n), 112);
}

// A rewind that cannot move has no status of its own: the next read of the
// file reports the system's code instead of reading on from the old
// position as if the rewind had happened, and reading then goes on where
// the file stands. Rows: a text file and a record file.
TEST(FlushFaults, ARewindThatCannotMoveFailsTheNextRead) {
  struct Case {
    const char* name;
    bool binary;
  };
  const Case cases[] = {{"text lines", false}, {"records", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrx_test::TempDir dir;
    int64_t n = 0;
    if (c.binary) {
      // Three little-endian records of one 4-byte word: 1, 2, 3.
      std::string bytes;
      for (uint32_t v = 1; v <= 3; ++v) bytes += le32(4) + le32(v) + le32(4);
      std::string path = dir.write("r.bin", bytes);
      int64_t code = 0, status = -1;
      file_open_bin(30, nullptr, path.c_str(), &code, &status);  // little-endian, 4-byte words
      ASSERT_EQ(status, 0);
      n = code;
    } else {
      n = open_or_fail(0, dir.write("t.txt", "ONE\nTWO\nTHREE\n"));
    }
    // Reads the next line or record; its status, and its first word or
    // first three characters in *what.
    auto next = [&](std::string* what, int64_t* count) {
      int64_t status = -1;
      if (c.binary) {
        int64_t word = 0, type = 1;
        file_read_bin(n, &word, 1, count, &type, 1, &status);
        *what = std::to_string(word & 0xFFFFFFFF);
      } else {
        char line[8] = {};
        file_read(n, line, 8, count, &status);
        *what = std::string(line, 3);
      }
      return status;
    };
    std::string what;
    int64_t count = 0;
    ASSERT_EQ(next(&what, &count), 0);
    EXPECT_EQ(what, c.binary ? "1" : "ONE");
    lseek_calls = 0;
    lseek_fail_at = 1;
    posix::syscalls.lseek = lseek_fails_once;
    file_rewind(n);
    posix::reset_syscalls();
    EXPECT_EQ(next(&what, &count), c.binary ? int64_t{VRX_FILE_BIN_READ_ERROR} : int64_t{VRX_FILE_READ_ERROR});
    EXPECT_EQ(count, 1117);
    // Reported once: reading goes on where the file stands, and nothing is
    // left for a flush to report.
    EXPECT_EQ(next(&what, &count), 0);
    EXPECT_EQ(what, c.binary ? "2" : "TWO");
    EXPECT_EQ(file_flush(n), 0);
    file_rewind(n);
    EXPECT_EQ(next(&what, &count), 0);
    EXPECT_EQ(what, c.binary ? "1" : "ONE");
    file_close(n);
  }
}

// A line or record whose flush fails is not taken: the earlier output stays
// buffered, nothing of it is on the disk twice, and writing it again after
// the failure gives a file with every line or record once. Rows: text and
// record files, short lines and records after earlier output, and ones
// longer than the buffer, part of which the system took before failing.
TEST(FlushFaults, ALineOrRecordIsTakenWholeOrNotAtAll) {
  struct Case {
    const char* name;
    bool binary;
    size_t earlier;  // bytes of the line or record written before
    size_t size;     // bytes of the one whose flush fails
    WritePlan plan;
  };
  const Case cases[] = {
      {"text line filling the buffer", false, 100, 8100, {0, 1, ENOSPC, 0}},
      {"text line after a part was taken", false, 100, 8100, {50, 2, ENOSPC, 0}},
      {"text line longer than the buffer", false, 10, 20000, {9000, 2, EIO, 0}},
      {"record filling the buffer", true, 800, 65000, {0, 1, ENOSPC, 0}},
      {"record longer than the buffer", true, 8, 200000, {70000, 2, EIO, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vrx_test::TempDir dir;
    std::string path = dir.file("w");
    int64_t n = open_or_fail(c.binary ? 11 : 1, path);
    std::string first(c.earlier, 'a'), second(c.size, 'b');
    auto put = [&](const std::string& bytes) {
      int64_t status = -1;
      if (c.binary)
        return file_write_bin(n, reinterpret_cast<const int64_t*>(bytes.data()),
                              static_cast<int64_t>(bytes.size() / 8), nullptr, 0, &status);
      return file_write(n, bytes.data(), static_cast<int64_t>(bytes.size()), &status);
    };
    ASSERT_EQ(put(first), 0);
    use_plan(c.plan);
    EXPECT_NE(put(second), 0);
    posix::reset_syscalls();
    std::string expected_first =
        c.binary ? le32(uint32_t(c.earlier)) + first + le32(uint32_t(c.earlier)) : first + "\r\n";
    std::string expected_second =
        c.binary ? le32(uint32_t(c.size)) + second + le32(uint32_t(c.size)) : second + "\r\n";
    int64_t size[2] = {0, 0};
    file_query(n, nullptr, size, nullptr);
    EXPECT_EQ(size[1], static_cast<int64_t>(expected_first.size()));  // only the earlier one
    EXPECT_EQ(put(second), 0);
    EXPECT_EQ(file_flush(n), 0);
    file_close(n);
    EXPECT_EQ(vrx_test::read_file(path), expected_first + expected_second);
  }
}

}  // namespace
