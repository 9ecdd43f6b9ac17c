// Queries through the shared library: existence and generated names, the
// data, handles and areas of a context, and pool relations that need no
// pool connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

// Handle the library reports for the base context: all 64 bits set.
constexpr uint64_t kBaseHandle = ~0ULL;

TEST(ContextExists, AnswersForNamesAndSpecialNames) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("alpha", &h), 0);
  // A temporary push adds no name, so " *TEMP* " below still answers -1.
  ASSERT_EQ(Set_Memory_Context("", &h), 0);  // a temporary context is no name
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"alpha", 1}, {"ALPHA", 1}, {"alpha-beta", 1}, {"beta", 0}, {" *BASE* ", 0},
      {"", -1},     {nullptr, -1}, {"   ", -1},       {" *TEMP* ", -1},
  };
  // The cases expect 1 for a known name in any case or followed by a non-name character, 0 for an
  // unknown name or the base name, and -1 for empty, null, blank or the temporary name.
  for (const auto& c : cases)
    EXPECT_EQ(Context_Exists(c.name), c.result) << (c.name ? c.name : "(null)");
}

TEST(GenContextName, CountsUpAndSkipsNamesInUse) {
  // Eight characters and a NUL; the 'x' fill shows a missing terminator.
  char name[9];
  std::memset(name, 'x', sizeof name);
  Gen_Context_Name(nullptr, name);
  EXPECT_STREQ(name, "MEM00000");
  uint64_t h = 0;
  // Contexts named like generated names occupy counter values: MEM00001 takes 1, and "ab000003" is
  // stored upper-cased, so prefix AB later skips 3.
  ASSERT_EQ(Set_Memory_Context("MEM00001", &h), 0);
  ASSERT_EQ(Set_Memory_Context("ab000003", &h), 0);
  Gen_Context_Name("  ", name);  // blank prefix: MEM, counter 1 is taken
  EXPECT_STREQ(name, "MEM00002");
  Gen_Context_Name("ab", name);  // the counter is shared by every prefix
  EXPECT_STREQ(name, "AB000004");
}

// Each case expects the prefix cut to three characters, upper-cased, stopped at the first non-name
// character and padded out with counter digits to eight: "x y" gives X plus seven digits; the
// counter runs 0 to 3 across the cases.
TEST(GenContextName, PrefixIsUpToThreeMadeCharacters) {
  struct Case {
    const char* prefix;
    const char* first;
  } cases[] = {
      {"abcdef", "ABC00000"}, {"x y", "X0000001"}, {"a-b", "A0000002"}, {"", "MEM00003"},
  };
  for (const auto& c : cases) {
    char name[9];
    Gen_Context_Name(c.prefix, name);
    EXPECT_STREQ(name, c.first) << c.prefix;
  }
}

TEST(GenContextName, CounterBeyondItsDigitsStillFitsNineBytes) {
  char name[16];
  // These 100000 calls use counter values 0 through 99999.
  for (int i = 0; i < 100000; ++i) Gen_Context_Name("abc", name);
  EXPECT_STREQ(name, "ABC99999");
  // The '#' fill makes any byte written beyond the NUL at name[8] visible.
  std::memset(name, '#', sizeof name);
  Gen_Context_Name("abc", name);  // counter 100000: six digits
  // Counter 100000 has six digits but only five places follow the prefix, so the name holds its
  // first five.
  EXPECT_STREQ(name, "ABC10000");
  EXPECT_EQ(name[9], '#') << "nothing written past the NUL";
}

