// Pool layer internals: stored flags, the layout at the state address,
// initmempool's refusal, and the heap-to-pool resize fallback.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "memory/memory.h"
#include "memory_test_helpers.h"
#include "memory/pools.h"
#include "memory/suballocator.h"
#include "os/alloc.h"
#include "os/os.h"
#include "vrx_memory.h"

namespace vm = vrx::memory;

namespace {

using memory_test::Memory;

void expect_sound(const void* pool_start) {
  char why[256];
  EXPECT_EQ(vm::suballoc_check(vm::pool_layout_at(pool_start), why, sizeof why), 0) << why;
}

TEST(PoolFlags, StoredFlagsDependOnTheKindOfContext) {
  struct Case {
    const char* name;  // null: base context; "" temporary
    int32_t flags;
    int64_t stored;
  } cases[] = {{nullptr, 0, 5}, {"PERM0", 0, 1}, {"PERM7", 7, 3},
               {"PERM2", 2, 2},  {"", 6, 6},      {"", 0, 5}};
  for (const auto& c : cases) {
    Memory pool(1 << 17);
    uint64_t h = ~0ULL;
    if (c.name) {
      ASSERT_EQ(Set_Memory_Context(c.name, &h), 0);
    }
    ASSERT_EQ(Add_Memory_Pool(h, pool.p, pool.bytes, c.flags), 0);
    vm::ContextRecord* r = nullptr;
    ASSERT_EQ(vm::locatecontext(h, &r), 0);
    EXPECT_EQ(r->flags, c.stored) << (c.name ? c.name : "base") << " " << c.flags;
    EXPECT_EQ(r->pool_start, pool.p);
    EXPECT_EQ(r->pool_end, pool.p + pool.bytes);
    EXPECT_EQ(Remove_Memory_Pool(h, nullptr), 0);
    EXPECT_EQ(r->flags, 0);
    EXPECT_EQ(r->pool_start, nullptr);
  }
}

TEST(PoolLayoutWords, LaidAtTheStateAddressAndSetUpOnFirstAllocation) {
  Memory mem(1 << 20);
  char* start = mem.p + 3;  // state address: rounded up to 8
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("LAYOUT", &h, start, 200000, 3), 0);
  auto* words = reinterpret_cast<uint64_t*>(mem.p + 8);
  uint64_t state = reinterpret_cast<uint64_t>(mem.p + 8);
  EXPECT_EQ(vm::memory_state.current_pool_state, static_cast<void*>(mem.p + 8));
  EXPECT_EQ(words[0], (state + 1728 + 1023) & ~uint64_t{1023}) << "heap start";
  EXPECT_EQ(words[1], words[0]) << "break starts at the heap start";
  EXPECT_EQ(words[2], reinterpret_cast<uint64_t>(start + 200000) & ~uint64_t{1023}) << "limit";
  EXPECT_EQ(words[3], 0u) << "state not set up yet";
  void* a = Allocate_Memory(10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(words[3], 80u) << "fast limit, no flags";
  EXPECT_EQ(words[1], words[0] + 1024);
  Release_Memory(a);
  EXPECT_EQ(words[3], 80u | 1 | 2) << "a fast chunk was freed";
  expect_sound(start);
  // Connecting the same start again with length 0 lays nothing anew.
  uint64_t h2 = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("AGAIN", &h2, start, 0, 3), 0);
  EXPECT_EQ(words[3], 80u | 1 | 2);
  // Extending moves only the limit.
  uint64_t brk = words[1];
  ASSERT_EQ(Add_Memory_Pool(h2, start, 500000, 3), 0);
  EXPECT_EQ(words[2], reinterpret_cast<uint64_t>(start + 500000) & ~uint64_t{1023});
  EXPECT_EQ(words[1], brk);
  expect_sound(start);
}

TEST(PoolLayoutWords, InitmempoolRefusesARangeWithoutRoomForHeap) {
  alignas(1024) static char tiny[4096];
  vm::ContextRecord r{};
  r.pool_start = tiny;
  r.pool_end = tiny + 2047 + 1024;  // heap start tiny + 2048, limit below +3072
  EXPECT_EQ(vm::initmempool(&r, 1), vm::kPoolTooSmall);
  r.pool_end = tiny + 3072;
  EXPECT_EQ(vm::initmempool(&r, 1), 0);
  EXPECT_EQ(vm::memory_state.current_pool_state, static_cast<void*>(tiny));
  r.pool_start = nullptr;
  EXPECT_EQ(vm::initmempool(&r, 0), 0);
  EXPECT_EQ(vm::memory_state.current_pool_state, nullptr);
}

TEST(PoolResizeFallback, AFailedHeapResizeMovesIntoThePoolWithTheContent) {
  Memory pool(1 << 20);
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("HEAPFIRST", &h, pool.p, pool.bytes, 2), 0);
  auto* a = static_cast<unsigned char*>(Allocate_Memory(3000));
  ASSERT_NE(a, nullptr);
  ASSERT_FALSE(a >= reinterpret_cast<unsigned char*>(pool.p) &&
               a < reinterpret_cast<unsigned char*>(pool.p) + pool.bytes);
  for (int i = 0; i < 3000; ++i) a[i] = static_cast<unsigned char>(i * 11);
  // A first resize makes the area list reserve its spare room, so that the
  // next runtime allocation is the resize itself.
  void* other = Allocate_Memory(100);
  ASSERT_NE(Realloc_Memory(other, 200), nullptr);
  long before = vrx::os::allocation_count();
  vrx::os::inject_allocation_failure(1);  // the runtime resize
  auto* b = static_cast<unsigned char*>(Realloc_Memory(a, 20000));
  vrx::os::inject_allocation_failure(0);
  EXPECT_EQ(vrx::os::allocation_count() - before, 1) << "only the runtime resize was tried";
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b >= reinterpret_cast<unsigned char*>(pool.p) &&
              b < reinterpret_cast<unsigned char*>(pool.p) + pool.bytes);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(b[i], static_cast<unsigned char>(i * 11)) << i;
  expect_sound(pool.p);
  // The area is listed at its new address and goes back to the pool.
  Release_Memory(b);
  expect_sound(pool.p);
  const vm::PoolLayout* l = vm::pool_layout_at(pool.p);
  EXPECT_EQ(l->state.top, l->heap_start) << "the only pool chunk went back to the top";
}

