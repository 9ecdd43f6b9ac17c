// Memory pools through the shared library: connection rules and codes,
// sharing and extension, nested pools, routine rows, inheritance, release
// and resize across pools and the heap, disconnection, the debug lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::Memory;

using memory_test::collected;
using memory_test::ptr;

constexpr uint64_t kMaxBytes = 0xFFFFFFFFFC0ULL;
constexpr uint64_t kBase = ~0ULL;

bool inside(const void* area, const void* start, size_t bytes) {
  auto a = reinterpret_cast<uintptr_t>(area), s = reinterpret_cast<uintptr_t>(start);
  return a >= s && a < s + bytes;
}

uint64_t push(const char* name) {
  uint64_t h = 0;
  EXPECT_EQ(Set_Memory_Context(name, &h), 0) << name;
  return h;
}

bool has_line(const std::string& line) {
  for (const auto& l : collected())
    if (l == line) return true;
  return false;
}

// ---------------------------------------------------------------------------

TEST(PoolConnect, RefusalsGiveTheirCodeAndLeaveTheContextOnTheHeap) {
  Memory pool(1 << 20);
  struct Case {
    const char* what;
    char* start;
    uint64_t bytes;
    int32_t flags;
    int code;
  } cases[] = {
      {"flags -1", pool.p, 65536, -1, 216},
      {"flags 4", pool.p, 65536, 4, 216},
      {"flags 8", pool.p, 65536, 8, 216},
      {"null pool", nullptr, 65536, 3, 217},
      {"65535 bytes", pool.p, 65535, 3, 218},
      {"too long", pool.p, kMaxBytes + 1, 3, 228},
      {"too long and null: the length first", nullptr, kMaxBytes + 1, 3, 228},
      {"65535 bytes and bad flags: the flags first", pool.p, 65535, 4, 216},
      {"null and bad flags: the flags first", nullptr, 65536, 9, 216},
      {"no length for a new pool", pool.p, 0, 3, 223},
  };
  for (const auto& c : cases) {
    uint64_t h = push("REFUSED");
    EXPECT_EQ(Add_Memory_Pool(h, c.start, c.bytes, c.flags), c.code) << c.what;
    void* a = Allocate_Memory(100);
    ASSERT_NE(a, nullptr) << c.what;
    EXPECT_FALSE(inside(a, pool.p, pool.bytes)) << c.what;
    Release_Memory(a);
    EXPECT_EQ(Pop_Memory_Context(), 0);
  }
  uint64_t unknown = (1ULL << 21) | (500ULL << 11) | 100;
  EXPECT_EQ(Add_Memory_Pool(unknown, pool.p, 65536, 3), 210);
  EXPECT_EQ(Remove_Memory_Pool(unknown, pool.p), 210);
  EXPECT_EQ(Add_Memory_Pool(0, pool.p, 65536, 3), 214);
  EXPECT_EQ(Remove_Memory_Pool(0, nullptr), 225);
  // The smallest pool is accepted.
  uint64_t h = push("SMALLEST");
  EXPECT_EQ(Add_Memory_Pool(h, pool.p, 65536, 3), 0);
  void* a = Allocate_Memory(100);
  EXPECT_TRUE(inside(a, pool.p, 65536));
}

