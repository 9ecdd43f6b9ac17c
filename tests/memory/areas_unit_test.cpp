// Area internals: what the routine table is asked for under each layout,
// resizes that call no routine, and the copy length of old heap blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "memory/memory.h"
#include "os/alloc.h"
#include "os/os.h"
#include "test_support.h"

namespace {

using namespace vrx::memory;

std::vector<size_t>& requests() {
  static std::vector<size_t> sizes;
  return sizes;
}
void* recording_allocate(size_t bytes) {
  requests().push_back(bytes);
  return heap_row.allocate(bytes);
}

// Replaces the heap row by one that records each request.
void record_requests() {
  initcontexts();
  memory_state.alloc_rtns[0] = AllocRow{recording_allocate, heap_row.release};
  refreshshortpaths();
}

struct RequestCase {
  uint64_t bytes;
  size_t asked;
};

TEST(AreaRequests, PlainAreasAskForOneOwnerWordMore) {
  record_requests();
  const RequestCase cases[] = {{1, 9}, {8, 16}, {100, 108}, {4096, 4104}};
  for (const RequestCase& c : cases) {
    requests().clear();
    ASSERT_NE(Allocate_Memory(c.bytes), nullptr);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0], c.asked) << c.bytes;
  }
}

TEST(AreaRequests, BoundsCheckedAreasAskForWholeWordsAndFiveMore) {
  vrx_test::set_env("MEMOPTS", "bounds");
  record_requests();
  const RequestCase cases[] = {{1, 48}, {8, 48}, {9, 56}, {100, 144}, {4096, 4136}};
  for (const RequestCase& c : cases) {
    requests().clear();
    ASSERT_NE(Alloc_Init_Memory(1, static_cast<int64_t>(c.bytes)), nullptr);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0], c.asked) << c.bytes;
  }
}

TEST(AreaRequests, ResizeToTheSameWordCountCallsNoRoutine) {
  vrx_test::set_env("MEMOPTS", "bounds");
  record_requests();
  void* a = Allocate_Memory(20);  // 3 words
  requests().clear();
  long before = vrx::os::allocation_count();
  for (uint64_t n : {17u, 24u, 23u}) EXPECT_EQ(Realloc_Memory(a, n), a) << n;
  EXPECT_EQ(vrx::os::allocation_count(), before);
  EXPECT_TRUE(requests().empty());
}

TEST(CopyLength, StopsAtTheNextAreaAboveTheBlock) {
  initcontexts();
  char* area = static_cast<char*>(Allocate_Memory(64));
  ASSERT_NE(area, nullptr);
  // A block 100 bytes below the area: only addresses are compared.
  const char* block = area - 100;
  EXPECT_EQ(copyablelength(block, 50), 50u);
  EXPECT_EQ(copyablelength(block, 1000), 100u);
  // An area exactly 16 bytes above does not count; the next one does.
  char* next = static_cast<char*>(Allocate_Memory(64));
  ASSERT_NE(next, nullptr);
  char* high = next > area ? next : area;
  char* low = next > area ? area : next;
  EXPECT_EQ(copyablelength(low - 16, 1 << 20), static_cast<size_t>(high - (low - 16)));
  EXPECT_EQ(copyablelength(nullptr, 40), 0u);
}

TEST(CopyLength, WithoutAreasAboveItIsTheReadableExtent) {
  initcontexts();
  void* block = vrx::os::rt_malloc(200);
  size_t extent = vrx::os::heap_block_extent(block);
  EXPECT_EQ(copyablelength(block, 100), 100u);
  EXPECT_EQ(copyablelength(block, extent), extent);
  size_t larger = copyablelength(block, extent + 3 * vrx::os::page_size());
  EXPECT_LE(larger, extent + 3 * vrx::os::page_size());
  EXPECT_LE(larger, extent);
  vrx::os::rt_free(block);
}

}  // namespace

// A shrink with under 1 KiB to give back keeps the heap block as it is (no
// routine called, the same area); a larger shrink and any growth go to the
// heap. Either way the contents up to the new length and the listing stay.
struct ShrinkCase {
  uint64_t from, to;
  bool kept;
};
const ShrinkCase kShrinkCases[] = {
    {1000, 1000, true}, {1000, 900, true},  {4000, 3100, true},
    {4000, 100, false}, {100, 200, false},  {64, 65536, false},
};

void resize_and_check(const ShrinkCase& c) {
  auto* a = static_cast<unsigned char*>(Allocate_Memory(c.from));
  ASSERT_NE(a, nullptr);
  for (uint64_t i = 0; i < c.from; ++i) a[i] = static_cast<unsigned char>(i * 7);
  const int64_t listed = memory_state.current->areas.count;
  const long before = vrx::os::allocation_count();
  auto* r = static_cast<unsigned char*>(Realloc_Memory(a, c.to));
  ASSERT_NE(r, nullptr) << c.from << " -> " << c.to;
  EXPECT_EQ(vrx::os::allocation_count() == before, c.kept) << c.from << " -> " << c.to;
  if (c.kept) {
    EXPECT_EQ(r, a) << c.from << " -> " << c.to;
  }
  const uint64_t same = c.from < c.to ? c.from : c.to;
  for (uint64_t i = 0; i < same; ++i)
    ASSERT_EQ(r[i], static_cast<unsigned char>(i * 7)) << c.from << " -> " << c.to << " at " << i;
  void* bad = nullptr;
  int64_t offset = 0;
  char name[9];
  uint64_t handle = 0;
  EXPECT_EQ(Check_Memory(&bad, &offset, name, &handle), 0) << c.from << " -> " << c.to;
  EXPECT_EQ(memory_state.current->areas.count, listed) << c.from << " -> " << c.to;
  Release_Memory(r);
  EXPECT_EQ(memory_state.current->areas.count, listed - 1) << c.from << " -> " << c.to;
}

TEST(HeapResize, SmallShrinksKeepTheBlockLargerOnesGiveMemoryBack) {
  for (const ShrinkCase& c : kShrinkCases) resize_and_check(c);
  // What a large shrink gave back is gone from the block.
  auto* a = static_cast<char*>(Allocate_Memory(64 * 1024));
  auto* r = static_cast<char*>(Realloc_Memory(a, 100));
  ASSERT_NE(r, nullptr);
  EXPECT_LT(vrx::os::heap_block_extent(r - kPlainOverhead), size_t{64 * 1024});
  Release_Memory(r);
}

// The general path (bounds checking: the header's length and the back guard
// move with a kept block) keeps the same blocks.
TEST(HeapResize, BoundsCheckedShrinksKeepTheBlockAndMoveTheGuard) {
  vrx_test::set_env("MEMOPTS", "bounds");
  for (const ShrinkCase& c : kShrinkCases) resize_and_check(c);
}
