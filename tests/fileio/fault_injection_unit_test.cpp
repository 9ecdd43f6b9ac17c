// Failing system calls and allocations under the file layer: each gives the
// documented status and code, leaks no handle or entry, and loses no data.
#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os/alloc.h"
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
int fstat_fails(int, struct stat*) {
  errno = EIO;
  return -1;
}
// Fails the Nth call (1-based; 0 never) and counts them all.
int fstat_calls = 0;
int fstat_fail_at = 0;
int fstat_nth(int fd, struct stat* st) {
  if (++fstat_calls == fstat_fail_at) {
    errno = EIO;
    return -1;
  }
  return ::fstat(fd, st);
}
// Releases the descriptor but reports a failure, as a close after a lost
// delayed write may.
int close_fails(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

TEST(FaultInjection, FailedAllocationsAtOpenGiveCode14AndLeakNothing) {
  vrx_test::TempDir dir;
  std::string path = dir.write("a.txt", "x\n");
  file_close(0);  // sets the table up before counting descriptors
  int before = vrx_test::open_descriptors();
  for (long nth : {1, 2}) {
    vrx::os::inject_allocation_failure(nth);
    int64_t code = 0, status = -1;
    EXPECT_EQ(file_open(0, path.c_str(), &code, &status), 2) << nth;
    EXPECT_EQ(code, 14) << nth;
    EXPECT_EQ(vrx_test::open_descriptors(), before) << nth;
  }
  vrx::os::inject_allocation_failure(0);
  int64_t code = 0;
  file_open(0, path.c_str(), &code, nullptr);
  EXPECT_EQ(code, 1234);  // the failed opens left the first entry free
  file_close(code);

  // A write or update open that runs out of memory has not touched the
  // disk: the existing file keeps its bytes, a missing one is not created.
  for (int64_t mode : {1, 2, 11, 12}) {
    for (long nth : {1, 2}) {
      SCOPED_TRACE(mode * 10 + nth);
      vrx::os::inject_allocation_failure(nth);
      int64_t status = -1;
      EXPECT_EQ(file_open(mode, path.c_str(), &code, &status), 2);
      EXPECT_EQ(code, 14);
      vrx::os::inject_allocation_failure(nth);
      file_open(mode, dir.file("new.txt").c_str(), &code, &status);
      EXPECT_EQ(status, 2);
    }
  }
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(vrx_test::read_file(path), "x\n");
  EXPECT_NE(access(dir.file("new.txt").c_str(), F_OK), 0);
  EXPECT_EQ(vrx_test::open_descriptors(), before);
}

TEST(FaultInjection, ReadErrorsGiveStatus2WithTheCode) {
  vrx_test::TempDir dir;
  std::string big(9000, 'a');
  std::string path = dir.write("r.txt", "first\n" + big + "\nlast\n");
  int64_t n = 0;
  file_open(0, path.c_str(), &n, nullptr);
  char buf[16];
  int64_t count = 0, status = -1;
  EXPECT_EQ(file_read(n, buf, 16, &count, &status), 0);
  // The long line needs a second block: its read fails mid-line.
  posix::syscalls.read = read_fails;
  EXPECT_EQ(file_read(n, buf, 16, &count, &status), 2);
  EXPECT_EQ(count, 1117);
  // And a read at a block start fails too.
  EXPECT_EQ(file_read(n, buf, 16, &count, &status), 2);
  EXPECT_EQ(count, 1117);
  posix::reset_syscalls();
  // The layer goes on with what the system delivers next.
  EXPECT_EQ(file_read(n, buf, 16, &count, &status), 0);
  file_close(n);

  // A failing first read at open passes the check with an empty buffer.
  posix::syscalls.read = read_fails;
  int64_t code = 0;
  EXPECT_EQ(file_open(0, path.c_str(), &code, &status), 0);
  EXPECT_EQ(file_read(code, buf, 16, &count, &status), 2);
  posix::reset_syscalls();
  file_close(code);
}

TEST(FaultInjection, AFailedFlushKeepsTheBufferSoNothingIsLost) {
  vrx_test::TempDir dir;
  std::string path = dir.file("w.txt");
  int64_t n = 0;
  file_open(1, path.c_str(), &n, nullptr);
  EXPECT_EQ(file_write(n, "FIRST", 5, nullptr), 0);
  std::string block(8183, 'w');  // with the first line, fills the buffer
  posix::syscalls.write = write_fails;
  int64_t status = -1;
  EXPECT_EQ(file_write(n, block.data(), 8183, &status), 112);
  EXPECT_EQ(status, 112);
  int64_t size[2];
  file_query(n, nullptr, size, nullptr);
  EXPECT_EQ(size[1], 7);  // the first line is kept; the refused one is not taken
  posix::reset_syscalls();
  // Written again, the refused line follows the first one, once.
  EXPECT_EQ(file_write(n, block.data(), 8183, nullptr), 0);
  file_close(n);
  EXPECT_EQ(vrx_test::read_file(path), "FIRST\r\n" + block + "\r\n");
}

TEST(FaultInjection, UnmeasurableBinaryFilesAndFailingCloses) {
  vrx_test::TempDir dir;
  std::string path = dir.write("b.bin", std::string("\x08\0\0\0", 4) + "12345678");
  int before = vrx_test::open_descriptors();
  // The measuring is the open's last fstat (opening the file may make one
  // of its own before): counted in a fault-free open, then failed.
  posix::syscalls.fstat = fstat_nth;
  int64_t code = 0, status = -1;
  file_open(10, path.c_str(), &code, &status);
  ASSERT_EQ(status, 0);
  file_close(code);
  ASSERT_GE(fstat_calls, 1);
  fstat_fail_at = fstat_calls;
  fstat_calls = 0;
  EXPECT_EQ(file_open(10, path.c_str(), &code, &status), 4);
  EXPECT_EQ(code, 13);
  posix::reset_syscalls();
  EXPECT_EQ(vrx_test::open_descriptors(), before);

  file_open(0, dir.write("t.txt", "x\n").c_str(), &code, &status);
  ASSERT_EQ(status, 0);
  posix::syscalls.fstat = fstat_fails;
  int64_t size[2] = {9, 9}, format = -9;
  EXPECT_EQ(file_query(code, &format, size, &status), 0);
  EXPECT_EQ(format, 0);
  EXPECT_EQ(size[1], 0);
  posix::reset_syscalls();
  posix::syscalls.close = close_fails;
  file_close(code);  // reports nothing, frees the entry
  posix::reset_syscalls();
  EXPECT_EQ(file_query(code, &format, size, &status), 3);
  EXPECT_EQ(vrx_test::open_descriptors(), before);
}

}  // namespace