TEST(PoolConnect, PushingWithAPoolChecksTheLengthBeforePushing) {
  Memory pool(1 << 20);
  uint64_t h = 77;
  EXPECT_EQ(Set_Memory_Context_Pool("TOOLONG", &h, pool.p, kMaxBytes + 1, 3), 228);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(Set_New_Permanent_Context_Pool("TOOLONG", &h, pool.p, kMaxBytes + 1, 3), 228);
  EXPECT_EQ(Pop_Memory_Context(), 211) << "nothing was pushed";
  // Without a pool the length is not looked at.
  EXPECT_EQ(Set_Memory_Context_Pool("NOPOOLLONG", &h, nullptr, kMaxBytes + 1, 3), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(Pop_Memory_Context(), 0);
  // Connected on push; a null pool pushes without one.
  EXPECT_EQ(Set_Memory_Context_Pool("WITHPOOL", &h, pool.p, 1 << 20, 3), 0);
  EXPECT_NE(h, 0u);
  EXPECT_TRUE(inside(Allocate_Memory(64), pool.p, pool.bytes));
  EXPECT_EQ(Set_Memory_Context_Pool("NOPOOL", &h, nullptr, 0, 3), 0);
  EXPECT_FALSE(inside(Allocate_Memory(64), pool.p, pool.bytes));
  // The permanent form refuses existing and blank names without pushing.
  uint64_t h2 = 5;
  EXPECT_EQ(Set_New_Permanent_Context_Pool("WITHPOOL", &h2, pool.p, 0, 3), 1);
  EXPECT_EQ(h2, 0u);
  EXPECT_EQ(Set_New_Permanent_Context_Pool(" ", &h2, pool.p, 0, 3), -1);
  EXPECT_EQ(Set_New_Permanent_Context_Pool("FRESH", &h2, pool.p, 0, 3), 0) << "shares the pool";
  EXPECT_TRUE(inside(Allocate_Memory(64), pool.p, pool.bytes));
}

TEST(PoolConnect, SharedPoolsUseOneStateAndExtendTogether) {
  Memory pool(1 << 20);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, pool.p, 256 * 1024, 3), 0);
  void* x = Allocate_Memory(1000);
  ASSERT_TRUE(inside(x, pool.p, 256 * 1024));
  ASSERT_EQ(Set_Memory_Context_Pool("B", &b, pool.p, 0, 3), 0) << "same start, length 0";
  void* y = Allocate_Memory(1000);
  EXPECT_TRUE(inside(y, pool.p, 256 * 1024));
  EXPECT_NE(x, y) << "the layout was not laid again over A's areas";
  // A block freed by one context is found again by the other: one state.
  Release_Memory(y);
  EXPECT_EQ(Allocate_Memory(1000), y);
  // Shorter → 220, another pool → 221, the same length → nothing changes.
  EXPECT_EQ(Add_Memory_Pool(a, pool.p, 128 * 1024, 3), 220);
  uint64_t c = 0;
  ASSERT_EQ(Set_Memory_Context("C", &c), 0);
  EXPECT_EQ(Add_Memory_Pool(c, pool.p, 128 * 1024, 3), 220) << "shorter than another's use";
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Add_Memory_Pool(a, pool.p + 8192, 65536, 3), 221);
  EXPECT_EQ(Add_Memory_Pool(a, pool.p, 256 * 1024, 3), 0);
  // Extending through B lets A use the new room too.
  std::vector<void*> got;
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  while (void* p = Allocate_Memory(8000)) got.push_back(p);
  EXPECT_EQ(errno, ENOMEM);
  size_t before = got.size();
  ASSERT_EQ(Add_Memory_Pool(b, pool.p, 1 << 20, 3), 0);
  while (void* p = Allocate_Memory(8000)) {
    EXPECT_TRUE(inside(p, pool.p, pool.bytes));
    got.push_back(p);
  }
  EXPECT_GT(got.size(), before * 3) << "A's pool end followed B's extension";
}

TEST(PoolConnect, NestedEnclosingAndOverlappingPools) {
  Memory big(4 << 20);
  char* outer = big.p + (1 << 20);  // outer pool: [1 MiB, 2 MiB) of the buffer
  uint64_t a = 0, b = 0, c = 0, d = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("OUTER", &a, outer, 1 << 20, 3), 0);
  char* area = static_cast<char*>(Allocate_Memory(200000));
  ASSERT_TRUE(inside(area, outer, 1 << 20));
  b = push("INNER");
  c = push("OTHER");
  d = push("SHARER");
  struct Case {
    const char* what;
    uint64_t handle;
    char* start;
    uint64_t bytes;
    int code;
  } cases[] = {
      {"inside, not an area", b, outer + 500000, 65536, 230},
      {"encloses the outer pool", b, big.p, 4 << 20, 229},
      {"straddles its start", b, big.p + 512 * 1024, 1 << 20, 222},
      {"ends exactly at its start", b, big.p, 1 << 20, 0},
      {"straddles its end", c, outer + 900000, 1 << 20, 222},
      {"area, longer than the area", c, area, 300000, 231},
      {"area, as long as the area", c, area, 200000, 0},
      {"the nested pool shared", d, area, 0, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(Add_Memory_Pool(k.handle, k.start, k.bytes, 3), k.code) << k.what;
  // Areas of the nested pool lie inside the outer pool's area.
  ASSERT_EQ(Restore_Memory_Context(c), 0);
  void* inner = Allocate_Memory(5000);
  EXPECT_TRUE(inside(inner, area, 200000));
  push("SHARER");
  EXPECT_TRUE(inside(Allocate_Memory(5000), area, 200000));
}

// A new pool whose end is exactly an existing pool's end: from inside it is
// nested (refused here only because its start is no area), from below it
// overlaps; one byte further it encloses.
TEST(PoolConnect, PoolsEndingExactlyAtAnotherPoolsEnd) {
  Memory big(4 << 20);
  char* outer = big.p + (1 << 20);  // outer pool: [1 MiB, 2 MiB) of the buffer
  uint64_t a = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("OUTER", &a, outer, 1 << 20, 3), 0);
  uint64_t b = push("INNER");
  struct Case {
    const char* what;
    char* start;
    uint64_t bytes;
    int code;
  } cases[] = {
      {"from inside to its end", outer + 512 * 1024, 512 * 1024, 230},
      {"from below to its end", big.p + 512 * 1024, 1536 * 1024, 222},
      {"from below to one byte past its end", big.p + 512 * 1024, 1536 * 1024 + 1, 229},
  };
  for (const auto& k : cases) EXPECT_EQ(Add_Memory_Pool(b, k.start, k.bytes, 3), k.code) << k.what;
  // Nothing was connected: the context still allocates from the heap.
  EXPECT_FALSE(inside(Allocate_Memory(64), big.p, big.bytes));
}

