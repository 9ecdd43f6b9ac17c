// Areas through the shared library: argument edges and errno, zero fill and
// resizing, the bounds-checked layout, double release, corruption reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::collected;
using memory_test::ptr;

constexpr uint64_t kMaxBytes = 0xFFFFFFFFFC0ULL;

TEST(AreaArguments, RefusalsGiveNullAndTheirErrno) {
  struct Case {
    const char* what;
    std::function<void*()> call;
    int expected_errno;  // 0: errno left alone
  } cases[] = {
      {"Allocate_Memory(0)", [] { return Allocate_Memory(0); }, 0},
      {"Allocate_Memory(max + 1)", [] { return Allocate_Memory(kMaxBytes + 1); }, ENOMEM},
      {"Allocate_Memory(-1)", [] { return Allocate_Memory(~0ULL); }, ENOMEM},
      {"Alloc_Init_Memory(0, 8)", [] { return Alloc_Init_Memory(0, 8); }, 0},
      {"Alloc_Init_Memory(8, 0)", [] { return Alloc_Init_Memory(8, 0); }, 0},
      {"Alloc_Init_Memory(-1, 8)", [] { return Alloc_Init_Memory(-1, 8); }, ENOMEM},
      {"Alloc_Init_Memory(8, -1)", [] { return Alloc_Init_Memory(8, -1); }, ENOMEM},
      {"Alloc_Init_Memory overflow", [] { return Alloc_Init_Memory(1LL << 40, 1LL << 40); }, EINVAL},
      {"Alloc_Init_Memory just over", [] { return Alloc_Init_Memory(kMaxBytes / 16 + 1, 16); }, EINVAL},
      {"Realloc_Memory(null, 0)", [] { return Realloc_Memory(nullptr, 0); }, EINVAL},
      {"Realloc_Memory(null, max + 1)", [] { return Realloc_Memory(nullptr, kMaxBytes + 1); }, EINVAL},
      {"Duplicate_String(null)", [] { return static_cast<void*>(Duplicate_String(nullptr)); }, EINVAL},
      {"utaloc(-1)", [] { return utaloc(-1); }, ENOMEM},
  };
  for (const Case& c : cases) {
    errno = 4242;
    EXPECT_EQ(c.call(), nullptr) << c.what;
    EXPECT_EQ(errno, c.expected_errno ? c.expected_errno : 4242) << c.what;
  }
  // None of them was recorded as an area: the base context, current
  // throughout, holds none.
  char name[] = " *BASE* ";
  uint64_t h = 0;
  int32_t areas = -1, flags = 0;
  void* pool = nullptr;
  ASSERT_EQ(Get_Current_Context_Data(name, &h, &areas, &pool, &flags), 0);
  EXPECT_EQ(std::string(name), " *BASE* ");
  EXPECT_EQ(areas, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator would stop the program on an impossible
// allocation; told to answer null as the runtime's does, it lets the test
// below see the library's own failure path.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
#endif

TEST(AreaArguments, RealAllocationBeyondMemoryFailsWithEnomem) {
  errno = 0;
  EXPECT_EQ(Allocate_Memory(kMaxBytes), nullptr);
  EXPECT_EQ(errno, ENOMEM);
}

TEST(AreaContents, AllocInitZeroFillsAndReallocKeepsContent) {
  auto* dirty = static_cast<unsigned char*>(Allocate_Memory(4096));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xAB, 4096);
  Release_Memory(dirty);
  auto* zeroed = static_cast<unsigned char*>(Alloc_Init_Memory(512, 8));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(zeroed[i], 0) << i;

  auto* p = static_cast<unsigned char*>(Allocate_Memory(100));
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  for (uint64_t n : {1000u, 100000u, 50u}) {
    p = static_cast<unsigned char*>(Realloc_Memory(p, n));
    ASSERT_NE(p, nullptr) << n;
    for (int i = 0; i < 50; ++i) ASSERT_EQ(p[i], i) << n;
  }
  // Realloc of a null area allocates; to 0 bytes releases.
  void* q = Realloc_Memory(nullptr, 10);
  ASSERT_NE(q, nullptr);
  errno = 0;
  EXPECT_EQ(Realloc_Memory(q, 0), nullptr);
  EXPECT_EQ(errno, 0);
  Release_Memory(p);
  Release_Memory(zeroed);
}

// Resizes that move areas, in a heap context and in a pool-only context:
// the listing holds exactly the live addresses in ascending order (the
// moved area under its new address only), each moved area keeps its
// content, and a released old address is refused as unlisted.
TEST(AreaContents, MovingResizesKeepTheListingExact) {
  static char pool[1 << 20];
  for (int64_t flags : {int64_t{0}, int64_t{3}}) {
    uint64_t h = 0;
    const std::string name = "RS" + std::to_string(flags);
    if (flags == 0)
      ASSERT_EQ(Set_Memory_Context(name.c_str(), &h), 0);
    else
      ASSERT_EQ(Set_Memory_Context_Pool(name.c_str(), &h, pool, sizeof pool, flags), 0);
    std::vector<unsigned char*> live;
    for (int i = 0; i < 40; ++i) {
      live.push_back(static_cast<unsigned char*>(Allocate_Memory(24)));
      ASSERT_NE(live.back(), nullptr);
      std::memset(live.back(), i, 24);
    }
    std::vector<unsigned char*> old = live;
    for (size_t i = 0; i < live.size(); i += 2) {
      live[i] = static_cast<unsigned char*>(Realloc_Memory(live[i], 3000));
      ASSERT_NE(live[i], nullptr) << flags;
      for (int k = 0; k < 24; ++k) ASSERT_EQ(live[i][k], static_cast<unsigned char>(i)) << flags;
    }
    int32_t count = 0;
    std::vector<void*> listed(64);
    ASSERT_EQ(Get_Context_Areas(nullptr, h, 64, listed.data(), nullptr, &count), 0);
    listed.resize(static_cast<size_t>(count));
    std::vector<void*> want(live.begin(), live.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want) << flags;
    for (size_t i = 0; i < live.size(); i += 2)
      if (old[i] != live[i]) {
        errno = 0;
        EXPECT_EQ(Realloc_Memory(old[i], 10), nullptr) << flags;
        EXPECT_EQ(errno, EINVAL) << "the old address is no area any more";
        break;
      }
    ASSERT_EQ(Pop_Memory_Context(), 0);
    ASSERT_EQ(Delete_Memory_Context(h), 0);
  }
}

// A context of tens of thousands of areas (its set then reads bitmaps of
// address regions instead of a table) behaves as a small one: listing in
// ascending order, moving resizes, refusal of a second release and of a
// damaged owner word, its count, and deleting it; heap and pool alike.
TEST(AreaContents, ManyAreasBehaveAsFew) {
  std::vector<char> pool(32 << 20);
  for (int64_t flags : {int64_t{0}, int64_t{3}}) {
    uint64_t h = 0;
    const std::string name = "MANY" + std::to_string(flags);
    if (flags == 0)
      ASSERT_EQ(Set_Memory_Context(name.c_str(), &h), 0);
    else
      ASSERT_EQ(Set_Memory_Context_Pool(name.c_str(), &h, pool.data(), pool.size(), flags), 0);
    std::vector<void*> live;
    for (int i = 0; i < 40000; ++i) {
      live.push_back(Allocate_Memory(16 + static_cast<uint64_t>(i % 7) * 8));
      ASSERT_NE(live.back(), nullptr) << i;
    }
    for (size_t i = 0; i < live.size(); i += 97) {
      live[i] = Realloc_Memory(live[i], 600);
      ASSERT_NE(live[i], nullptr) << flags;
    }
    // Every other area out, in an order unrelated to the addresses.
    std::vector<void*> gone;
    for (size_t i = 0; i < live.size(); i += 2) gone.push_back(live[i]);
    std::vector<void*> kept;
    for (size_t i = 1; i < live.size(); i += 2) kept.push_back(live[i]);
    for (size_t i = gone.size(); i > 0; --i) Release_Memory(gone[(i * 7919) % gone.size()]);
    Release_Memory(gone[0]);  // a second release is refused, not a double free
    auto* owner_word = static_cast<uint64_t*>(kept[5]) - 1;
    const uint64_t saved = *owner_word;
    *owner_word = saved + 16;
    Release_Memory(kept[5]);  // refused: the owner word names no context
    *owner_word = saved;
    int32_t count = 0;
    std::vector<void*> listed(kept.size() + 8);
    ASSERT_EQ(Get_Context_Areas(nullptr, h, static_cast<int32_t>(listed.size()), listed.data(), nullptr,
                                &count),
              0);
    listed.resize(static_cast<size_t>(count));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listed, kept) << flags;
    errno = 0;
    EXPECT_EQ(Realloc_Memory(gone[1], 10), nullptr) << flags;
    EXPECT_EQ(errno, EINVAL) << flags;
    ASSERT_EQ(Pop_Memory_Context(), 0);
    ASSERT_EQ(Delete_Memory_Context(h), 0);
  }
}

