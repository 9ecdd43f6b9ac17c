// Tests of the pool sub-allocator on its own: layout, chunk sizes, bins,
// growth of the break, resizing, and long random sequences under the
// chunk-invariant check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "memory/suballocator.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vm = vrx::memory;

namespace {

// A pool of `bytes` bytes on the runtime heap, freed at the end of the case.
struct Pool {
  explicit Pool(size_t bytes) {
    raw = static_cast<char*>(std::calloc(1, bytes));
    start = raw;
    end = raw + bytes;
    layout = vm::pool_layout_at(start);
    EXPECT_EQ(vm::suballoc_create(layout, end), 0);
  }
  ~Pool() { std::free(raw); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  char* raw;
  char* start;
  char* end;
  vm::PoolLayout* layout;
};

uintptr_t A(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The check routine must accept the state; the reason is shown otherwise.
void expect_sound(const vm::PoolLayout* l) {
  char why[256];
  int rc = vm::suballoc_check(l, why, sizeof why);
  ASSERT_EQ(rc, 0) << why;
}

// Opens a pool word that memory-checking builds keep poisoned, so a test can
// damage it on purpose.
uint64_t* open_word(uint64_t* w) {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(w, 8);
#endif
  return w;
}

bool bin_mapped(const vm::PoolLayout* l, int i) {
  return (l->state.binmap[i >> 5] >> (i & 31)) & 1;
}

}  // namespace

TEST(SuballocatorLayout, HeapStartBreakAndLimitFollowThePoolRange) {
  struct Case {
    size_t offset;   // pool start = 64-aligned buffer + offset
    size_t bytes;
  } cases[] = {{0, 65536}, {3, 65536}, {8, 70000}, {13, 1 << 20}};
  for (const auto& c : cases) {
    char* raw = static_cast<char*>(vrx_test::aligned_block(64, c.bytes + 128));
    char* start = raw + c.offset;
    vm::PoolLayout* l = vm::pool_layout_at(start);
    EXPECT_EQ(A(l) % 8, 0u);
    EXPECT_GE(A(l), A(start));
    EXPECT_LT(A(l) - A(start), 8u);
    ASSERT_EQ(vm::suballoc_create(l, start + c.bytes), 0);
    uint64_t hs = (A(l) + 1728 + 1023) & ~uint64_t{1023};
    EXPECT_EQ(l->heap_start, hs) << c.offset;
    EXPECT_EQ(l->brk, hs);
    EXPECT_EQ(l->limit, (A(start) + c.bytes) & ~uint64_t{1023});
    EXPECT_EQ(l->state.fast_word, 0u) << "set up lazily";
    expect_sound(l);
    vrx_test::free_aligned(raw);
  }
}

TEST(SuballocatorLayout, TooSmallForLayoutPlusOneGranule) {
  alignas(1024) static char buf[8192];
  vm::PoolLayout* l = vm::pool_layout_at(buf);
  // State at buf, heap at buf + 2048: limit must reach buf + 3072.
  std::memset(buf, 0x5A, sizeof buf);
  EXPECT_EQ(vm::suballoc_create(l, buf + 3071), vm::kPoolTooSmall);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x5Au) << "nothing written on refusal";
  EXPECT_EQ(vm::suballoc_create(l, buf + 3072), 0);
  EXPECT_EQ(l->limit - l->heap_start, 1024u);
  EXPECT_EQ(vm::suballoc_extend(l, buf + 2500), vm::kPoolTooSmall);
  EXPECT_EQ(vm::suballoc_extend(l, buf + 8192), 0);
  EXPECT_EQ(l->limit, A(buf + 8192));
}

TEST(SuballocatorSizes, RequestToChunkSize) {
  struct Case {
    uint64_t bytes, chunk;
  } cases[] = {{0, 32},  {1, 32},  {9, 32},   {24, 32},        {25, 48},
               {40, 48}, {41, 64}, {72, 80},  {73, 96},        {1000, 1008},
               {~uint64_t{0} - 64, (~uint64_t{0} - 64 + 23) & ~uint64_t{15}},
               {~uint64_t{0} - 63, 0}, {~uint64_t{0}, 0}};
  for (const auto& c : cases) EXPECT_EQ(vm::suballoc_chunk_size(c.bytes), c.chunk) << c.bytes;
}

TEST(SuballocatorSizes, BlocksAreAlignedAndUsableToTheChunkEnd) {
  Pool pool(1 << 20);
  for (uint64_t bytes : {1u, 8u, 24u, 25u, 100u, 255u, 4096u, 70000u}) {
    void* p = vm::suballoc_malloc(pool.layout, bytes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(A(p) % 16, 0u);
    EXPECT_EQ(vm::suballoc_usable_size(p), vm::suballoc_chunk_size(bytes) - 8);
    std::memset(p, 0xAB, bytes);
    expect_sound(pool.layout);
  }
}

TEST(SuballocatorTop, BreakGrowsInGranulesAndStopsAtTheLimit) {
  Pool pool(65536);
  vm::PoolLayout* l = pool.layout;
  uint64_t hs = l->heap_start;
  void* p = vm::suballoc_malloc(l, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(A(p), hs + 16) << "first chunk at the heap start";
  EXPECT_EQ(l->brk, hs + 1024);
  EXPECT_EQ(l->state.fast_word, 80u);
  EXPECT_EQ(vm::suballoc_stats(l).obtained, 1024u);
  // 5000 bytes -> chunk 5008; top holds 1024 - 112 = 912; 5008 + 32 - 912
  // rounded up to 1024 is 5120.
  ASSERT_NE(vm::suballoc_malloc(l, 5000), nullptr);
  EXPECT_EQ(l->brk, hs + 1024 + 5120);
  expect_sound(l);
  // Fill to the limit: the last request that fits, then refusal.
  std::vector<void*> got;
  while (void* q = vm::suballoc_malloc(l, 3000)) got.push_back(q);
  EXPECT_LE(l->brk, l->limit);
  EXPECT_GT(l->brk + 3008 + 32, l->limit);
  EXPECT_EQ(vm::suballoc_malloc(l, l->limit - l->heap_start), nullptr);
  expect_sound(l);
  vm::SubStats st = vm::suballoc_stats(l);
  EXPECT_EQ(st.obtained, l->brk - hs);
  EXPECT_EQ(st.max_obtained, st.obtained);
  EXPECT_EQ(st.max_total, st.obtained);
  // Nothing is ever given back, but freed memory is found again.
  uint64_t brk = l->brk;
  for (void* q : got) vm::suballoc_free(l, q);
  expect_sound(l);
  EXPECT_EQ(l->brk, brk);
  EXPECT_NE(vm::suballoc_malloc(l, 3000 * got.size() / 2), nullptr);
  EXPECT_EQ(l->brk, brk);
  expect_sound(l);
}

TEST(SuballocatorTop, HugeRequestsFailWithoutTouchingThePool) {
  Pool pool(65536);
  for (uint64_t bytes : {~uint64_t{0}, ~uint64_t{0} - 63, ~uint64_t{0} - 64, uint64_t{1} << 62,
                         uint64_t{65536}}) {
    EXPECT_EQ(vm::suballoc_malloc(pool.layout, bytes), nullptr) << bytes;
    expect_sound(pool.layout);
  }
}

TEST(SuballocatorBins, FastChunksAreReusedLastInFirstOut) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  void* a = vm::suballoc_malloc(l, 40);
  void* b = vm::suballoc_malloc(l, 40);
  void* guard = vm::suballoc_malloc(l, 40);
  (void)guard;
  vm::suballoc_free(l, a);
  vm::suballoc_free(l, b);
  EXPECT_EQ(l->state.fast_word & vm::kStateHasFast, vm::kStateHasFast);
  expect_sound(l);
  EXPECT_EQ(vm::suballoc_malloc(l, 40), b);
  EXPECT_EQ(vm::suballoc_malloc(l, 33), a);
  expect_sound(l);
}

TEST(SuballocatorBins, FreedChunksLandInTheBinOfTheirSize) {
  struct Case {
    uint64_t chunk;
    int bin;
  } cases[] = {{96, 12},     {240, 30},    {256, 32},       {319, 32},
               {320, 33},    {512, 36},    {1 << 20, 80},   {12u << 20, 94},
               {14680064 - 16, 94}, {14680064, 95}, {20u << 20, 95}};
  for (const auto& c : cases) {
    Pool pool(2 * c.chunk + (1 << 20));
    vm::PoolLayout* l = pool.layout;
    uint64_t chunk = c.chunk & ~uint64_t{15};
    void* p = vm::suballoc_malloc(l, chunk - 8);
    void* guard = vm::suballoc_malloc(l, 100);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(vm::suballoc_usable_size(p), chunk - 8);
    vm::suballoc_free(l, p);
    EXPECT_EQ(l->state.bins[vm::kUnsortedBin].first, A(p) - 16) << "freed into the unsorted bin";
    // A request the freed chunk cannot serve exactly sorts it into its bin.
    void* other = vm::suballoc_malloc(l, chunk + 100);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(bin_mapped(l, c.bin)) << c.chunk;
    EXPECT_EQ(l->state.bins[c.bin].first, A(p) - 16) << c.chunk;
    expect_sound(l);
    vm::suballoc_free(l, other);
    vm::suballoc_free(l, guard);
    // Take the chunk back so the next case starts clean.
    EXPECT_EQ(vm::suballoc_malloc(l, chunk - 8), p);
    expect_sound(l);
  }
}

// Many free chunks of a few sizes in one large bin: the bin stays ascending
// with the most recently binned chunk first among equal sizes, and every
// exact request takes that chunk, as a walk over the whole bin would.
TEST(SuballocatorBins, LargeBinRunsOfEqualSizesKeepTheirOrder) {
  Pool pool(8 << 20);
  vm::PoolLayout* l = pool.layout;
  const uint64_t sizes[] = {912, 960, 1008};  // one large bin: 896..1023
  struct Free {
    uintptr_t chunk;
    uint64_t size;
  };
  std::vector<Free> freed;
  std::vector<void*> blocks;
  std::mt19937_64 rng(3);
  for (int i = 0; i < 600; ++i) {
    uint64_t size = sizes[rng() % 3];
    void* b = vm::suballoc_malloc(l, size - 8);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(vm::suballoc_malloc(l, 100), nullptr);  // keeps neighbours apart
    blocks.push_back(b);
    freed.push_back({A(b) - 16, size});
  }
  // Free in a shuffled order, then sort the unsorted bin with a request
  // that none of them fits.
  std::vector<size_t> order(freed.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t k : order) vm::suballoc_free(l, blocks[k]);
  ASSERT_NE(vm::suballoc_malloc(l, 5000), nullptr);
  expect_sound(l);
  // The model: ascending sizes, newest binned first (binning goes oldest
  // freed first, each before the chunks of its size).
  std::vector<Free> model;
  for (auto it = order.rbegin(); it != order.rend(); ++it) model.push_back(freed[*it]);
  std::stable_sort(model.begin(), model.end(),
                   [](const Free& a, const Free& b) { return a.size < b.size; });
  int bin = 32 + 4 * (9 - 8) + 3;
  std::vector<uintptr_t> listed, expected;
  for (uintptr_t c = l->state.bins[bin].first; c; c = *open_word(reinterpret_cast<uint64_t*>(c + 16)))
    listed.push_back(c);
  for (const Free& f : model) expected.push_back(f.chunk);
  ASSERT_EQ(listed, expected);
  // Exact requests in random sizes take the model's first chunk of the size.
  for (int step = 0; step < 400; ++step) {
    uint64_t size = sizes[rng() % 3];
    auto it = std::find_if(model.begin(), model.end(), [&](const Free& f) { return f.size == size; });
    if (it == model.end()) continue;
    void* b = vm::suballoc_malloc(l, size - 8);
    ASSERT_EQ(A(b) - 16, it->chunk) << step;
    model.erase(it);
    if (step % 16 == 0) expect_sound(l);
  }
  expect_sound(l);
}

// take() splits off a remainder of 32 bytes (the smallest chunk) and keeps
// a remainder of 16 in the block.
TEST(SuballocatorBins, RemainderOfExactly32BytesIsSplitOff) {
  struct Case {
    uint64_t request_chunk;
    bool split;
  } cases[] = {{288, true}, {304, false}};
  for (const auto& c : cases) {
    Pool pool(1 << 20);
    vm::PoolLayout* l = pool.layout;
    void* a = vm::suballoc_malloc(l, 320 - 8);
    ASSERT_NE(vm::suballoc_malloc(l, 100), nullptr);
    vm::suballoc_free(l, a);
    void* b = vm::suballoc_malloc(l, c.request_chunk - 8);
    ASSERT_EQ(b, a) << c.request_chunk;
    expect_sound(l);
    if (c.split) {
      EXPECT_EQ(vm::suballoc_usable_size(b), 288u - 8);
      // The 32-byte remainder is a free chunk of its own right after it.
      EXPECT_EQ(vm::suballoc_malloc(l, 24), static_cast<char*>(a) + 288);
    } else {
      EXPECT_EQ(vm::suballoc_usable_size(b), 320u - 8);
    }
    expect_sound(l);
  }
}

TEST(SuballocatorBins, LargeFreeMergesFastChunksAtTheThreshold) {
  Pool pool(4 << 20);
  vm::PoolLayout* l = pool.layout;
  void* small = vm::suballoc_malloc(l, 24);
  void* sep = vm::suballoc_malloc(l, 1000);
  void* big = vm::suballoc_malloc(l, 131072);
  void* guard = vm::suballoc_malloc(l, 1000);
  void* mid = vm::suballoc_malloc(l, 60000);
  void* guard2 = vm::suballoc_malloc(l, 1000);
  (void)sep;
  (void)guard;
  (void)guard2;
  vm::suballoc_free(l, small);
  ASSERT_TRUE(l->state.fast_word & vm::kStateHasFast);
  // A merged free chunk below the threshold leaves the fast chunks alone.
  vm::suballoc_free(l, mid);
  EXPECT_TRUE(l->state.fast_word & vm::kStateHasFast);
  vm::suballoc_free(l, big);
  EXPECT_FALSE(l->state.fast_word & vm::kStateHasFast);
  for (uint64_t f : l->state.fast_bins) EXPECT_EQ(f, 0u);
  expect_sound(l);
}

// The threshold is on the merged chunk's size, exactly: 131072 bytes merge
// the fast chunks, one step of 16 below leaves them.
TEST(SuballocatorBins, ConsolidationStartsAtExactly131072Bytes) {
  struct Case {
    uint64_t chunk;
    bool consolidates;
  } cases[] = {{131072 - 16, false}, {131072, true}};
  for (const auto& c : cases) {
    Pool pool(1 << 20);
    vm::PoolLayout* l = pool.layout;
    void* fast = vm::suballoc_malloc(l, 24);
    void* sep = vm::suballoc_malloc(l, 1000);
    void* big = vm::suballoc_malloc(l, c.chunk - 8);
    void* guard = vm::suballoc_malloc(l, 1000);
    (void)sep;
    (void)guard;
    ASSERT_EQ(vm::suballoc_usable_size(big), c.chunk - 8);
    vm::suballoc_free(l, fast);
    vm::suballoc_free(l, big);  // neighbours in use: merged size = its own
    EXPECT_EQ((l->state.fast_word & vm::kStateHasFast) == 0, c.consolidates) << c.chunk;
    EXPECT_EQ(l->state.fast_bins[0] == 0, c.consolidates) << c.chunk;
    expect_sound(l);
  }
}

TEST(SuballocatorBins, NeighboursMergeAndTheTopAbsorbsItsNeighbour) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  void* a = vm::suballoc_malloc(l, 500);
  void* b = vm::suballoc_malloc(l, 500);
  void* c = vm::suballoc_malloc(l, 500);
  void* d = vm::suballoc_malloc(l, 500);
  uint64_t top = l->state.top;
  vm::suballoc_free(l, a);
  vm::suballoc_free(l, c);
  vm::suballoc_free(l, b);  // merges with a and c
  expect_sound(l);
  EXPECT_EQ(l->state.bins[vm::kUnsortedBin].first, A(a) - 16);
  EXPECT_EQ(l->state.bins[vm::kUnsortedBin].last, A(a) - 16) << "one chunk only";
  vm::suballoc_free(l, d);  // merges into the top, and so does a..c
  EXPECT_LT(l->state.top, top);
  expect_sound(l);
  EXPECT_EQ(l->state.top, A(a) - 16) << "everything went back to the top";
}

TEST(SuballocatorFree, NullForeignAndRepeatedFreesAreIgnored) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  vm::suballoc_free(l, nullptr);  // before set-up
  void* a = vm::suballoc_malloc(l, 500);
  void* b = vm::suballoc_malloc(l, 500);
  void* g = vm::suballoc_malloc(l, 500);
  (void)g;
  int outside = 0;
  vm::suballoc_free(l, &outside);
  vm::suballoc_free(l, static_cast<char*>(a) + 8);
  expect_sound(l);
  vm::suballoc_free(l, a);
  vm::suballoc_free(l, a);
  vm::suballoc_free(l, b);
  vm::suballoc_free(l, b);
  expect_sound(l);
  void* f = vm::suballoc_malloc(l, 40);
  vm::suballoc_free(l, f);
  vm::suballoc_free(l, f);
  expect_sound(l);
  EXPECT_NE(vm::suballoc_malloc(l, 40), vm::suballoc_malloc(l, 40));
}