TEST(PoolConnect, AnAreaOfATemporaryContextCannotBeAPool) {
  uint64_t t = push(nullptr);
  (void)t;
  char* area = static_cast<char*>(Allocate_Memory(100000));
  ASSERT_NE(area, nullptr);
  uint64_t h = push("PERM");
  EXPECT_EQ(Add_Memory_Pool(h, area, 65536, 3), 224);
  EXPECT_FALSE(inside(Allocate_Memory(10), area, 100000));
  // A permanent context's heap area can be one.
  char* perm_area = static_cast<char*>(Allocate_Memory(100000));
  uint64_t h2 = push("USER");
  EXPECT_EQ(Add_Memory_Pool(h2, perm_area, 65536, 3), 0);
  EXPECT_TRUE(inside(Allocate_Memory(10), perm_area, 65536));
}

// Extending a pool over the pools nested in it is fine; over a pool that
// lies beyond its end it is refused as enclosing that pool, and nothing
// changes.
TEST(PoolConnect, AnExtensionMayNotTakeInAPoolBeyondItsEnd) {
  Memory mem(2 << 20);
  char* p = mem.p;
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, p, 256 * 1024, 3), 0);
  char* area = static_cast<char*>(Allocate_Memory(70000));
  ASSERT_EQ(Set_Memory_Context_Pool("NESTED", &b, area, 70000, 3), 0);
  uint64_t q = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("BEYOND", &q, p + 512 * 1024, 65536, 3), 0);
  struct Case {
    const char* what;
    uint64_t bytes;
    int code;
  } cases[] = {
      {"over the pool beyond", 1 << 20, 229},
      {"into the pool beyond", 512 * 1024 + 4096, 222},
      {"up to the pool beyond, over the nested one", 512 * 1024, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Add_Memory_Pool(a, p, c.bytes, 3), c.code) << c.what;
    if (c.code == 0) continue;
    // Refused: A still fills up below its old end.
    ASSERT_EQ(Restore_Memory_Context(a), 0);
    std::vector<void*> got;
    while (void* x = Allocate_Memory(4000)) {
      ASSERT_TRUE(inside(x, p, 256 * 1024)) << c.what;
      got.push_back(x);
    }
    for (void* x : got) Release_Memory(x);
  }
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  void* big = Allocate_Memory(400000);
  EXPECT_TRUE(inside(big, p, 512 * 1024)) << "the allowed extension is usable";
  push("BEYOND");
  EXPECT_TRUE(inside(Allocate_Memory(100), p + 512 * 1024, 65536));
}