// The copy out of an old heap block covers the whole block, wherever the
// block lies against page boundaries (with no area above it, the length is
// the block's readable extent, cut to the new size).
TEST(PoolResizeFallback, TheCopyOfAHeapBlockCoversAllOfIt) {
  Context_Exists("ANY");  // the registry set up, no area in any context
  const size_t page = vrx::os::page_size();
  constexpr size_t kBytes = 3008;
  std::vector<void*> blocks;
  int crossing = 0;
  for (int i = 0; i < 200 && crossing < 3; ++i) {
    void* b = vrx::os::rt_malloc(kBytes);
    ASSERT_NE(b, nullptr);
    blocks.push_back(b);
    const uintptr_t at = reinterpret_cast<uintptr_t>(b);
    if (at / page != (at + kBytes - 1) / page) ++crossing;
    EXPECT_GE(vm::copyablelength(b, 20008), kBytes) << "block at offset " << at % page;
    EXPECT_LE(vm::copyablelength(b, 20008), vrx::os::heap_block_extent(b));
    EXPECT_EQ(vm::copyablelength(b, 1000), 1000u);
  }
  EXPECT_GT(crossing, 0) << "no block crossed a page boundary";
  for (void* b : blocks) vrx::os::rt_free(b);
}

// Long random sequences through the area layer in a small pool that
// overflows to the heap (flags 1) or refuses (flags 3): every live area
// keeps its content, and the pool's chunk invariants hold after every step.
TEST(PoolRandom, AreasInAPoolKeepTheirContentAndThePoolStaysSound) {
  for (int32_t flags : {1, 3}) {
    Memory pool(4 << 20);
    uint64_t h = 0;
    ASSERT_EQ(Set_Memory_Context_Pool(flags == 1 ? "MIXED" : "ONLY", &h, pool.p, pool.bytes, flags), 0);
    struct Live {
      unsigned char* p;
      size_t n;
      unsigned char tag;
    };
    auto check = [](const Live& b) {
      for (size_t i = 0; i < b.n; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      return true;
    };
    auto stamp = [](Live& b, size_t from) {
      for (size_t i = from; i < b.n; ++i) b.p[i] = static_cast<unsigned char>(b.tag + i);
    };
    // Chunk words lie at the edges of areas: those are compared after each
    // step, whole areas now and then.
    auto edges = [](const Live& b) {
      for (size_t i = 0; i < b.n && i < 16; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      for (size_t i = b.n > 16 ? b.n - 16 : 0; i < b.n; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.tag + i)) return false;
      return true;
    };
    std::mt19937 rng(static_cast<unsigned>(flags));
    auto draw = [&]() -> size_t {
      unsigned r = rng() % 10;
      if (r < 5) return 1 + rng() % 200;
      if (r < 8) return 1 + rng() % 8000;
      return 1 + rng() % 400000;
    };
    std::vector<Live> live;
    for (int step = 0; step < 3000; ++step) {
      unsigned op = rng() % 10;
      if (op < 5 || live.empty()) {
        Live b{nullptr, draw(), static_cast<unsigned char>(rng())};
        b.p = static_cast<unsigned char*>(Allocate_Memory(b.n));
        if (b.p) {
          stamp(b, 0);
          live.push_back(b);
        }
      } else if (op < 8) {
        Live& b = live[rng() % live.size()];
        size_t n = draw();
        auto* q = static_cast<unsigned char*>(Realloc_Memory(b.p, n));
        if (q) {
          b.p = q;
          size_t old = b.n;
          b.n = n < old ? n : old;
          ASSERT_TRUE(check(b)) << "flags " << flags << " step " << step;
          b.n = n;
          if (n > old) stamp(b, old);
        } else {
          ASSERT_TRUE(check(b)) << "a failed resize changed the area";
        }
      } else {
        size_t k = rng() % live.size();
        ASSERT_TRUE(check(live[k]));
        Release_Memory(live[k].p);
        live[k] = live.back();
        live.pop_back();
      }
      char why[256];
      ASSERT_EQ(vm::suballoc_check(vm::pool_layout_at(pool.p), why, sizeof why), 0)
          << "flags " << flags << " step " << step << ": " << why;
      for (const Live& b : live) ASSERT_TRUE(edges(b)) << "flags " << flags << " step " << step;
      if (step % 100 == 0) {
        for (const Live& b : live) ASSERT_TRUE(check(b)) << "flags " << flags << " step " << step;
      }
    }
    for (const Live& b : live) ASSERT_TRUE(check(b));
    for (const Live& b : live) Release_Memory(b.p);
    const vm::PoolLayout* l = vm::pool_layout_at(pool.p);
    EXPECT_EQ(vm::suballoc_check(l, nullptr, 0), 0);
    // The caller's memory goes away at the end of the round: disconnect first.
    EXPECT_EQ(Remove_Memory_Pool(0, pool.p), 0);
    EXPECT_EQ(Pop_Memory_Context(), 0);
  }
}

}  // namespace
