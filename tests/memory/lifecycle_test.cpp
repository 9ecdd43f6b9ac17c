// The life of contexts through the shared library: pop, restore, free all,
// delete, permanent-context pushes, and which handles stay valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::collected;
using memory_test::ptr;

constexpr uint64_t kBase = ~0ULL;
uint64_t index_of(uint64_t h) { return (h >> 11) & 0x3FF; }

uint64_t push(const char* name) {
  uint64_t h = 0;
  EXPECT_EQ(Set_Memory_Context(name, &h), 0) << (name ? name : "(null)");
  return h;
}

TEST(ContextPop, EmptyStackAndBaseCurrentGive211) {
  EXPECT_EQ(Pop_Memory_Context(), 211);
  push("a");
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Pop_Memory_Context(), 211);
}

TEST(ContextPop, TemporaryContextsEndWithTheirAreas) {
  vrx_test::set_env("MEMOPTS", "trace");
  Set_Memory_Trace_Routine(memory_test::collect);
  uint64_t t = push(nullptr);
  void* hi = Allocate_Memory(8);
  void* lo = Allocate_Memory(8);
  if (hi < lo) std::swap(hi, lo);
  collected().clear();
  ASSERT_EQ(Pop_Memory_Context(), 0);
  std::vector<std::string> expected = {
      "Pop_Memory_Context (freeallcontextareas): Released area at " + ptr(lo) + ".",
      "Pop_Memory_Context (freeallcontextareas): Released area at " + ptr(hi) + ".",
  };
  EXPECT_EQ(collected(), expected);
  // The popped temporary context is gone.
  EXPECT_EQ(Free_All_Areas(t), 210);
  EXPECT_EQ(Delete_Memory_Context(t), 210);
}

TEST(ContextPop, PermanentContextsKeepTheirAreasAcrossPops) {
  uint64_t a = push("keep");
  auto* p = static_cast<int*>(Allocate_Memory(sizeof(int)));
  *p = 5;
  ASSERT_EQ(Pop_Memory_Context(), 0);
  uint64_t again = push("keep");
  EXPECT_EQ(index_of(again), index_of(a));
  EXPECT_EQ(*p, 5);
  Release_Memory(p);
}

TEST(ContextRestore, CasesOfTheStack) {
  uint64_t a = push("a");
  uint64_t b = push("b");
  uint64_t c = push(nullptr);
  // Restoring the current handle does nothing.
  EXPECT_EQ(Restore_Memory_Context(c), 0);
  EXPECT_EQ(Restore_Memory_Context(b), 0);
  // c was popped: restoring it again is refused.
  EXPECT_EQ(Restore_Memory_Context(c), 212);
  EXPECT_EQ(Restore_Memory_Context(0x12345), 212);
  EXPECT_EQ(Restore_Memory_Context(a), 0);
  EXPECT_EQ(Restore_Memory_Context(b), 212);
  // The base handle pops the whole stack.
  push("d");
  push(nullptr);
  EXPECT_EQ(Restore_Memory_Context(kBase), 0);
  EXPECT_EQ(Pop_Memory_Context(), 211);
}

TEST(ContextRestore, ClearedEntriesDoNotMakeItPopTooFar) {
  uint64_t a = push("a");
  uint64_t b = push("b");
  push("c");
  // Deleting b clears the stack entry that holds it, between a and c.
  ASSERT_EQ(Delete_Memory_Context(b), 0);
  ASSERT_EQ(Restore_Memory_Context(a), 0);
  // a is current now: one pop reaches the base context, a second is refused.
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Pop_Memory_Context(), 211);
}

TEST(ContextDelete, CurrentContextPushedTwiceIsPoppedAndCleared) {
  vrx_test::set_env("MEMOPTS", "trace");
  uint64_t a1 = push("a");
  void* area = Allocate_Memory(16);
  push("b");
  uint64_t a2 = push("a");
  EXPECT_EQ(index_of(a1), index_of(a2));
  Set_Memory_Trace_Routine(memory_test::collect);
  ASSERT_EQ(Delete_Memory_Context(a2), 0);
  std::vector<std::string> expected = {
      "Delete_Memory_Context (freeallcontextareas): Released area at " + ptr(area) + "."};
  EXPECT_EQ(collected(), expected);
  // b is current; its pop skips the cleared entry of a and reaches the base.
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Pop_Memory_Context(), 211);
  // a's name is free for a new context.
  EXPECT_EQ(Set_New_Permanent_Context("a", nullptr), 0);
}