// A pool laid in an area may grow only within that area, whether it was
// extended by the context that connected it or by a sharer.
TEST(PoolConnect, APoolInAHeapAreaIsExtendedOnlyWithinTheArea) {
  push("OWNER");
  char* area = static_cast<char*>(Allocate_Memory(300000));
  ASSERT_NE(area, nullptr);
  uint64_t user = 0, sharer = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("USER", &user, area, 65536, 3), 0);
  ASSERT_EQ(Set_Memory_Context_Pool("SHARER", &sharer, area, 0, 3), 0);
  struct Case {
    const char* what;
    uint64_t handle;
    uint64_t bytes;
    int code;
  } cases[] = {
      {"past the area, by its user", user, 600000, 231},
      {"past the area, by a sharer", sharer, 300001 + 4096, 231},
      {"within the area", sharer, 200000, 0},
      {"to the area's end", user, 300000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Add_Memory_Pool(c.handle, area, c.bytes, 3), c.code) << c.what;
  // The pool never reached past the area: filling it stays inside.
  std::vector<void*> got;
  while (void* p = Allocate_Memory(4000)) {
    ASSERT_TRUE(inside(p, area, 300000));
    got.push_back(p);
  }
  EXPECT_GT(got.size(), 60u) << "the extension to 300000 bytes is usable";
}

// ---------------------------------------------------------------------------

TEST(PoolRows, AFullPoolFailsWithFlags3AndFallsBackToTheHeapOtherwise) {
  Memory p3(65536), p1(65536), p2(65536);
  struct Case {
    const char* name;
    Memory* pool;
    int32_t flags;
    bool first_in_pool;     // where a small area goes
    bool served_when_full;  // whether a request the pool cannot hold succeeds
  } cases[] = {{"ONLY", &p3, 3, true, false}, {"POOLFIRST", &p1, 1, true, true},
               {"HEAPFIRST", &p2, 2, false, true}};
  for (const auto& c : cases) {
    uint64_t h = 0;
    ASSERT_EQ(Set_Memory_Context_Pool(c.name, &h, c.pool->p, c.pool->bytes, c.flags), 0);
    void* small = Allocate_Memory(100);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(inside(small, c.pool->p, c.pool->bytes), c.first_in_pool) << c.name;
    errno = 0;
    void* big = Allocate_Memory(70000);
    EXPECT_EQ(big != nullptr, c.served_when_full) << c.name;
    if (big) {
      EXPECT_FALSE(inside(big, c.pool->p, c.pool->bytes)) << c.name;
    } else {
      EXPECT_EQ(errno, ENOMEM) << c.name;
    }
  }
}

TEST(PoolRows, TemporaryContextsInheritOnlyPoolsMarkedForIt) {
  Memory base_pool(1 << 20), perm_pool(1 << 20);
  ASSERT_EQ(Add_Memory_Pool(kBase, base_pool.p, base_pool.bytes, 0), 0) << "0 is taken as 5";
  EXPECT_TRUE(inside(Allocate_Memory(10), base_pool.p, base_pool.bytes));
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("PERM", &h, perm_pool.p, perm_pool.bytes, 7), 0);
  EXPECT_TRUE(inside(Allocate_Memory(10), perm_pool.p, perm_pool.bytes));
  // PERM lost bit 2, so the temporary context takes the base context's pool.
  push(nullptr);
  void* t = Allocate_Memory(10);
  EXPECT_TRUE(inside(t, base_pool.p, base_pool.bytes));
  // A temporary context pushed with an explicit (null) pool inherits nothing.
  ASSERT_EQ(Set_Memory_Context_Pool(nullptr, &h, nullptr, 0, 0), 0);
  EXPECT_FALSE(inside(Allocate_Memory(10), base_pool.p, base_pool.bytes));
  // Popping the inheriting context releases its areas into the pool.
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Pop_Memory_Context(), 0);
  push(nullptr);
  EXPECT_EQ(Allocate_Memory(10), t) << "the popped temporary area went back to the base pool";
}

// ---------------------------------------------------------------------------

TEST(PoolRelease, AnAreaOfAnotherContextsPoolGoesBackToThatPool) {
  Memory pa(1 << 20), pb(1 << 20);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, pa.p, pa.bytes, 3), 0);
  void* xa = Allocate_Memory(3000);
  void* guard = Allocate_Memory(100);
  (void)guard;
  ASSERT_EQ(Set_Memory_Context_Pool("B", &b, pb.p, pb.bytes, 3), 0);
  void* xb = Allocate_Memory(3000);
  Release_Memory(xa);  // owner A is not current
  void* yb = Allocate_Memory(3000);
  EXPECT_TRUE(inside(yb, pb.p, pb.bytes)) << "B's pool is selected again";
  EXPECT_NE(yb, xb);
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  EXPECT_EQ(Allocate_Memory(3000), xa) << "xa went back to A's pool";
}

