// Every out-of-memory path of the registry, areas and the stack: each
// runtime allocation of an operation fails in turn, and the operation must
// report its code with the stack, counters and area lists unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "memory/memory.h"
#include "os/alloc.h"
#include "test_support.h"

namespace {

using namespace vrx::memory;

struct Snapshot {
  int64_t stackcount;
  ContextRecord* current;
  uint64_t current_handle;
  int64_t calls;
  int64_t permindex;
  int64_t records;
  int64_t areas;
  int64_t bounds;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  const MemoryState& s = memory_state;
  Snapshot out{s.stackcount, s.current, s.current_handle, s.contextcallscount,
               s.permcontextindex, 0, 0, s.bounds_count};
  for (const ContextRecord* r = &s.base; r != nullptr; r = r->next) {
    ++out.records;
    out.areas += contextareacount(r);
  }
  return out;
}

// Fails the 1st, 2nd, ... runtime allocation of `op` until it succeeds;
// every failed attempt must return `code` and leave the snapshot as it was.
// Returns the number of allocations the operation needed.
int fail_each_allocation(const std::function<int()>& op, int code) {
  for (int n = 1; n < 50; ++n) {
    Snapshot before = snapshot();
    vrx::os::inject_allocation_failure(n);
    int rc = op();
    vrx::os::inject_allocation_failure(0);
    if (rc == 0) return n - 1;
    EXPECT_EQ(rc, code) << "allocation " << n;
    EXPECT_TRUE(snapshot() == before) << "state changed after failing allocation " << n;
  }
  ADD_FAILURE() << "operation never succeeded";
  return -1;
}

TEST(OutOfMemory, NewContextRecordGives202) {
  initcontexts();
  uint64_t h = 5;
  int needed = fail_each_allocation(
      [&] { return Set_Memory_Context("fresh", &h); }, 202);
  EXPECT_EQ(needed, 1);
  EXPECT_EQ(h, 0x200801u) << "the counters were not moved by the failures";
}

TEST(OutOfMemory, NewStackBlockGives202AndDropsTheNewRecord) {
  initcontexts();
  uint64_t h = 0;
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Set_Memory_Context("fill", &h), 0);
  // Record, then the second stack block.
  int needed = fail_each_allocation([&] { return Set_Memory_Context(nullptr, &h); }, 202);
  EXPECT_EQ(needed, 2);
  EXPECT_EQ(handle_position(h), 17);
  // Existing records need only the block.
  for (int i = 17; i < 16 + 31; ++i) ASSERT_EQ(Set_Memory_Context("fill", &h), 0);
  EXPECT_EQ(fail_each_allocation([&] { return Set_Memory_Context("fill", &h); }, 202), 1);
}

TEST(OutOfMemory, AreaAllocationGivesEnomemAndRecordsNothing) {
  initcontexts();
  for (uint64_t bytes : {8u, 4096u}) {
    int needed = fail_each_allocation(
        [&] {
          errno = 0;
          void* a = Allocate_Memory(bytes);
          if (a != nullptr) return 0;
          return errno;
        },
        ENOMEM);
    EXPECT_EQ(needed, 1);
  }
  // The 25th area also needs the area set's runtime table (203 inside).
  for (int i = 0; i < 22; ++i) ASSERT_NE(Allocate_Memory(16), nullptr);
  ASSERT_EQ(contextareacount(&memory_state.base), 24);
  int needed = fail_each_allocation(
      [&] {
        errno = 0;
        void* a = Alloc_Init_Memory(2, 8);
        return a != nullptr ? 0 : errno;
      },
      ENOMEM);
  EXPECT_GE(needed, 2);
}

TEST(OutOfMemory, AreaListCodeFromTheInnerRoutine) {
  initcontexts();
  for (int i = 0; i < 24; ++i) ASSERT_EQ(allocmemory(16, 0), 0);
  // The area itself comes first (1 when it fails); then the area set's
  // runtime table (203).
  for (int n = 1; n <= 5; ++n) {
    Snapshot before = snapshot();
    vrx::os::inject_allocation_failure(n);
    int rc = allocmemory(24, 0);
    vrx::os::inject_allocation_failure(0);
    if (rc == 0) {
      EXPECT_GE(n, 2);
      break;
    }
    EXPECT_EQ(rc, n == 1 ? 1 : 203) << n;
    EXPECT_EQ(memory_state.last_area, nullptr);
    EXPECT_TRUE(snapshot() == before);
  }
}