TEST(AreaContents, DuplicateStringAndTemporaryNameAreAreas) {
  char* s = Duplicate_String("solver deck");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "solver deck");
  char* e = Duplicate_String("");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "");
  vrx_test::TempDir dir;
  vrx_test::set_env("TMP", nullptr);
  char* t = Get_Temporary_Name(dir.path().c_str(), "vrx");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t).rfind(dir.path() + "/vrx", 0), 0u) << t;
  // They belong to the current context: a temporary context's pop frees them.
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context(nullptr, &h), 0);
  char* u = Duplicate_String("temporary");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Pop_Memory_Context(), 0);
  Release_Memory(s);
  Release_Memory(e);
  Release_Memory(t);
}

TEST(AreaContents, UtalocAndUtfreeWorkInTheCurrentContext) {
  auto* a = static_cast<char*>(utaloc(32));
  ASSERT_NE(a, nullptr);
  std::memset(a, 1, 32);
  utfree(a);
  errno = 0;
  EXPECT_EQ(utaloc(0), nullptr);
  EXPECT_EQ(errno, 0);
}

TEST(AreaRelease, SecondReleaseWithoutBoundsCheckingIsRefused) {
  // The second release must not free the block again (the runtime would
  // abort on a double free).
  void* a = Allocate_Memory(64);
  ASSERT_NE(a, nullptr);
  Release_Memory(a);
  Release_Memory(a);
  errno = 0;
  EXPECT_EQ(Realloc_Memory(a, 128), nullptr);
  EXPECT_EQ(errno, EINVAL);
  void* b = Allocate_Memory(64);
  EXPECT_NE(b, nullptr);
  Release_Memory(b);
}