TEST(PoolRelease, ReleasingAPoolAreaDisconnectsEveryUserFirst) {
  vrx_test::set_env("MEMOPTS", "trace");
  Set_Memory_Trace_Routine(memory_test::collect);
  uint64_t owner = push("OWNER");
  (void)owner;
  char* area = static_cast<char*>(Allocate_Memory(300000));
  uint64_t u1 = 0, u2 = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("USER1", &u1, area, 300000, 3), 0);
  void* in1 = Allocate_Memory(500);
  ASSERT_EQ(Set_Memory_Context_Pool("USER2", &u2, area, 0, 1), 0);
  void* in2 = Allocate_Memory(500);
  ASSERT_TRUE(inside(in1, area, 300000));
  ASSERT_TRUE(inside(in2, area, 300000));
  collected().clear();
  Release_Memory(area);
  EXPECT_TRUE(has_line("Release_Memory (disconnectmempool): Releasing area at " + ptr(in1) + "."));
  EXPECT_TRUE(has_line("Release_Memory (disconnectmempool): Releasing area at " + ptr(in2) + "."));
  // Both users are back on the heap with no pool, and their lists no longer
  // hold the areas. (Where their next areas land proves nothing: the heap
  // may hand out the released block again.)
  for (uint64_t user : {u1, u2}) {
    char name[9] = {};
    uint64_t handle = user;
    int32_t areas = -1, flags = -1;
    void* pool = area;
    ASSERT_EQ(Get_Context_Data(name, &handle, &areas, &pool, &flags), 0) << user;
    EXPECT_EQ(pool, nullptr) << name;
    EXPECT_EQ(flags, 0) << name;
    EXPECT_EQ(areas, 0) << name;
  }
  EXPECT_NE(Allocate_Memory(500), nullptr);
  ASSERT_EQ(Restore_Memory_Context(u1), 0);
  EXPECT_NE(Allocate_Memory(500), nullptr);
  EXPECT_EQ(Remove_Memory_Pool(0, area), 0) << "nobody uses it any more";
}

TEST(PoolRelease, DisconnectingReleasesTheContextsAreasInThePoolOnly) {
  vrx_test::set_env("MEMOPTS", "trace");
  Set_Memory_Trace_Routine(memory_test::collect);
  Memory pool(1 << 20);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, pool.p, pool.bytes, 1), 0);
  void* in = Allocate_Memory(1000);
  void* heap = Allocate_Memory(2 << 20);  // too big for the pool: heap row
  ASSERT_TRUE(inside(in, pool.p, pool.bytes));
  ASSERT_FALSE(inside(heap, pool.p, pool.bytes));
  ASSERT_EQ(Set_Memory_Context_Pool("B", &b, pool.p, 0, 3), 0);
  void* inb = Allocate_Memory(1000);
  collected().clear();
  EXPECT_EQ(Remove_Memory_Pool(a, nullptr), 0) << "the pool argument is not consulted";
  EXPECT_TRUE(has_line("Remove_Memory_Pool (disconnectmempool): Releasing area at " + ptr(in) + "."));
  EXPECT_FALSE(has_line("Remove_Memory_Pool (disconnectmempool): Releasing area at " + ptr(inb) + "."));
  // B keeps the pool; A's heap area stays valid and resizable.
  EXPECT_TRUE(inside(Allocate_Memory(1000), pool.p, pool.bytes));
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  EXPECT_FALSE(inside(Allocate_Memory(1000), pool.p, pool.bytes));
  EXPECT_NE(Realloc_Memory(heap, 3 << 20), nullptr);
  // Handle 0: every context using the pool.
  EXPECT_EQ(Remove_Memory_Pool(0, pool.p), 0);
  push("B");
  EXPECT_FALSE(inside(Allocate_Memory(1000), pool.p, pool.bytes));
}

TEST(PoolRelease, DeletingAContextGivesItsPoolAreasBack) {
  Memory pool(1 << 20);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, pool.p, pool.bytes, 3), 0);
  std::vector<void*> got;
  while (void* p = Allocate_Memory(10000)) got.push_back(p);
  ASSERT_EQ(Set_Memory_Context_Pool("B", &b, pool.p, 0, 3), 0);
  EXPECT_EQ(Allocate_Memory(10000), nullptr) << "the shared pool is full";
  EXPECT_EQ(Delete_Memory_Context(a), 0);
  size_t n = 0;
  while (Allocate_Memory(10000)) ++n;
  EXPECT_EQ(n, got.size()) << "B gets all of A's room";
}

