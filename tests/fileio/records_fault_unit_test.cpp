// Failing system calls under the binary record transfers: a read error
// gives status 2 with the system's code and a failed write returns its code,
// with the written bytes kept for the next attempt.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os/posix/syscalls.h"
#include "test_support.h"
#include "vrx_fileio.h"

namespace posix = vrx::os::posix;

namespace {

ssize_t read_fails(int, void*, size_t) {
  errno = EIO;
  return -1;
}
ssize_t write_fails(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string be32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The Nth call (1-based) of one kind fails with EIO; the others are real.
int calls = 0;
int fail_at = 0;
bool hit() { return ++calls == fail_at; }
off_t lseek_nth(int fd, off_t offset, int whence) {
  if (hit()) {
    errno = EIO;
    return -1;
  }
  return ::lseek(fd, offset, whence);
}
ssize_t read_nth(int fd, void* buf, size_t size) {
  if (hit()) {
    errno = EIO;
    return -1;
  }
  return ::read(fd, buf, size);
}
int ftruncate_fails(int, off_t) {
  errno = EIO;
  return -1;
}

TEST(RecordFaults, ReadErrorsInsideAndBetweenRecords) {
  vrx_test::TempDir dir;
  std::string data(70000, 'd');  // longer than one block
  std::string path = dir.write("r.bin", le32(70000) + data + le32(70000) + le32(8) + "12345678" + le32(8));
  int64_t f = 0, status = -1;
  file_open(10, path.c_str(), &f, &status);
  ASSERT_EQ(status, 0);
  std::vector<int64_t> words(70000 / 8);
  int64_t delivered = 0, remaining = 0;
  EXPECT_EQ(file_read_bin_rec(f, words.data(), 10, &delivered, nullptr, 0, &remaining, &status), 0);
  posix::syscalls.read = read_fails;
  EXPECT_EQ(file_read_bin_rec(f, words.data(), 8750, &delivered, nullptr, 0, &remaining, &status), 2);
  EXPECT_EQ(delivered, 1117);
  EXPECT_EQ(remaining, 0);
  // Looking ahead also reports the failing read.
  int64_t one = 1;
  EXPECT_EQ(file_read_bin_rec(f, words.data(), -1, &delivered, &one, 1, &remaining, &status), 2);
  EXPECT_EQ(delivered, 1117);
  posix::reset_syscalls();
  file_close(f);
}

TEST(RecordFaults, FailedFlushReturnsItsCodeAndKeepsTheBytes) {
  vrx_test::TempDir dir;
  std::string path = dir.file("w.bin");
  int64_t f = 0, status = -1;
  file_open(11, path.c_str(), &f, &status);
  int64_t first = 5;
  EXPECT_EQ(file_write_bin(f, &first, 1, nullptr, 0, &status), 0);
  std::vector<int64_t> words(8192, 7);  // 4 + 65536 + 4 bytes: the buffer fills inside
  posix::syscalls.write = write_fails;
  EXPECT_EQ(file_write_bin(f, words.data(), 8192, nullptr, 0, &status), 112);
  EXPECT_EQ(status, 112);
  posix::reset_syscalls();
  int64_t pos[2] = {0, 0};
  EXPECT_EQ(file_set_pos(f, 1, pos, &status), 0);  // flushes what was kept
  file_close(f);
  // The first record, kept; nothing of the refused one (no half record).
  EXPECT_EQ(vrx_test::read_file(path), le32(8) + std::string("\x05\0\0\0\0\0\0\0", 8) + le32(8));
}

// Every move and read of an open that detects the format (and of the move
// to the end for updating) can fail: the open then fails with status 1 and
// the system's code, closes its descriptor, and the file is not judged by
// what a failed call left behind (read as empty, or as a length mismatch).
// For each row, each call number N the fault-free open makes is failed.
TEST(RecordFaults, OpenFailsWithTheCodeOfAFailedMoveOrRead) {
  vrx_test::TempDir dir;
  // A big-endian record of 2048 bytes: its first word reads 524288 in the
  // other byte order, which the detection must look for behind the block.
  std::string data(2048, 'z');
  std::string ambiguous = be32(2048) + data + be32(2048);
  std::string plain = le32(8) + "12345678" + le32(8);
  struct Case {
    const char* name;
    std::string content;
    int64_t mode;
    bool lseek;   // the kind of call failed: lseek, else read
    int least;    // calls of that kind the open makes at least
  };
  const Case cases[] = {
      {"moves, plain file", plain, 10, true, 1},
      {"moves, both byte orders valid", ambiguous, 10, true, 2},
      {"moves, update", plain, 12, true, 2},
      {"reads, plain file", plain, 10, false, 1},
      {"reads, both byte orders valid", ambiguous, 10, false, 2},
  };
  file_close(0);
  int before = vrx_test::open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write("f.bin", c.content);
    int failed = 0;
    for (int n = 1;; ++n) {
      calls = 0;
      fail_at = n;
      if (c.lseek) posix::syscalls.lseek = lseek_nth;
      else posix::syscalls.read = read_nth;
      int64_t code = 0, status = -1;
      file_open(c.mode, path.c_str(), &code, &status);
      posix::reset_syscalls();
      if (calls < n) {  // the open made fewer calls: nothing failed
        ASSERT_EQ(status, 0);
        int64_t words[256], delivered = 0;
        if (c.mode == 10) {
          EXPECT_EQ(file_read_bin(code, words, 256, &delivered, nullptr, 0, &status), 0);
          EXPECT_EQ(delivered, c.content.size() == plain.size() ? 1 : 256);
        }
        file_close(code);
        break;
      }
      ++failed;
      EXPECT_EQ(status, 1) << n;
      EXPECT_EQ(code, 1117) << n;
      EXPECT_EQ(vrx_test::open_descriptors(), before) << n;
    }
    EXPECT_GE(failed, c.least);
    EXPECT_EQ(vrx_test::read_file(path), c.content);  // an update open wrote nothing
  }
}

// The cut that starts writing can fail, on a new file and after reading:
// the write reports the code and writes nothing; the file keeps its
// records, and after reading, the reading goes on where it stood.
TEST(RecordFaults, AFailedCutIsReportedAndNothingIsWritten) {
  vrx_test::TempDir dir;
  std::string one = le32(8) + "AAAAAAAA" + le32(8), two = le32(8) + "BBBBBBBB" + le32(8);
  std::string path = dir.write("t.bin", one + two);
  int64_t f = 0, status = -1, word = 0x4343434343434343, delivered = 0;
  file_open(12, path.c_str(), &f, &status);
  ASSERT_EQ(status, 0);
  file_rewind(f);
  ASSERT_EQ(file_read_bin(f, &word, 1, &delivered, nullptr, 0, &status), 0);
  posix::syscalls.ftruncate = ftruncate_fails;
  EXPECT_EQ(file_write_bin(f, &word, 1, nullptr, 0, &status), 1117);
  posix::reset_syscalls();
  EXPECT_EQ(vrx_test::read_file(path), one + two);
  EXPECT_EQ(file_read_bin(f, &word, 1, &delivered, nullptr, 0, &status), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&word), 8), "BBBBBBBB");
  file_close(f);

  // A file not yet transferred: the same cut at the first write.
  file_open(12, path.c_str(), &f, &status);
  file_rewind(f);
  posix::syscalls.ftruncate = ftruncate_fails;
  EXPECT_EQ(file_write_bin(f, &word, 1, nullptr, 0, &status), 1117);
  posix::reset_syscalls();
  EXPECT_EQ(file_write_bin(f, &word, 1, nullptr, 0, &status), 0);
  file_close(f);
  EXPECT_EQ(vrx_test::read_file(path), two);
}