TEST(AreaRelease, AreaOfAnotherContextIsReleasedFromItsOwner) {
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context("owner", &a), 0);
  void* area = Allocate_Memory(48);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(Set_Memory_Context("other", &b), 0);
  void* mine = Allocate_Memory(48);
  Release_Memory(area);
  // Gone from the owner's list: freeing all of the owner's areas does not
  // free it a second time, and a resize refuses it.
  EXPECT_EQ(Free_All_Areas(a), 0);
  errno = 0;
  EXPECT_EQ(Realloc_Memory(area, 64), nullptr);
  EXPECT_EQ(errno, EINVAL);
  Release_Memory(mine);
}

// A listed area whose owner word no longer names its context is refused:
// the release neither frees it nor drops it from the list.
TEST(AreaRelease, ListedAreaWithADamagedOwnerWordIsRefused) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("owned", &h), 0);
  std::vector<void*> kept;
  for (int i = 0; i < 100; ++i) kept.push_back(Allocate_Memory(32));  // a runtime table
  void* area = Allocate_Memory(40);
  ASSERT_NE(area, nullptr);
  auto* owner_word = static_cast<uint64_t*>(area) - 1;
  const uint64_t saved = *owner_word;
  *owner_word = saved + 16;
  Release_Memory(area);
  int32_t count = 0;
  ASSERT_EQ(Get_Current_Context_Data(nullptr, nullptr, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 101);
  *owner_word = saved;
  Release_Memory(area);
  ASSERT_EQ(Get_Current_Context_Data(nullptr, nullptr, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 100);
  for (void* p : kept) Release_Memory(p);
  ASSERT_EQ(Get_Current_Context_Data(nullptr, nullptr, &count, nullptr, nullptr), 0);
  EXPECT_EQ(count, 0);
}

// ---- bounds checking ----------------------------------------------------

const uint64_t* words_before(const void* area) { return static_cast<const uint64_t*>(area) - 4; }

TEST(BoundsLayout, HeaderGuardsAndChainAsDocumented) {
  vrx_test::set_env("MEMOPTS", "bounds");
  struct Case {
    uint64_t bytes;
    int64_t words;
  } cases[] = {{1, 1}, {8, 1}, {9, 2}, {17, 3}, {800, 100}};
  const void* previous = nullptr;
  for (const Case& c : cases) {
    auto* a = static_cast<uint64_t*>(Allocate_Memory(c.bytes));
    ASSERT_NE(a, nullptr) << c.bytes;
    const uint64_t* h = words_before(a);
    EXPECT_EQ(h[0], 0u) << "the newest header ends the chain";
    EXPECT_EQ(static_cast<int64_t>(h[1]), c.words) << c.bytes;
    EXPECT_NE(h[2], 0u);
    EXPECT_EQ(h[2] & 1, 0u);
    EXPECT_EQ(h[3], 0xDEAD1234u);
    EXPECT_EQ(a[c.words], 0x4321DEADu) << c.bytes;
    if (previous != nullptr) {
      EXPECT_EQ(words_before(previous)[0], reinterpret_cast<uint64_t>(h)) << "appended in order";
      EXPECT_EQ(words_before(previous)[2], h[2]) << "same owner";
    }
    previous = a;
  }
}

TEST(BoundsLayout, ResizeToTheSameWordCountKeepsTheArea) {
  vrx_test::set_env("MEMOPTS", "bounds");
  auto* a = static_cast<uint64_t*>(Allocate_Memory(10));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Realloc_Memory(a, 16), a);
  EXPECT_EQ(Realloc_Memory(a, 9), a);
  a[0] = 7;
  auto* b = static_cast<uint64_t*>(Realloc_Memory(a, 4096));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 7u);
  EXPECT_EQ(words_before(b)[1], 512u);
  EXPECT_EQ(b[512], 0x4321DEADu);
  EXPECT_EQ(words_before(b)[3], 0xDEAD1234u);
  Release_Memory(b);
  // The chain is sound after the move: a new area allocates.
  EXPECT_NE(Allocate_Memory(8), nullptr);
}