// ---------------------------------------------------------------------------

TEST(PoolResize, ResizesStayInThePoolOrFallBackWithTheContent) {
  Memory pool(256 * 1024);
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("ONLY", &h, pool.p, pool.bytes, 3), 0);
  auto* a = static_cast<unsigned char*>(Allocate_Memory(1000));
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<unsigned char>(i * 13);
  auto* b = static_cast<unsigned char*>(Realloc_Memory(a, 100000));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(inside(b, pool.p, pool.bytes));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(b[i], static_cast<unsigned char>(i * 13));
  errno = 0;
  EXPECT_EQ(Realloc_Memory(b, 1 << 20), nullptr) << "pool only: no room";
  EXPECT_EQ(errno, ENOMEM);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(b[i], static_cast<unsigned char>(i * 13));
  // Pool first, then heap: the resize moves to the heap with the content,
  // and the pool chunk is given back.
  ASSERT_EQ(Add_Memory_Pool(h, pool.p, pool.bytes, 1), 0) << "same pool: unchanged";
  uint64_t h1 = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("FIRST", &h1, pool.p, 0, 1), 0);
  auto* c = static_cast<unsigned char*>(Allocate_Memory(5000));
  ASSERT_TRUE(inside(c, pool.p, pool.bytes));
  for (int i = 0; i < 5000; ++i) c[i] = static_cast<unsigned char>(i * 7);
  auto* d = static_cast<unsigned char*>(Realloc_Memory(c, 1 << 20));
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(inside(d, pool.p, pool.bytes));
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(d[i], static_cast<unsigned char>(i * 7)) << i;
  EXPECT_EQ(Allocate_Memory(5000), c) << "the old pool block was released";
  Release_Memory(d);
}

// The resize routine follows the block, not the current context: a pool
// area of a context that is not current is resized inside its owner's pool
// even when the current context has no pool at all.
TEST(PoolResize, AnAreaOfAnotherContextsPoolIsResizedInThatPool) {
  Memory pool(1 << 20);
  uint64_t a = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("OWNER", &a, pool.p, pool.bytes, 3), 0);
  auto* x = static_cast<unsigned char*>(Allocate_Memory(2000));
  for (int i = 0; i < 2000; ++i) x[i] = static_cast<unsigned char>(i);
  push("HEAPONLY");
  void* here = Allocate_Memory(100);
  auto* y = static_cast<unsigned char*>(Realloc_Memory(x, 100000));
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(inside(y, pool.p, pool.bytes));
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(y[i], static_cast<unsigned char>(i));
  EXPECT_FALSE(inside(Allocate_Memory(100), pool.p, pool.bytes)) << "still on the heap here";
  Release_Memory(here);
  Release_Memory(y);
}

TEST(PoolResize, APoolAreaCannotChangeSize) {
  uint64_t h = push("OWNER");
  (void)h;
  char* area = static_cast<char*>(Allocate_Memory(100000));
  uint64_t u = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("USER", &u, area, 100000, 3), 0);
  errno = 0;
  EXPECT_EQ(Realloc_Memory(area, 200000), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(inside(Allocate_Memory(100), area, 100000)) << "the pool still works";
}

// ---------------------------------------------------------------------------

