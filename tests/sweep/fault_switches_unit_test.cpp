// The allocation switch the sweep plants its faults with: the nth runtime
// allocation fails once, or every allocation from the nth on, whichever of
// malloc, calloc and realloc it is, until the switch is turned off.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "os/alloc.h"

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

}  // namespace