TEST(BoundsLayout, ReleasedAreaIsNoLongerValid) {
  vrx_test::set_env("MEMOPTS", "bounds");
  void* keep = Allocate_Memory(8);
  void* a = Allocate_Memory(24);
  void* last = Allocate_Memory(8);
  Release_Memory(a);
  Release_Memory(a);  // -2 inside: not in the chain any more
  errno = 0;
  EXPECT_EQ(Realloc_Memory(a, 100), nullptr);
  EXPECT_EQ(errno, EINVAL);
  int x = 0;
  errno = 0;
  EXPECT_EQ(Realloc_Memory(&x, 100), nullptr);  // never an area
  EXPECT_EQ(errno, EINVAL);
  // Releasing the newest header moves the tail back; appending still works.
  Release_Memory(last);
  void* next = Allocate_Memory(8);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(words_before(keep)[0], reinterpret_cast<uint64_t>(words_before(next)));
}

TEST(BoundsCorruption, OverwrittenBackGuardStopsTheNextAllocation) {
  vrx_test::set_env("MEMOPTS", "bounds");
  Set_Memory_Trace_Routine(memory_test::collect);
  auto* a = static_cast<uint64_t*>(Allocate_Memory(16));
  ASSERT_NE(a, nullptr);
  a[2] = 0;  // the back guard
  errno = 0;
  EXPECT_EQ(Allocate_Memory(8), nullptr);
  EXPECT_EQ(errno, EFAULT);
  const auto& lines = collected();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Corrupted memory found.  Area address = " + ptr(a) + ", failure at " + ptr(a + 2));
  EXPECT_EQ(lines[1],
            "The associated context name is \" *BASE* \", the context handle is FFFFFFFFFFFFFFFF.");
  EXPECT_EQ(lines[2], "The current context name is \" *BASE* \".");
  EXPECT_EQ(lines[3].rfind("   The context handle is FFFFFFFFFFFFFFFF, context data area address is ", 0),
            0u)
      << lines[3];
  EXPECT_EQ(lines[4], "   There is no memory pool connected to this context.");
  EXPECT_EQ(lines[5], "   There is 1 associated memory area.");
  EXPECT_EQ(lines[6], "There are 0 entries in the context stack.");
  EXPECT_EQ(lines[7], "There is no context stack to print.");
}