TEST(PoolBounds, NestedPoolsAndAreasWorkWithBoundsChecking) {
  vrx_test::set_env("MEMOPTS", "bounds");
  Memory pool(1 << 20);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context_Pool("A", &a, pool.p, pool.bytes, 3), 0);
  char* area = static_cast<char*>(Allocate_Memory(100001));  // 12501 words
  ASSERT_TRUE(inside(area, pool.p, pool.bytes));
  b = push("B");
  EXPECT_EQ(Add_Memory_Pool(b, area, 100009, 3), 231);
  EXPECT_EQ(Add_Memory_Pool(b, area, 100008, 3), 0);
  // A pool in a heap area, extended: the recorded length still bounds it.
  push("HEAPER");
  char* heap_area = static_cast<char*>(Allocate_Memory(100001));
  uint64_t hu = push("HEAPUSER");
  ASSERT_EQ(Add_Memory_Pool(hu, heap_area, 65536, 3), 0);
  EXPECT_EQ(Add_Memory_Pool(hu, heap_area, 100009, 3), 231);
  EXPECT_EQ(Add_Memory_Pool(hu, heap_area, 100008, 3), 0);
  ASSERT_EQ(Restore_Memory_Context(b), 0);
  auto* x = static_cast<char*>(Allocate_Memory(3000));
  ASSERT_TRUE(inside(x, area, 100008));
  std::memset(x, 1, 3000);
  auto* y = static_cast<char*>(Realloc_Memory(x, 9000));
  ASSERT_TRUE(inside(y, area, 100008));
  EXPECT_EQ(y[2999], 1);
  Release_Memory(y);
  errno = 0;
  Release_Memory(y);  // second release: not a valid area, nothing breaks
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  Release_Memory(area);  // disconnects B first
  push("B");
  EXPECT_FALSE(inside(Allocate_Memory(10), pool.p, pool.bytes));
}

// ---------------------------------------------------------------------------

TEST(PoolDebugLines, ConnectAndPoolAllocationWriteTheirLines) {
  vrx_test::set_env("MEMOPTS", "debug");
  Set_Memory_Trace_Routine(memory_test::collect);
  Memory pool(1 << 20);
  uint64_t h = push("DBG");
  collected().clear();
  ASSERT_EQ(Add_Memory_Pool(h, pool.p, pool.bytes, 0), 0);
  char* end = pool.p + pool.bytes;
  const auto& lines = collected();
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind("In connectmempool, context (at ", 0), 0u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 12), ") pool data:");
  EXPECT_EQ(lines[1], "   mem_pool_start = " + ptr(nullptr) + ", mem_pool_end = " + ptr(nullptr) +
                          ", flags = 0");
  EXPECT_EQ(lines[2], "   New_mem_pool_start = " + ptr(pool.p) + ", new_mem_pool_end = " + ptr(end) +
                          ", flags = 0");
  EXPECT_EQ(lines[3], "In connectmempool, after overlap tests, init_flag = 1, nested_flag = 0, "
                      "enclosing_flag = 0.");
  EXPECT_EQ(lines[4], "In connectmempool, at mempool_ok, flags = 0, init_flag = 1, "
                      "other_contexts_flag = 0.");
  EXPECT_EQ(lines[5].rfind("    context = ", 0), 0u);
  EXPECT_EQ(lines[6].rfind("Entering setallocfreertns, currcontext = ", 0), 0u);
  collected().clear();
  void* a = Allocate_Memory(100);
  ASSERT_NE(a, nullptr);
  auto state = reinterpret_cast<uintptr_t>(pool.p + 7) & ~uintptr_t{7};
  EXPECT_TRUE(has_line("Entering user_mem_malloc, bytes = 108, av = " +
                       ptr(reinterpret_cast<void*>(state))));
  EXPECT_TRUE(has_line("  nb = 128"));
}

