// Failing system calls under the binary record transfers: a read error
// gives status 2 with the system's code and a failed write returns its code,
// with the written bytes kept for the next attempt.
#include <gtest/gtest.h>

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
  std::vector<int64_t> words(8192, 7);  // 4 + 65536 + 4 bytes: the buffer fills inside
  posix::syscalls.write = write_fails;
  EXPECT_EQ(file_write_bin(f, words.data(), 8192, nullptr, 0, &status), 112);
  EXPECT_EQ(status, 112);
  posix::reset_syscalls();
  int64_t pos[2] = {0, 0};
  EXPECT_EQ(file_set_pos(f, 1, pos, &status), 0);  // flushes what was kept
  file_close(f);
  EXPECT_EQ(vrx_test::read_file(path).size(), 65536u);  // the full buffer, kept
}

}  // namespace