TEST(ContextDelete, RefusedHandles) {
  uint64_t a = push("a");
  ASSERT_EQ(Pop_Memory_Context(), 0);
  struct Case {
    uint64_t handle;
    int code;
  } cases[] = {
      {kBase, 213},
      {~1ULL, 213},
      {0, 214},
      {(5ULL << 21) | (900ULL << 11) | 3, 210},     // index never given out
      {(5ULL << 21) | (1022ULL << 11) | 1, 210},   // base index, not on the stack
  };
  for (const Case& c : cases) EXPECT_EQ(Delete_Memory_Context(c.handle), c.code) << c.handle;
  EXPECT_EQ(Free_All_Areas(0), 214);
  EXPECT_EQ(Free_All_Areas((5ULL << 21) | (900ULL << 11) | 3), 210);
  // Base handle: pushing the base context and deleting that activation.
  uint64_t base_push = push(" *BASE* ");
  EXPECT_EQ(Delete_Memory_Context(base_push), 213);
  EXPECT_EQ(Delete_Memory_Context(a), 0);
  EXPECT_EQ(Delete_Memory_Context(a), 210);
}

TEST(ContextDelete, HighestPermanentIndexIsGivenOutAgain) {
  uint64_t a = push("a");
  uint64_t b = push("b");
  uint64_t c = push("c");
  EXPECT_EQ(index_of(c), 3u);
  ASSERT_EQ(Delete_Memory_Context(c), 0);
  uint64_t d = push("d");
  EXPECT_EQ(index_of(d), 3u);
  // Deleting a lower index leaves the counter alone.
  ASSERT_EQ(Delete_Memory_Context(a), 0);
  uint64_t e = push("e");
  EXPECT_EQ(index_of(e), 4u);
  // Deleting the two highest lowers it to one above the highest remaining.
  ASSERT_EQ(Delete_Memory_Context(e), 0);
  ASSERT_EQ(Delete_Memory_Context(d), 0);
  uint64_t f = push("f");
  EXPECT_EQ(index_of(f), 3u);
  (void)b;
}

TEST(ContextDelete, DebugLinesOfTheIndexAdjustment) {
  vrx_test::set_env("MEMOPTS", "debug");
  Set_Memory_Trace_Routine(memory_test::collect);
  push("a");
  push("b");
  uint64_t c = push("c");
  ASSERT_EQ(Pop_Memory_Context(), 0);
  collected().clear();
  ASSERT_EQ(Delete_Memory_Context(c), 0);
  std::vector<std::string> lines;
  for (const std::string& line : collected())
    if (line.rfind("Checking context", 0) == 0 || line.rfind("Updating", 0) == 0)
      lines.push_back(memory_test::without_pointers(line));
  std::vector<std::string> expected = {
      "Checking context (at P) to adjust permcontextindex = 4, context index = 3.",
      "Checking context at P, index = 1, newindexval = 1.",
      "Updating newpermindexval to 2.",
      "Checking context at P, index = 2, newindexval = 2.",
      "Updating newpermindexval to 3.",
      "Updating permcontextindex to 3.",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ContextDelete, TemporaryBelowTheTopIsDeletedInPlace) {
  uint64_t t = push(nullptr);
  void* area = Allocate_Memory(32);
  ASSERT_NE(area, nullptr);
  push("top");
  ASSERT_EQ(Delete_Memory_Context(t), 0);
  EXPECT_EQ(Pop_Memory_Context(), 0);  // skips the cleared entry of t
  EXPECT_EQ(Pop_Memory_Context(), 211);
}

// Old handles of a popped permanent context: with bounds checking only the
// handles it was popped under; without it, any handle with its index.
TEST(ContextHandlesAfterPop, WithoutBoundsCheckingTheIndexDecides) {
  uint64_t a = push("a");
  ASSERT_EQ(Pop_Memory_Context(), 0);
  uint64_t forged = (7ULL << 21) | (index_of(a) << 11) | 9;
  EXPECT_EQ(Free_All_Areas(forged), 0);
  EXPECT_EQ(Free_All_Areas(a), 0);
  EXPECT_EQ(Delete_Memory_Context(forged), 0);
}

TEST(ContextHandlesAfterPop, WithBoundsCheckingOnlyRecordedHandles) {
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t a = push("a");
  void* area = Allocate_Memory(8);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  uint64_t forged = (7ULL << 21) | (index_of(a) << 11) | 9;
  EXPECT_EQ(Free_All_Areas(forged), 210);
  EXPECT_EQ(Delete_Memory_Context(forged), 210);
  // Pushed and popped again: both handles are remembered.
  uint64_t a2 = push("a");
  ASSERT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Free_All_Areas(a2), 0);
  EXPECT_EQ(Free_All_Areas(a), 0);
  errno = 0;
  EXPECT_EQ(Realloc_Memory(area, 64), nullptr);  // freed by Free_All_Areas
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(Delete_Memory_Context(a), 0);
}