TEST(SuballocatorRealloc, ResizesKeepContentInPlaceWhenPossible) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  auto fill = [](void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(p)[i] = static_cast<unsigned char>(seed + i * 7);
  };
  auto same = [](const void* p, size_t n, int seed) {
    for (size_t i = 0; i < n; ++i)
      if (static_cast<const unsigned char*>(p)[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    return true;
  };
  // Next to the top: grows in place, moving the break when needed.
  void* a = vm::suballoc_malloc(l, 1000);
  fill(a, 1000, 1);
  void* a2 = vm::suballoc_realloc(l, a, 50000);
  EXPECT_EQ(a2, a);
  EXPECT_TRUE(same(a2, 1000, 1));
  expect_sound(l);
  // Into a free neighbour.
  void* b = vm::suballoc_malloc(l, 1000);
  void* c = vm::suballoc_malloc(l, 3000);
  void* g = vm::suballoc_malloc(l, 100);
  (void)g;
  fill(b, 1000, 2);
  vm::suballoc_free(l, c);
  EXPECT_EQ(vm::suballoc_realloc(l, b, 3500), b);
  EXPECT_TRUE(same(b, 1000, 2));
  expect_sound(l);
  // Shrinking keeps the address and frees the tail.
  EXPECT_EQ(vm::suballoc_realloc(l, b, 200), b);
  EXPECT_TRUE(same(b, 200, 2));
  EXPECT_EQ(vm::suballoc_usable_size(b), vm::suballoc_chunk_size(200) - 8);
  expect_sound(l);
  // Boxed in: moves, copying the content.
  void* d = vm::suballoc_malloc(l, 300);
  void* e = vm::suballoc_malloc(l, 300);
  (void)e;
  fill(d, 300, 3);
  void* d2 = vm::suballoc_realloc(l, d, 5000);
  ASSERT_NE(d2, nullptr);
  EXPECT_NE(d2, d);
  EXPECT_TRUE(same(d2, 300, 3));
  expect_sound(l);
  // Null block: an allocation.
  EXPECT_NE(vm::suballoc_realloc(l, nullptr, 10), nullptr);
}

TEST(SuballocatorRealloc, GrowingBesideTheTopUsesFreeRoomBeforeMovingTheBreak) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  void* hole = vm::suballoc_malloc(l, 60000);
  void* keep = vm::suballoc_malloc(l, 100);
  void* last = vm::suballoc_malloc(l, 1000);  // borders the top
  (void)keep;
  std::memset(last, 0x77, 1000);
  vm::suballoc_free(l, hole);
  uint64_t brk = l->brk;
  void* moved = vm::suballoc_realloc(l, last, 40000);
  EXPECT_EQ(moved, hole) << "the free chunk serves before the break moves";
  EXPECT_EQ(l->brk, brk);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<unsigned char*>(moved)[i], 0x77);
  expect_sound(l);
  // With no such room the break moves.
  void* grown = vm::suballoc_realloc(l, moved, 40000 + 200000);
  EXPECT_NE(grown, nullptr);
  EXPECT_GT(l->brk, brk);
  expect_sound(l);
}