// Every connect writes six lines; their flags show how the overlap tests
// judged the new range (nested in, enclosing, sharing, extending) and whose
// record and pool the lines describe.
TEST(PoolDebugLines, ConnectLinesShowTheOverlapFindingsOfEachCase) {
  vrx_test::set_env("MEMOPTS", "debug");
  Set_Memory_Trace_Routine(memory_test::collect);
  Memory mem(4 << 20);
  char* p = mem.p;
  const uint64_t mib = 1 << 20;
  uint64_t dbg = push("DBG");
  // The record addresses as the first line prints them.
  auto record_of = [](const std::string& first) {
    const std::string head = "In connectmempool, context (at ";
    EXPECT_EQ(first.rfind(head, 0), 0u) << first;
    return first.substr(head.size(), first.size() - head.size() - 12);
  };
  collected().clear();
  ASSERT_EQ(Add_Memory_Pool(dbg, p, mib, 0), 0);
  const std::string dbg_rec = record_of(collected().at(0));
  char* area = static_cast<char*>(Allocate_Memory(100000));
  ASSERT_TRUE(inside(area, p, mib));
  collected().clear();
  ASSERT_EQ(Add_Memory_Pool(kBase, area, 65536, 3), 0);
  const std::string base_rec = record_of(collected().at(0));
  uint64_t share = push("SHARE");
  (void)share;
  const std::string nil = ptr(nullptr);
  struct Case {
    const char* what;
    uint64_t handle;  // 0: the current context
    char* start;
    uint64_t bytes;
    int32_t flags;
    std::string record, old_pool, overlap, ok;
  } cases[] = {
      {"extends the shared pool from another context", 0, p, 2 * mib, 2, "",
       "   mem_pool_start = " + nil + ", mem_pool_end = " + nil + ", flags = 0",
       "init_flag = 2, nested_flag = 0, enclosing_flag = 1.",
       "flags = 2, init_flag = 2, other_contexts_flag = 1."},
      {"extends its own pool again", dbg, p, 3 * mib, 7, dbg_rec,
       "   mem_pool_start = " + ptr(p) + ", mem_pool_end = " + ptr(p + 2 * mib) + ", flags = 1",
       "init_flag = 2, nested_flag = 0, enclosing_flag = 1.",
       "flags = 7, init_flag = 2, other_contexts_flag = 1."},
      {"the base's own pool again without a length", kBase, area, 0, 1, base_rec,
       "   mem_pool_start = " + ptr(area) + ", mem_pool_end = " + ptr(area + 65536) + ", flags = 3",
       "", ""},
  };
  std::string share_rec;  // the current context throughout
  for (const auto& c : cases) {
    collected().clear();
    ASSERT_EQ(Add_Memory_Pool(c.handle ? c.handle : share, c.start, c.bytes, c.flags), 0) << c.what;
    // The lines from the connect on (locating a handle writes its own first).
    std::vector<std::string> lines = collected();
    while (!lines.empty() && lines.front().rfind("In connectmempool", 0) != 0)
      lines.erase(lines.begin());
    const std::string rec = c.record.empty() ? record_of(lines.at(0)) : c.record;
    if (c.handle == 0) share_rec = rec;
    EXPECT_EQ(lines.at(0), "In connectmempool, context (at " + rec + ") pool data:") << c.what;
    EXPECT_EQ(lines.at(1), c.old_pool) << c.what;
    char* end = c.bytes ? c.start + c.bytes : nullptr;
    EXPECT_EQ(lines.at(2), "   New_mem_pool_start = " + ptr(c.start) + ", new_mem_pool_end = " +
                               ptr(end) + ", flags = " + std::to_string(c.flags))
        << c.what;
    if (c.overlap.empty()) {
      EXPECT_EQ(lines.size(), 3u) << c.what << ": the record's own pool, nothing changes";
      continue;
    }
    EXPECT_EQ(lines.at(3), "In connectmempool, after overlap tests, " + c.overlap) << c.what;
    EXPECT_EQ(lines.at(4), "In connectmempool, at mempool_ok, " + c.ok) << c.what;
    EXPECT_EQ(lines.at(5), "    context = " + rec + ", currcontext = " + share_rec +
                               ", basecontext = " + base_rec + ".")
        << c.what;
  }
  // A new context sharing the pool by start alone takes the end of the first
  // pool met in chain order; the base's nested pool is compared before that
  // end is known, so nothing encloses.
  uint64_t third = push("THIRD");
  (void)third;
  collected().clear();
  ASSERT_EQ(Add_Memory_Pool(third, p, 0, 3), 0);
  const auto& lines = collected();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[2], "   New_mem_pool_start = " + ptr(p) + ", new_mem_pool_end = " + nil +
                          ", flags = 3");
  EXPECT_EQ(lines[3], "In connectmempool, after overlap tests, init_flag = 0, nested_flag = 0, "
                      "enclosing_flag = 0.");
  EXPECT_EQ(lines[4], "In connectmempool, at mempool_ok, flags = 3, init_flag = 0, "
                      "other_contexts_flag = 0.");
  // A new pool inside the nested one, not an area: nested, then refused.
  collected().clear();
  EXPECT_EQ(Add_Memory_Pool(kBase, nullptr, 65536, 3), 217);
  EXPECT_TRUE(collected().empty()) << "argument refusals come before the lines";
  uint64_t fourth = push("FOURTH");
  collected().clear();
  EXPECT_EQ(Add_Memory_Pool(fourth, area + 4096, 0, 3), 223);
  EXPECT_TRUE(has_line("In connectmempool, after overlap tests, init_flag = 1, nested_flag = 1, "
                       "enclosing_flag = 0."));
}

}  // namespace
