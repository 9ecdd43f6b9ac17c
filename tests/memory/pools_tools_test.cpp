// In an AddressSanitizer build the pool sub-allocator keeps freed chunks and
// the slack after each area poisoned: reading a released pool area, or past
// a pool area's end, is reported as it would be for heap areas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrx_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define VRX_TEST_ASAN 1
#endif

namespace {

#ifdef VRX_TEST_ASAN
// A pool context (pool only) over `bytes` of caller memory.
char* pool_context(const char* name, size_t bytes) {
  char* pool = static_cast<char*>(std::malloc(bytes));
  uint64_t h = 0;
  EXPECT_EQ(Set_Memory_Context_Pool(name, &h, pool, bytes, 3), 0);
  return pool;
}

char read_byte(const char* p) { return *static_cast<const volatile char*>(p); }
#endif

TEST(PoolsAddressSanitizer, ReadsOfFreedAreasOrPastTheEndAreReported) {
#ifndef VRX_TEST_ASAN
  GTEST_SKIP() << "only meaningful in the sanitizer build (-DVRX_SANITIZE=ON)";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    size_t bytes;     // area length
    bool release;     // read after releasing it
    size_t offset;    // byte read
  } cases[] = {{"freed small area", 100, true, 0},   {"freed large area", 300000, true, 5000},
               {"one past the end", 100, false, 100}, {"past the end in the chunk slack", 24, false, 24},
               {"past a large area", 300000, false, 300000}};
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          pool_context("ASAN", 1 << 20);
          char* a = static_cast<char*>(Allocate_Memory(c.bytes));
          std::memset(a, 7, c.bytes);
          if (c.release) Release_Memory(a);
          std::printf("%d\n", read_byte(a + c.offset));
        },
        "use-after-poison")
        << c.what;
  }
  // The same accesses inside live areas are fine, after resizes too.
  pool_context("ASAN", 1 << 20);
  char* a = static_cast<char*>(Allocate_Memory(100));
  std::memset(a, 1, 100);
  a = static_cast<char*>(Realloc_Memory(a, 5000));
  std::memset(a, 2, 5000);
  a = static_cast<char*>(Realloc_Memory(a, 50));
  EXPECT_EQ(read_byte(a + 49), 2);
  Release_Memory(a);
#endif
}

}  // namespace