TEST(BoundsCorruption, ReportNamesTheOwnerAndPrintsTheStack) {
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t solver = 0, temp = 0;
  ASSERT_EQ(Set_Memory_Context("solver", &solver), 0);
  auto* a = static_cast<uint64_t*>(Allocate_Memory(40));
  ASSERT_EQ(Set_Memory_Context(nullptr, &temp), 0);
  Set_Memory_Trace_Routine(memory_test::collect);
  a[-1] = 1;  // the front guard
  errno = 0;
  EXPECT_EQ(Realloc_Memory(a, 80), nullptr);
  EXPECT_EQ(errno, EFAULT);
  Release_Memory(a);  // refused: the area stays
  const auto& lines = collected();
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[0], "Corrupted memory found.  Area address = " + ptr(a) + ", failure at " + ptr(a - 1));
  EXPECT_EQ(lines[1],
            "The associated context name is \"SOLVER  \", the context handle is 0000000000200801.");
  EXPECT_EQ(lines[2], "The current context name is \" *TEMP* \".");
  EXPECT_EQ(lines[5], "   There are 0 associated memory areas.");
  EXPECT_EQ(lines[6], "There are 2 entries in the context stack.");
  EXPECT_EQ(lines[7], "Context stack entry 1 context name is \"SOLVER  \".");
  EXPECT_EQ(lines[8].rfind("   The context handle is 0000000000200801, context data area address is ", 0),
            0u);
  EXPECT_EQ(lines[10], "   There is 1 associated memory area.");
  EXPECT_EQ(lines[11], "Context stack entry 2 context name is \" *BASE* \".");
  EXPECT_EQ(lines[15], "The context stack trace has been printed.");
  // The same report again for the refused release.
  EXPECT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[16], lines[0]);
  // Repairing the guard makes the area valid again.
  a[-1] = 0xDEAD1234u;
  EXPECT_NE(Realloc_Memory(a, 80), nullptr);
}

TEST(BoundsCorruption, BadLengthWordIsReportedAtTheLengthWord) {
  vrx_test::set_env("MEMOPTS", "bounds");
  Set_Memory_Trace_Routine(memory_test::collect);
  auto* a = static_cast<uint64_t*>(Allocate_Memory(16));
  struct Case {
    uint64_t length;
  } cases[] = {{0}, {static_cast<uint64_t>(-5)}, {0x7FFFFFFFFFFFFFFFULL}};
  for (const Case& c : cases) {
    collected().clear();
    a[-3] = c.length;
    errno = 0;
    EXPECT_EQ(Duplicate_String("x"), nullptr);
    EXPECT_EQ(errno, EFAULT);
    ASSERT_FALSE(collected().empty());
    EXPECT_EQ(collected()[0],
              "Corrupted memory found.  Area address = " + ptr(a) + ", failure at " + ptr(a - 3));
  }
  a[-3] = 2;
  EXPECT_NE(Duplicate_String("x"), nullptr);
}

TEST(BoundsCorruption, UtalocFailsWithEfault) {
  vrx_test::set_env("MEMOPTS", "bounds");
  vrx_test::CaptureStderr err;
  auto* a = static_cast<uint64_t*>(utaloc(8));
  ASSERT_NE(a, nullptr);
  a[1] = 3;
  errno = 0;
  EXPECT_EQ(utaloc(8), nullptr);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(err.text().rfind("Corrupted memory found.", 0), 0u);
}

}  // namespace