TEST(OutOfMemory, BoundsCheckedAreasAndChainStayConsistent) {
  vrx_test::set_env("MEMOPTS", "bounds");
  initcontexts();
  for (int i = 0; i < 24; ++i) ASSERT_NE(Allocate_Memory(8), nullptr);
  int needed = fail_each_allocation(
      [&] {
        errno = 0;
        return Allocate_Memory(8) != nullptr ? 0 : errno;
      },
      ENOMEM);
  EXPECT_GE(needed, 2);
  EXPECT_EQ(checkmemorychain(0), 0);
  EXPECT_EQ(memory_state.bounds_count, 25);
}

TEST(OutOfMemory, HandleListChunkGives215AndNothingIsPopped) {
  vrx_test::set_env("MEMOPTS", "bounds");
  initcontexts();
  uint64_t a = 0;
  ASSERT_EQ(Set_Memory_Context("kept", &a), 0);
  int needed = fail_each_allocation([] { return Pop_Memory_Context(); }, 215);
  EXPECT_EQ(needed, 1);
  EXPECT_EQ(memory_state.current, &memory_state.base);
  // The pop recorded a's handle: it stays valid after the pop.
  ContextRecord* r = nullptr;
  EXPECT_EQ(locatecontext(a, &r), 0);
  // Thirty handles fill a chunk; the 31st needs a new one.
  for (int i = 1; i < 30; ++i) {
    ASSERT_EQ(Set_Memory_Context("kept", &a), 0);
    ASSERT_EQ(Pop_Memory_Context(), 0);
  }
  EXPECT_EQ(r->handle_count, 30);
  ASSERT_EQ(Set_Memory_Context("kept", &a), 0);
  EXPECT_EQ(fail_each_allocation([] { return Pop_Memory_Context(); }, 215), 1);
  EXPECT_EQ(r->handle_count, 31);
}

void failed_resize_keeps_the_old_area() {
  initcontexts();
  auto* a = static_cast<char*>(Allocate_Memory(32));
  ASSERT_NE(a, nullptr);
  std::memset(a, 'x', 32);
  void* result = a;
  int needed = fail_each_allocation(
      [&] {
        errno = 0;
        void* r = Realloc_Memory(a, 1 << 20);
        if (r == nullptr) return errno;
        result = r;
        return 0;
      },
      ENOMEM);
  EXPECT_GE(needed, 1);
  EXPECT_EQ(static_cast<char*>(result)[31], 'x');
  EXPECT_EQ(contextareacount(&memory_state.base), 1);
  Release_Memory(result);
  EXPECT_EQ(contextareacount(&memory_state.base), 0);
}

TEST(OutOfMemory, FailedResizeKeepsTheOldArea) { failed_resize_keeps_the_old_area(); }

TEST(OutOfMemory, FailedBoundsCheckedResizeKeepsTheOldArea) {
  vrx_test::set_env("MEMOPTS", "bounds");
  failed_resize_keeps_the_old_area();
  EXPECT_EQ(checkmemorychain(0), 0);
  EXPECT_EQ(memory_state.bounds_count, 0);
}

TEST(OutOfMemory, StringsGiveEnomem) {
  initcontexts();
  vrx_test::TempDir dir;
  EXPECT_EQ(fail_each_allocation(
                [] {
                  errno = 0;
                  return Duplicate_String("text") != nullptr ? 0 : errno;
                },
                ENOMEM),
            1);
  EXPECT_GE(fail_each_allocation(
                [&] {
                  errno = 0;
                  return Get_Temporary_Name(dir.path().c_str(), "t") != nullptr ? 0 : errno;
                },
                ENOMEM),
            1);
}

// Both allocations of a temporary name go through the failure switch: the
// name itself, then the area it is copied into. Either failure gives ENOMEM
// and leaves no area behind; the name counter lives in the state record.
TEST(OutOfMemory, TemporaryNameFailsCleanlyAtEitherAllocation) {
  initcontexts();
  vrx_test::TempDir dir;
  const uint64_t counter = memory_state.temp_name_counter;
  char* kept = nullptr;
  EXPECT_EQ(fail_each_allocation(
                [&] {
                  errno = 0;
                  kept = Get_Temporary_Name(dir.path().c_str(), "t");
                  return kept != nullptr ? 0 : errno;
                },
                ENOMEM),
            2);
  ASSERT_NE(kept, nullptr);
  EXPECT_GT(memory_state.temp_name_counter, counter);
  EXPECT_EQ(contextareacount(&memory_state.base), 1);
  Release_Memory(kept);
}

}  // namespace