// A fast chunk right below a block that grows beside the top is merged into
// the bins while room elsewhere is looked for; the grown block must then say
// that its predecessor is free, and the two must merge when it is freed.
TEST(SuballocatorRealloc, GrowingBesideTheTopAfterFastChunksMergedKeepsTheTags) {
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  void* fast = vm::suballoc_malloc(l, 40);  // 64-byte chunk, the first one
  void* last = vm::suballoc_malloc(l, 1000);
  std::memset(last, 0x5A, 1000);
  vm::suballoc_free(l, fast);
  ASSERT_TRUE(l->state.fast_word & vm::kStateHasFast);
  void* grown = vm::suballoc_realloc(l, last, 5000);
  ASSERT_EQ(grown, last) << "grown in place by moving the break";
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<unsigned char*>(grown)[i], 0x5A);
  expect_sound(l);
  vm::suballoc_free(l, grown);
  expect_sound(l);
  // Everything is free again: one request as large as the whole break fits
  // at the heap start.
  uint64_t whole = l->brk - l->heap_start;
  EXPECT_EQ(A(vm::suballoc_malloc(l, whole - 64)), l->heap_start + 16);
  expect_sound(l);
}

TEST(SuballocatorRealloc, FailureLeavesTheBlockAsItWas) {
  Pool pool(65536);
  vm::PoolLayout* l = pool.layout;
  void* a = vm::suballoc_malloc(l, 1000);
  void* g = vm::suballoc_malloc(l, 100);
  (void)g;
  std::memset(a, 0x3C, 1000);
  EXPECT_EQ(vm::suballoc_realloc(l, a, 200000), nullptr);
  EXPECT_EQ(vm::suballoc_realloc(l, a, ~uint64_t{0}), nullptr);
  int outside = 0;
  EXPECT_EQ(vm::suballoc_realloc(l, &outside, 10), nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<unsigned char*>(a)[i], 0x3C);
  EXPECT_EQ(vm::suballoc_usable_size(a), vm::suballoc_chunk_size(1000) - 8);
  expect_sound(l);
}

