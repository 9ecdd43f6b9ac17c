// The operating-system layer's process services and the runtime allocation
// wrappers with their failure switch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/alloc.h"
#include "os/os.h"
#include "test_support.h"

namespace {

TEST(Allocation, InjectedFailureHitsExactlyTheChosenCall) {
  // The count spans all three wrappers, so with 3 the malloc is call 1, the calloc call 2 and the
  // realloc call 3, the one that fails.
  vrx::os::inject_allocation_failure(3);
  void* a = vrx::os::rt_malloc(16);
  void* b = vrx::os::rt_calloc(2, 8);
  // Cleared first so that the ENOMEM below can only have come from the injected realloc failure.
  errno = 0;
  void* c = vrx::os::rt_realloc(a, 64);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(errno, ENOMEM);
  void* d = vrx::os::rt_malloc(16);  // injection is one-shot
  EXPECT_NE(d, nullptr);
  EXPECT_NE(a, nullptr);             // the failed realloc left its block alone
  vrx::os::rt_free(a);
  vrx::os::rt_free(b);
  vrx::os::rt_free(d);
}

TEST(Allocation, ZeroTurnsInjectionOff) {
  vrx::os::inject_allocation_failure(1);
  // A pending injection that never fired is disarmed by 0, so the next allocation succeeds.
  vrx::os::inject_allocation_failure(0);
  void* a = vrx::os::rt_malloc(8);
  EXPECT_NE(a, nullptr);
  vrx::os::rt_free(a);
}

TEST(Environment, GetCutsToBufferAndReportsFullLength) {
  setenv("VRX_OS_TEST", "abcdef", 1);
  char buf[4];
  // The result is the value's full length, 6, while the 4-byte buffer holds only "abc" and its
  // terminator.
  EXPECT_EQ(vrx::os::env_get("VRX_OS_TEST", buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(vrx::os::env_get("VRX_OS_TEST_UNSET", buf, sizeof buf), -1);
  EXPECT_EQ(vrx::os::env_set("VRX_OS_TEST", nullptr), 0u);
  EXPECT_EQ(vrx::os::env_get("VRX_OS_TEST", buf, sizeof buf), -1);
  EXPECT_EQ(vrx::os::env_set("VRX_OS_TEST", nullptr), 203u);
}

TEST(TempName, PrefersTmpThenGivenDirectoryAndNeverAnExistingFile) {
  vrx_test::TempDir tmp, given;
  // With TMP set, its directory is used before the directory passed in.
  setenv("TMP", tmp.path().c_str(), 1);
  uint64_t counter = 0;
  char* n1 = vrx::os::temp_name(given.path().c_str(), "ab", &counter);
  ASSERT_NE(n1, nullptr);
  EXPECT_EQ(std::string(n1).rfind(tmp.path() + "/ab", 0), 0u) << n1;
  unsetenv("TMP");
  char* n2 = vrx::os::temp_name(given.path().c_str(), "cd", &counter);
  ASSERT_NE(n2, nullptr);
  EXPECT_EQ(std::string(n2).rfind(given.path() + "/cd", 0), 0u) << n2;
  struct stat st;
  // The name is new: stat finds no file there.
  EXPECT_NE(stat(n2, &st), 0);
  std::free(n1);
  std::free(n2);
}

TEST(System, HeapExtentCoversTheRequestAndPageSizeIsAPowerOfTwo) {
  void* p = std::calloc(1, 100);
  EXPECT_GE(vrx::os::heap_block_extent(p), 100u);
  EXPECT_EQ(vrx::os::heap_block_extent(nullptr), 0u);
  std::free(p);
  size_t ps = vrx::os::page_size();
  EXPECT_GE(ps, 4096u);
  // A power of two has one set bit, so clearing the lowest one leaves zero, e.g. 4096 & 4095 = 0.
  EXPECT_EQ(ps & (ps - 1), 0u);
}

}  // namespace