TEST(ContextFreeAll, ReleasesEveryAreaButKeepsTheContext) {
  vrx_test::set_env("MEMOPTS", "trace");
  uint64_t a = push("work");
  std::vector<void*> areas;
  for (int i = 0; i < 200; ++i) areas.push_back(Allocate_Memory(static_cast<uint64_t>(8 + i)));
  Set_Memory_Trace_Routine(memory_test::collect);
  ASSERT_EQ(Free_All_Areas(a), 0);
  ASSERT_EQ(collected().size(), 200u);
  // Released in ascending address order.
  std::sort(areas.begin(), areas.end());
  for (size_t i = 0; i < areas.size(); ++i)
    EXPECT_EQ(collected()[i],
              "Free_All_Areas (freeallcontextareas): Released area at " + ptr(areas[i]) + ".");
  // Still current and usable.
  void* more = Allocate_Memory(8);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(Free_All_Areas(kBase), 0);
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Free_All_Areas(kBase), 0);  // the base context with an empty stack
}

TEST(PermanentPush, ExistingAndBlankNamesAreNotPushed) {
  uint64_t h = 77;
  EXPECT_EQ(Set_New_Permanent_Context("", &h), -1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(Set_New_Permanent_Context(nullptr, &h), -1);
  EXPECT_EQ(Set_New_Permanent_Context("model", &h), 0);
  EXPECT_EQ(h, 0x200801u);
  EXPECT_EQ(Set_New_Permanent_Context("MODEL", &h), 1);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(Pop_Memory_Context(), 0);
  EXPECT_EQ(Pop_Memory_Context(), 211);  // only one push happened
}

}  // namespace

namespace {

// Deleting a context of many areas (their order sorted on demand) traces
// every release once, in ascending address order; so does free-all.
TEST(LifecycleOrder, ManyAreasAreReleasedInAscendingOrder) {
  vrx_test::set_env("MEMOPTS", "trace");
  for (const char* op : {"delete", "free all"}) {
    uint64_t h = 0;
    ASSERT_EQ(Set_Memory_Context("many", &h), 0);
    std::vector<std::string> expected;
    std::vector<void*> areas;
    for (int i = 0; i < 1500; ++i) areas.push_back(Allocate_Memory(16 + (i * 7919) % 300));
    for (int i = 0; i < 1500; i += 3) Release_Memory(areas[static_cast<size_t>(i)]);
    std::vector<uintptr_t> live;
    for (int i = 0; i < 1500; ++i)
      if (i % 3 != 0) live.push_back(reinterpret_cast<uintptr_t>(areas[static_cast<size_t>(i)]));
    std::sort(live.begin(), live.end());
    memory_test::collect_trace();
    if (std::string(op) == "delete") {
      ASSERT_EQ(Pop_Memory_Context(), 0);
      ASSERT_EQ(Delete_Memory_Context(h), 0);
    } else {
      ASSERT_EQ(Free_All_Areas(h), 0);
      ASSERT_EQ(Pop_Memory_Context(), 0);
    }
    std::vector<std::string> released;
    for (const std::string& line : collected())
      if (line.find("(freeallcontextareas): Released area at ") != std::string::npos)
        released.push_back(line.substr(line.rfind(' ') + 1));
    ASSERT_EQ(released.size(), live.size()) << op;
    for (size_t i = 0; i < live.size(); ++i)
      ASSERT_EQ(released[i], ptr(reinterpret_cast<void*>(live[i])) + ".") << op << " " << i;
  }
}

}  // namespace