// Long random sequences of allocate, resize and release in one pool, with
// sizes from 1 byte to hundreds of KiB; after every step every live block
// keeps its content and the chunk invariants hold.
TEST(SuballocatorRandom, MixedSequencesKeepContentAndInvariants) {
  struct Live {
    unsigned char* p;
    uint64_t n;
    unsigned char tag;
  };
  for (unsigned seed : {1u, 7u, 2024u}) {
    Pool pool(24u << 20);
    vm::PoolLayout* l = pool.layout;
    std::mt19937_64 rng(seed);
    std::vector<Live> live;
    auto draw = [&]() -> uint64_t {
      switch (rng() % 10) {
        case 0: return 1 + rng() % 16;
        case 1: case 2: case 3: case 4: return 1 + rng() % 200;
        case 5: case 6: return 1 + rng() % 4000;
        case 7: case 8: return 1 + rng() % 40000;
        default: return 1 + rng() % 400000;
      }
    };
    auto check = [&](const Live& b) {
      for (uint64_t i = 0; i < b.n; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      return true;
    };
    auto stamp = [](Live& b, uint64_t from) {
      for (uint64_t i = from; i < b.n; ++i) b.p[i] = static_cast<unsigned char>(b.tag + i);
    };
    // The allocator writes only at chunk edges (size words, list links, the
    // free neighbour's footer): the first and last 16 bytes of every live
    // block are compared after each step, the whole blocks now and then.
    auto edges = [](const Live& b) {
      for (uint64_t i = 0; i < b.n && i < 16; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      for (uint64_t i = b.n > 16 ? b.n - 16 : 0; i < b.n; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      return true;
    };
    for (int step = 0; step < 6000; ++step) {
      unsigned op = rng() % 10;
      if (op < 5 || live.empty()) {
        Live b{nullptr, draw(), static_cast<unsigned char>(rng())};
        b.p = static_cast<unsigned char*>(vm::suballoc_malloc(l, b.n));
        if (b.p) {
          ASSERT_EQ(A(b.p) % 16, 0u);
          ASSERT_GE(vm::suballoc_usable_size(b.p), b.n);
          stamp(b, 0);
          live.push_back(b);
        }
      } else if (op < 8) {
        size_t k = rng() % live.size();
        Live& b = live[k];
        uint64_t n = draw();
        void* q = vm::suballoc_realloc(l, b.p, n);
        if (q) {
          b.p = static_cast<unsigned char*>(q);
          uint64_t kept = n < b.n ? n : b.n;
          uint64_t old = b.n;
          b.n = kept;
          ASSERT_TRUE(check(b)) << "seed " << seed << " step " << step << " resize lost data";
          b.n = n;
          if (n > old) stamp(b, old);
        } else {
          ASSERT_TRUE(check(b)) << "failed resize changed the block";
        }
      } else {
        size_t k = rng() % live.size();
        ASSERT_TRUE(check(live[k]));
        vm::suballoc_free(l, live[k].p);
        live[k] = live.back();
        live.pop_back();
      }
      char why[256];
      ASSERT_EQ(vm::suballoc_check(l, why, sizeof why), 0)
          << "seed " << seed << " step " << step << ": " << why;
      for (const Live& b : live) ASSERT_TRUE(edges(b)) << "seed " << seed << " step " << step;
      if (step % 64 == 0) {
        for (const Live& b : live) ASSERT_TRUE(check(b)) << "seed " << seed << " step " << step;
      }
      ASSERT_LE(l->brk, l->limit);
    }
    for (const Live& b : live) ASSERT_TRUE(check(b));
  }
}

TEST(SuballocatorCheck, DetectsDamagedChunkWords) {
  struct Case {
    const char* what;
    int64_t word;      // word offset from the damaged block's chunk start
    uint64_t xor_bits;
  } cases[] = {{"size grown", 1, 0x100}, {"in-use bit of successor cleared", 0, 0},
               {"size not a multiple of 16", 1, 0x20 | 0x8}};
  for (const auto& c : cases) {
    Pool pool(1 << 20);
    vm::PoolLayout* l = pool.layout;
    void* a = vm::suballoc_malloc(l, 500);
    void* b = vm::suballoc_malloc(l, 500);
    vm::suballoc_malloc(l, 500);
    vm::suballoc_free(l, a);
    expect_sound(l);
    auto* w = reinterpret_cast<uint64_t*>(static_cast<char*>(b) - 16);
    if (c.xor_bits)
      *open_word(&w[c.word]) ^= c.xor_bits;
    else  // size word of the successor
      *open_word(reinterpret_cast<uint64_t*>(static_cast<char*>(b) + vm::suballoc_usable_size(b))) &=
          ~uint64_t{1};
    char why[256];
    EXPECT_NE(vm::suballoc_check(l, why, sizeof why), 0) << c.what;
    EXPECT_NE(why[0], '\0') << c.what;
  }
  // Damaged bin links.
  Pool pool(1 << 20);
  vm::PoolLayout* l = pool.layout;
  void* a = vm::suballoc_malloc(l, 500);
  vm::suballoc_malloc(l, 500);
  vm::suballoc_free(l, a);
  l->state.bins[vm::kUnsortedBin].last = 0;
  EXPECT_NE(vm::suballoc_check(l, nullptr, 0), 0);
}

// Each damaged invariant is named by its own finding.
TEST(SuballocatorCheck, FindingsNameTheInvariant) {
  struct Case {
    const char* what;
    void (*spoil)(vm::PoolLayout* l, uintptr_t big, uintptr_t other);
    int finding;
  } cases[] = {
      {"size ring", [](vm::PoolLayout*, uintptr_t big, uintptr_t) { *open_word(reinterpret_cast<uint64_t*>(big + 32)) = 0; },
       vm::kCheckSizeRing},
      {"ring on a chunk that heads no run",
       [](vm::PoolLayout*, uintptr_t, uintptr_t other) { *open_word(reinterpret_cast<uint64_t*>(other + 32)) = other; },
       vm::kCheckSizeRing},
      {"bin last pointer", [](vm::PoolLayout* l, uintptr_t big, uintptr_t) { l->state.bins[36].last = big; },
       vm::kCheckBinLast},
      {"map bit", [](vm::PoolLayout* l, uintptr_t, uintptr_t) { l->state.binmap[1] &= ~(1u << 4); },
       vm::kCheckBinMap},
      {"statistics", [](vm::PoolLayout* l, uintptr_t, uintptr_t) { l->state.max_obtained = 0; },
       vm::kCheckStatistics},
  };
  for (const auto& c : cases) {
    Pool pool(1 << 20);
    vm::PoolLayout* l = pool.layout;
    // Two chunks of 512 bytes in bin 36: the newer heads the run.
    void* a = vm::suballoc_malloc(l, 504);
    ASSERT_NE(vm::suballoc_malloc(l, 100), nullptr);
    void* b = vm::suballoc_malloc(l, 504);
    ASSERT_NE(vm::suballoc_malloc(l, 100), nullptr);
    vm::suballoc_free(l, a);
    vm::suballoc_free(l, b);
    ASSERT_NE(vm::suballoc_malloc(l, 3000), nullptr);
    expect_sound(l);
    ASSERT_EQ(l->state.bins[36].first, A(b) - 16);
    c.spoil(l, A(b) - 16, A(a) - 16);
    EXPECT_EQ(vm::suballoc_check(l, nullptr, 0), c.finding) << c.what;
  }
}

// The chunk every request gets is fixed by the allocator's rules (fast bins
// last in first out, exact small bins, best fit in the large bins, the
// top last), and callers and tests depend on it. Long seeded sequences over
// a pool at a fixed alignment fold every returned offset, every usable size
// and the statistics into one digest, recorded from the reference
// behaviour: a change to which chunk is chosen, to splitting, merging,
// consolidation or to the break's growth changes the digest.
TEST(SuballocatorRandom, ChoicesMatchTheRecordedSequences) {
  struct Case {
    unsigned seed;
    size_t pool_bytes;  // the small pool runs out, so requests and resizes fail
    int steps;
    uint64_t digest;
    uint64_t max_obtained;
  } cases[] = {
      {11u, 32u << 20, 40000, 0x16f10c43dc95ce8bu, 27385856},
      {12u, 32u << 20, 40000, 0x0a95a03a7011d0d5u, 27483136},
      {13u, 3u << 20, 40000, 0xab397b29f3a25c9fu, 3143680},
  };
  for (const auto& c : cases) {
    char* raw = static_cast<char*>(vrx_test::aligned_block(4096, c.pool_bytes));
    vm::PoolLayout* l = vm::pool_layout_at(raw);
    ASSERT_EQ(vm::suballoc_create(l, raw + c.pool_bytes), 0);
    std::mt19937_64 rng(c.seed);
    uint64_t digest = 0x6a09e667f3bcc908u;
    auto fold = [&digest](uint64_t v) {
      digest = (digest ^ v) * 0x100000001b3u;
      digest ^= digest >> 29;
    };
    auto offset = [&](const void* p) { return p ? A(p) - A(raw) : ~uint64_t{0}; };
    // Sizes across every path: fast chunks, exact small bins, large bins,
    // requests that extend the top, and now and then one that cannot fit.
    auto draw = [&]() -> uint64_t {
      switch (rng() % 16) {
        case 0: case 1: case 2: case 3: case 4: return rng() % 73;   // fast
        case 5: case 6: case 7: return 73 + rng() % 180;             // small
        case 8: case 9: case 10: return 240 + rng() % 4000;          // large
        case 11: case 12: return 4000 + rng() % 60000;
        case 13: return 60000 + rng() % 300000;                      // beyond 131072
        case 14: return 8 * (4 + rng() % 28);                        // exact small sizes
        default: return rng() % 2 ? 1000 + 16 * (rng() % 8) : 40;    // repeats
      }
    };
    std::vector<void*> live;
    for (int step = 0; step < c.steps; ++step) {
      // Phases: growth, churn and shrinking, so that runs of frees merge
      // into chunks large enough to consolidate the fast bins.
      const int phase = (step / 2500) % 3;
      const unsigned op = rng() % 20;
      const unsigned alloc_below = phase == 0 ? 12 : phase == 1 ? 8 : 4;
      if (op < alloc_below || live.empty()) {
        void* p = vm::suballoc_malloc(l, draw());
        fold(offset(p));
        if (p) {
          fold(vm::suballoc_usable_size(p));
          live.push_back(p);
        }
      } else if (op < alloc_below + 4) {
        size_t k = rng() % live.size();
        void* q = vm::suballoc_realloc(l, live[k], draw());
        fold(offset(q));
        if (q) {
          fold(vm::suballoc_usable_size(q));
          live[k] = q;
        }
      } else {
        // Mostly the newest blocks, sometimes any: both neighbours of a
        // freed chunk are then often free.
        size_t k = rng() % 3 ? live.size() - 1 - rng() % std::min<size_t>(live.size(), 8)
                             : rng() % live.size();
        vm::suballoc_free(l, live[k]);
        live[k] = live.back();
        live.pop_back();
      }
      if (step % 1000 == 0) {
        const vm::SubStats st = vm::suballoc_stats(l);
        fold(st.obtained);
        fold(st.max_obtained);
        fold(st.max_total);
        fold(offset(reinterpret_cast<void*>(l->state.top)));
      }
    }
    // Emptying the pool merges everything back into the top.
    while (!live.empty()) {
      vm::suballoc_free(l, live.back());
      live.pop_back();
    }
    fold(offset(vm::suballoc_malloc(l, 100)));
    const vm::SubStats st = vm::suballoc_stats(l);
    fold(st.obtained);
    fold(st.max_total);
    expect_sound(l);
    EXPECT_EQ(digest, c.digest) << "seed " << c.seed << std::hex << " digest 0x" << digest;
    EXPECT_EQ(st.max_obtained, c.max_obtained) << "seed " << c.seed;
    vrx_test::free_aligned(raw);
  }
}