TEST(ContextData, CurrentContextAfterPushes) {
  char name[9];
  uint64_t h = 0;
  int32_t areas = -1, flags = -1;
  // The pool pointer starts non-null so the test can see the call clear it.
  void* pool = &h;
  // With nothing pushed the current context is the base.
  ASSERT_EQ(Get_Current_Context_Data(name, &h, &areas, &pool, &flags), 0);
  EXPECT_STREQ(name, " *BASE* ");
  EXPECT_EQ(h, kBaseHandle);
  EXPECT_EQ(areas, 0);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(flags, 0);

  uint64_t pushed = 0;
  ASSERT_EQ(Set_Memory_Context("work", &pushed), 0);
  // Two allocations in WORK give an area count of 2.
  void* a = Allocate_Memory(10);
  void* b = Allocate_Memory(20);
  ASSERT_EQ(Get_Current_Context_Data(name, &h, &areas, &pool, &flags), 0);
  EXPECT_STREQ(name, "WORK    ");
  EXPECT_EQ(h, pushed);
  EXPECT_EQ(areas, 2);
  Release_Memory(a);
  Release_Memory(b);
  // A null name pushes a temporary, whose handle comes back in pushed.
  ASSERT_EQ(Set_Memory_Context(nullptr, &pushed), 0);
  // The optional outputs may be null when only the name and handle are wanted.
  ASSERT_EQ(Get_Current_Context_Data(name, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(name, " *TEMP* ");
  EXPECT_EQ(h, pushed);
}

TEST(ContextData, LookupByNameHandleOrNewestTemporary) {
  char name[9] = "";
  uint64_t h = 0;
  int32_t areas = 0, flags = 0;
  void* pool = nullptr;
  EXPECT_EQ(Get_Context_Data(name, &h, &areas, &pool, &flags), 210);  // no temporary yet

  uint64_t ha = 0, ht1 = 0, ht2 = 0, hb = 0;
  ASSERT_EQ(Set_Memory_Context("first", &ha), 0);
  // Two temporaries; only the newer, ht2, gets the 8-byte area allocated next, so it reports 1
  // area and ht1 reports 0.
  ASSERT_EQ(Set_Memory_Context("", &ht1), 0);
  ASSERT_EQ(Set_Memory_Context("", &ht2), 0);
  Allocate_Memory(8);
  // Pushing "second" makes ht2 no longer current, yet a blank-name lookup must still find it as
  // the newest temporary.
  ASSERT_EQ(Set_Memory_Context("second", &hb), 0);

  // Each case gives the input name and handle and the expected return, name, handle and area
  // count; " *TEMP* " with handle 99 still yields ht2, so that name wins over the handle, while a
  // blank name with a non-zero handle looks up by handle.
  struct Case {
    const char* name;
    uint64_t handle;
    int rc;
    const char* out_name;
    uint64_t out_handle;
    int32_t out_areas;
  } cases[] = {
      {"", 0, 0, " *TEMP* ", ht2, 1},        // newest temporary
      {" *TEMP* ", 99, 0, " *TEMP* ", ht2, 1},
      {"first", 0, 0, "FIRST   ", ha, 0},
      {"", ht1, 0, " *TEMP* ", ht1, 0},      // by handle
      {"", kBaseHandle, 0, " *BASE* ", kBaseHandle, 0},
      {" *BASE* ", 0, 0, " *BASE* ", kBaseHandle, 0},
      {"nosuch", 0, 210, "", 0, 0},
  };
  for (const auto& c : cases) {
    // The call overwrites the buffer with the found name padded to eight, so it is cleared before
    // each input is copied in.
    std::memset(name, 0, sizeof name);
    std::strcpy(name, c.name);
    h = c.handle;
    areas = -1;
    EXPECT_EQ(Get_Context_Data(name, &h, &areas, &pool, &flags), c.rc) << c.name;
    if (c.rc != 0) continue;
    EXPECT_STREQ(name, c.out_name) << c.name;
    EXPECT_EQ(h, c.out_handle) << c.name;
    EXPECT_EQ(areas, c.out_areas) << c.name;
  }
  // A handle of 0 with a blank name is the temporary lookup; alone it is 214.
  h = 0;
  // A blank name with handle 0 finds the newest temporary, which now exists.
  std::strcpy(name, "");
  EXPECT_EQ(Get_Context_Data(name, &h, &areas, &pool, &flags), 0);
}

TEST(ContextHandles, OneHandlePerStackEntryHoldingTheContext) {
  uint64_t h1 = 0, h2 = 0, hx = 0, h3 = 0;
  // After these pushes the stack holds perm, other, perm, and other is current.
  ASSERT_EQ(Set_Memory_Context("perm", &h1), 0);
  ASSERT_EQ(Set_Memory_Context("other", &hx), 0);
  ASSERT_EQ(Set_Memory_Context("perm", &h2), 0);
  ASSERT_EQ(Set_Memory_Context("other", &h3), 0);  // perm inactive, stacked twice

  uint64_t handles[4] = {0, 0, 0, 0};
  int32_t count = -1;
  // Both stack entries for perm are listed, oldest first.
  ASSERT_EQ(Get_Context_Handles("perm", 4, handles, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(handles[0], h1);
  EXPECT_EQ(handles[1], h2);

  // The current activation is not on the stack: only the older one counts.
  ASSERT_EQ(Get_Context_Handles("other", 4, handles, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(handles[0], hx);

  // max limits what is stored, not what is counted.
  handles[0] = 0;
  ASSERT_EQ(Get_Context_Handles("perm", 1, handles, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(handles[0], h1);
  handles[0] = 77;
  // With max 0 nothing is stored, so handles[0] keeps 77 while the count is still 2.
  ASSERT_EQ(Get_Context_Handles("perm", 0, handles, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(handles[0], 77u);
}

TEST(ContextHandles, ContextOffTheStackGivesItsIndexHandle) {
  uint64_t h = 0;
  // "one" and "two" are the first two permanent contexts, so "two" gets index 2.
  ASSERT_EQ(Set_Memory_Context("one", &h), 0);
  ASSERT_EQ(Set_Memory_Context("two", &h), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  uint64_t handles[2] = {0, 0};
  int32_t count = 0;
  ASSERT_EQ(Get_Context_Handles("two", 2, handles, &count), 0);
  EXPECT_EQ(count, 1);
  // Off the stack, the handle has only the index field set: 2 shifted into bits 11 and up, with
  // zero call count and position.
  EXPECT_EQ(handles[0], 2u << 11);
}

TEST(ContextHandles, PoppedContextGivesItsRecordedHandleWithBoundsChecking) {
  // MEMOPTS is read from the environment; with "bounds" a popped context reports the handle it was
  // recorded with.
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t first = 0, second = 0;
  ASSERT_EQ(Set_Memory_Context("one", &first), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  ASSERT_EQ(Set_Memory_Context("one", &second), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  uint64_t handles[2] = {0, 0};
  int32_t count = 0;
  ASSERT_EQ(Get_Context_Handles("one", 2, handles, &count), 0);
  EXPECT_EQ(count, 1);
  // The handle from the first push is the one reported, not the later one.
  EXPECT_EQ(handles[0], first);
  // The two pushes differ in call count, so their handles differ.
  EXPECT_NE(first, second);
}

TEST(ContextHandles, Refusals) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("", &h), 0);
  uint64_t handles[2];
  int32_t count = 5;
  // The null count is refused before the name is looked up, so the unknown "perm" still gives 227.
  EXPECT_EQ(Get_Context_Handles("perm", 2, handles, nullptr), 227);
  EXPECT_EQ(Get_Context_Handles("nosuch", 2, handles, &count), 210);
  // The count is zeroed when the context is not found.
  EXPECT_EQ(count, 0);
  // An empty name with no handle argument finds nothing, even with a temporary on the stack.
  EXPECT_EQ(Get_Context_Handles("", 2, handles, &count), 210);  // by name only
  EXPECT_EQ(Get_Context_Handles(" *TEMP* ", 2, handles, &count), 210);
}

TEST(ContextAreas, AddressOrderFullCountAndRefusals) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("areas", &h), 0);
  std::vector<void*> made;
  // Five areas of 16 to 80 bytes in one context.
  for (int i = 0; i < 5; ++i) made.push_back(Allocate_Memory(16 * (i + 1)));
  std::vector<void*> sorted = made;
  // Areas are reported in address order, so expectations use the sorted list.
  std::sort(sorted.begin(), sorted.end());

  void* addresses[5] = {};
  // Lengths start at 9 so the test can see them zeroed.
  int64_t lengths[5] = {9, 9, 9, 9, 9};
  int32_t count = -1;
  ASSERT_EQ(Get_Context_Areas("areas", 0, 5, addresses, lengths, &count), 0);
  ASSERT_EQ(count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(addresses[i], sorted[i]) << i;
    EXPECT_EQ(lengths[i], 0) << "no lengths without bounds checking";
  }
  void* few[2] = {};
  // Looked up by handle with a blank name; max 2 stores the two lowest addresses but the count is
  // still 5.
  ASSERT_EQ(Get_Context_Areas("", h, 2, few, lengths, &count), 0);  // by handle
  EXPECT_EQ(count, 5);
  EXPECT_EQ(few[0], sorted[0]);
  EXPECT_EQ(few[1], sorted[1]);
  // Null arrays with max 0 just count.
  ASSERT_EQ(Get_Context_Areas("areas", 0, 0, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 5);

  EXPECT_EQ(Get_Context_Areas("areas", 0, 5, addresses, lengths, nullptr), 227);
  count = 3;
  EXPECT_EQ(Get_Context_Areas("nosuch", 0, 5, addresses, lengths, &count), 210);
  EXPECT_EQ(count, 0);
  // An unknown handle is refused like an unknown name.
  EXPECT_EQ(Get_Context_Areas("", 0x12345, 5, addresses, lengths, &count), 210);
}

TEST(ContextAreas, LengthsFromHeadersWithBoundsChecking) {
  vrx_test::set_env("MEMOPTS", "bounds");
  // Nothing is pushed, so both areas belong to the base context.
  void* a = Allocate_Memory(1);
  void* b = Allocate_Memory(17);
  void* addresses[2] = {};
  int64_t lengths[2] = {};
  int32_t count = 0;
  ASSERT_EQ(Get_Context_Areas(" *BASE* ", 0, 2, addresses, lengths, &count), 0);
  ASSERT_EQ(count, 2);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(lengths[i], addresses[i] == a ? 8 : 24) << "lengths are whole words in bytes";
  EXPECT_TRUE((addresses[0] == a && addresses[1] == b) || (addresses[0] == b && addresses[1] == a));
}

TEST(ContextAreas, DebugLinesGiveTheTotalAndEachAreaInAddressOrder) {
  vrx_test::set_env("MEMOPTS", "bounds,debug");
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("listed", &h), 0);
  std::vector<void*> made = {Allocate_Memory(8), Allocate_Memory(24), Allocate_Memory(16)};
  std::vector<void*> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  // The collector is emptied before the trace routine is installed, so only lines from this query
  // are compared.
  memory_test::collected().clear();
  Set_Memory_Trace_Routine(memory_test::collect);
  void* addresses[1] = {};
  int64_t lengths[1] = {};
  int32_t count = 0;
  // Only one is stored, but every area gets its line.
  ASSERT_EQ(Get_Context_Areas("listed", 0, 1, addresses, lengths, &count), 0);
  ASSERT_EQ(count, 3);
  std::vector<std::string> expected = {"In getcontextareas, areascnt = 3, base = " +
                                       memory_test::ptr(nullptr)};
  for (int i = 0; i < 3; ++i) {
    // Sizes 8, 24 and 16 are already whole words, so each areasize equals its request.
    int64_t bytes = sorted[i] == made[0] ? 8 : sorted[i] == made[1] ? 24 : 16;
    expected.push_back("In getcontextareas, areascnt = 3, iloc = " + std::to_string(i) +
                       ", areaaddr = " + memory_test::ptr(sorted[i]) +
                       ", areasize = " + std::to_string(bytes));
  }
  EXPECT_EQ(memory_test::collected(), expected);
}

TEST(PoolRelations, AnswersThatNeedNoConnectedPool) {
  // These arrays are never connected as pools.
  alignas(8) static char one[64], two[64];
  EXPECT_EQ(Is_Memory_Pool_Nested(nullptr, two), 217);
  EXPECT_EQ(Is_Memory_Pool_Nested(one, nullptr), 217);
  // The same address twice gives 6, the same-start code seen with connected pools.
  EXPECT_EQ(Is_Memory_Pool_Nested(one, one), 6);
  // Two unconnected pools give 3, the neither-connected code.
  EXPECT_EQ(Is_Memory_Pool_Nested(one, two), 3);
  int64_t length = -1;
  // An unconnected pool and a null pool both report length 0.
  Get_Memory_Pool_Size(one, &length);
  EXPECT_EQ(length, 0);
  Get_Memory_Pool_Size(nullptr, &length);
  EXPECT_EQ(length, 0);
}

TEST(PoolLists, NoPoolsStillReportsCounts) {
  int32_t count = -1;
  // With max 0 and null arrays only the count is written.
  EXPECT_EQ(List_Memory_Pools(0, nullptr, nullptr, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(List_Memory_Pools(4, nullptr, nullptr, nullptr, nullptr, nullptr), 227);
  int64_t largest = -1;
  count = -1;
  alignas(8) static char pool[64];
  // An unconnected pool reports no users and 0 as its largest area.
  EXPECT_EQ(Get_Memory_Pool_Data(pool, &largest, 4, nullptr, nullptr, nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(largest, 0);
  EXPECT_EQ(Get_Memory_Pool_Data(pool, &largest, 4, nullptr, nullptr, nullptr, nullptr), 227);
}

// Three pools carved from one static arena: `outer` with an area of it that
// is connected as the nested pool `inner`, `after` right behind `outer`,
// and `far` further on and never connected.
struct PoolFixture {
  // Outer is 256 KiB; after follows it directly; far starts 4096 bytes past after's end.
  static constexpr uint64_t kOuter = 256 * 1024;
  static constexpr uint64_t kAfter = 128 * 1024;
  // One static 1 MiB arena serves every fixture; the three regions fit well inside it.
  alignas(4096) static inline char arena[1 << 20];
  char* outer = arena;
  char* after = arena + kOuter;
  char* far = arena + kOuter + kAfter + 4096;
  void* inner = nullptr;
  uint64_t h_outer = 0, h_inner = 0, h_after = 0, h_share = 0;

  // Order matters: inner is allocated while OUTER is current so it lies inside outer, and share
  // connects to after with length 0 only because after is already connected.
  void connect() {
    ASSERT_EQ(Set_Memory_Context_Pool("outer", &h_outer, outer, kOuter, 3), 0);
    inner = Allocate_Memory(80000);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(Set_Memory_Context_Pool("inner", &h_inner, inner, 80000, 3), 0);
    ASSERT_EQ(Set_Memory_Context_Pool("after", &h_after, after, kAfter, 1), 0);
    ASSERT_EQ(Set_Memory_Context_Pool("share", &h_share, after, 0, 3), 0);  // same pool
  }
};

TEST(PoolRelations, EveryRelationOfConnectedPools) {
  PoolFixture f;
  f.connect();
  // Expected codes: 0 second within first, 5 second encloses first, 1 to 3 not connected, 222
  // adjacent after the first, 4 disjoint, 6 same start.
  struct Case {
    const char* what;
    void* p1;
    void* p2;
    int result;
  } cases[] = {
      {"second within first", f.outer, f.inner, 0},
      {"second encloses first", f.inner, f.outer, 5},
      {"first not connected", f.far, f.outer, 1},
      {"second not connected", f.outer, f.far, 2},
      {"neither connected", f.far, f.far + 8, 3},
      {"second starts at the end of the first", f.outer, f.after, 222},
      {"second ends at the start of the first", f.after, f.outer, 4},
      {"second disjoint above", f.inner, f.after, 4},
      {"same start", f.after, f.after, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(Is_Memory_Pool_Nested(c.p1, c.p2), c.result) << c.what;
}

TEST(PoolLists, SharedPoolListedOnceAtItsFirstContext) {
  PoolFixture f;
  f.connect();
  void* starts[4] = {};
  int64_t lengths[4] = {};
  char names[4 * 9] = {};
  uint64_t handles[4] = {};
  int32_t count = 0;
  // share uses the same pool as after, so three pools are listed, not four.
  ASSERT_EQ(List_Memory_Pools(4, starts, lengths, names, handles, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(starts[0], f.outer);
  EXPECT_EQ(lengths[0], static_cast<int64_t>(PoolFixture::kOuter));
  // Names sit in 9-byte slots, eight padded characters and a NUL, at offsets 0, 9 and 18.
  EXPECT_STREQ(names, "OUTER   ");
  EXPECT_EQ(handles[0], f.h_outer);
  EXPECT_EQ(starts[1], f.inner);
  EXPECT_EQ(lengths[1], 80000);
  EXPECT_STREQ(names + 9, "INNER   ");
  EXPECT_EQ(starts[2], f.after);
  EXPECT_STREQ(names + 18, "AFTER   ");
  EXPECT_EQ(handles[2], f.h_after);

  starts[1] = nullptr;
  // max 1 stores only the first pool; starts[1] stays null while the count is still 3.
  ASSERT_EQ(List_Memory_Pools(1, starts, lengths, names, handles, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(starts[1], nullptr);
}

TEST(PoolLists, EveryUserOfOnePool) {
  PoolFixture f;
  f.connect();
  int64_t largest = 0;
  char names[2 * 9] = {};
  uint64_t handles[2] = {};
  int32_t flags[2] = {};
  int32_t count = 0;
  // Both contexts using after are listed in connect order, each with the flags value it was
  // connected with.
  ASSERT_EQ(Get_Memory_Pool_Data(f.after, &largest, 2, names, handles, flags, &count), 0);
  ASSERT_EQ(count, 2);
  // Nothing was allocated from after, so its largest free space is the whole pool.
  EXPECT_EQ(largest, static_cast<int64_t>(PoolFixture::kAfter));
  EXPECT_STREQ(names, "AFTER   ");
  EXPECT_STREQ(names + 9, "SHARE   ");
  EXPECT_EQ(handles[0], f.h_after);
  EXPECT_EQ(handles[1], f.h_share);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 3);
  int64_t size = 0;
  Get_Memory_Pool_Size(f.after, &size);
  EXPECT_EQ(size, static_cast<int64_t>(PoolFixture::kAfter));

  char name[9] = "outer";
  uint64_t h = 0;
  int32_t areas = 0, fl = 0;
  void* pool = nullptr;
  // The lookup name is lower case; "outer" still finds OUTER.
  ASSERT_EQ(Get_Context_Data(name, &h, &areas, &pool, &fl), 0);
  EXPECT_EQ(pool, f.outer);
  EXPECT_EQ(areas, 1);  // the area that is the nested pool
  EXPECT_EQ(fl, 3);
}

}  // namespace