// Positioning reports a flush or a move the system refuses, and leaves the
// entry as it was: the output stays buffered, the reading goes on in place.
TEST(RecordFaults, PositioningReportsAFailedFlushOrMove) {
  vrx_test::TempDir dir;
  std::string path = dir.file("p.bin");
  int64_t f = 0, status = -1, word = 9, delivered = 0;
  file_open(11, path.c_str(), &f, &status);
  file_write_bin(f, &word, 1, nullptr, 0, &status);
  posix::syscalls.write = write_fails;
  int64_t pos[2] = {0, 0};
  EXPECT_EQ(file_set_pos(f, 0, pos, &status), 112);
  posix::reset_syscalls();
  EXPECT_EQ(vrx_test::read_file(path), "");
  EXPECT_EQ(file_set_pos(f, 0, pos, &status), 0);
  EXPECT_EQ(vrx_test::read_file(path).size(), 16u);  // written once, by the second call
  file_close(f);

  std::string two = le32(8) + "AAAAAAAA" + le32(8) + le32(8) + "BBBBBBBB" + le32(8);
  path = dir.write("r.bin", two);
  file_open(10, path.c_str(), &f, &status);
  ASSERT_EQ(file_read_bin(f, &word, 1, &delivered, nullptr, 0, &status), 0);
  for (int64_t how : {0, 1, 3}) {
    SCOPED_TRACE(how);
    calls = 0;
    fail_at = how == 1 ? 2 : 1;  // how 1 reads the position first: its move fails
    posix::syscalls.lseek = lseek_nth;
    EXPECT_EQ(file_set_pos(f, how, nullptr, &status), 1117);
    posix::reset_syscalls();
  }
  EXPECT_EQ(file_read_bin(f, &word, 1, &delivered, nullptr, 0, &status), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&word), 8), "BBBBBBBB");
  file_close(f);
}

}  // namespace
