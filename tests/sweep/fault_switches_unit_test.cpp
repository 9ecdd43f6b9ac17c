// The switches the sweep plants its faults with: the allocation switch (the
// nth runtime allocation fails once, or every allocation from the nth on,
// whichever of malloc, calloc and realloc it is, until it is turned off) and
// the system-call table, which every call of the OS layer goes through.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "os/alloc.h"
#include "os/os.h"
#include "os/posix/syscalls.h"
#include "test_support.h"

namespace {

namespace os = vrx::os;

struct Case {
  const char* what;
  long n;
  bool from_on;
  const char* pattern;  // per attempt: x failed, . succeeded
};

TEST(AllocationSwitch, OnceOrFromTheNthOn) {
  const Case cases[] = {
      {"off", 0, false, "......"},
      {"the first once", 1, false, "x....."},
      {"the fourth once", 4, false, "...x.."},
      {"from the first on", 1, true, "xxxxxx"},
      {"from the third on", 3, true, "..xxxx"},
      {"from the sixth on", 6, true, ".....x"},
      {"off given from on", 0, true, "......"},
  };
  for (const Case& c : cases) {
    if (c.from_on) {
      os::inject_allocation_failures_from(c.n);
    } else {
      os::inject_allocation_failure(c.n);
    }
    std::string got;
    void* block = nullptr;
    for (int i = 0; i < 6; ++i) {
      errno = 0;
      void* p = nullptr;
      switch (i % 3) {
        case 0: p = os::rt_malloc(16); break;
        case 1: p = os::rt_calloc(2, 8); break;
        default: {
          void* grown = os::rt_realloc(block, 64);
          if (grown != nullptr) block = grown;
          p = grown;
        }
      }
      got += p ? '.' : 'x';
      if (p == nullptr) {
        EXPECT_EQ(errno, ENOMEM) << c.what << " attempt " << i + 1;
      }
      if (p != nullptr && i % 3 != 2) os::rt_free(p);
    }
    os::rt_free(block);
    // Off again: the next allocation succeeds whatever the mode was.
    os::inject_allocation_failure(0);
    void* after = os::rt_malloc(8);
    EXPECT_NE(after, nullptr) << c.what;
    os::rt_free(after);
    EXPECT_EQ(got, c.pattern) << c.what;
  }
}

// Turning the once mode on after the from-on mode ends the from-on mode:
// only the chosen allocation fails.
TEST(AllocationSwitch, OnceReplacesFromOn) {
  os::inject_allocation_failures_from(1);
  os::inject_allocation_failure(2);
  void* a = os::rt_malloc(8);
  void* b = os::rt_malloc(8);
  void* c = os::rt_malloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  os::rt_free(a);
  os::rt_free(c);
}

// The count goes on through failures: a test that counts an operation's
// allocations and then fails each in turn sees the same numbering.
TEST(AllocationSwitch, FailedAttemptsAreCounted) {
  long before = os::allocation_count();
  os::inject_allocation_failures_from(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(os::rt_malloc(8), nullptr);
  os::inject_allocation_failure(0);
  EXPECT_EQ(os::allocation_count() - before, 3);
}

// The checks behind temporary names go through the system-call table as
// every other call does, so a sweep can fail them: a folder that cannot be
// looked at is not taken, and a name is free only when the lookup says so.
namespace posix = vrx::os::posix;

int lstat_calls = 0;
int taken_three_times(const char*, struct stat* st) {
  if (++lstat_calls <= 3) {
    *st = {};
    return 0;
  }
  errno = ENOENT;
  return -1;
}
int stat_fails(const char*, struct stat*) {
  errno = EIO;
  return -1;
}
int lstat_fails(const char*, struct stat*) {
  ++lstat_calls;
  errno = EIO;
  return -1;
}

TEST(SystemCallTable, TemporaryNamesAskTheTable) {
  vrx_test::set_env("TMP", nullptr);
  vrx_test::set_env("TMPDIR", nullptr);
  vrx_test::TempDir dir;
  posix::syscalls.lstat = taken_three_times;
  uint64_t counter = 0;
  char* name = vrx::os::temp_name(dir.path().c_str(), "vx", &counter);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name).rfind(dir.path() + "/vx", 0), 0u) << name;
  EXPECT_EQ(lstat_calls, 4);
  EXPECT_EQ(counter, 4u);
  vrx::os::rt_free(name);

  // The caller's folder cannot be looked at: the system's is used.
  posix::syscalls.stat = stat_fails;
  name = vrx::os::temp_name(dir.path().c_str(), "vx", &counter);
  posix::reset_syscalls();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name).rfind("/tmp/vx", 0), 0u) << name;
  vrx::os::rt_free(name);

  // A name the system cannot check ends the search at once with its errno,
  // instead of trying every serial number and calling the names taken.
  lstat_calls = 0;
  posix::syscalls.lstat = lstat_fails;
  errno = 0;
  name = vrx::os::temp_name(dir.path().c_str(), "vx", &counter);
  int err = errno;
  posix::reset_syscalls();
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(lstat_calls, 1);
}

}  // namespace
