// Diagnostics on states a caller cannot reach through the exports: a stack
// count that runs past the stack blocks, and pool relations of ranges that
// the connect rules would refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "memory_test_helpers.h"

namespace {

using namespace vrx::memory;
using memory_test::collected;

TEST(StackTracePrint, UnreachableTopBlockIsALogicError) {
  initcontexts();
  ASSERT_EQ(memory_state.stack.link.next, nullptr);
  const int64_t saved = memory_state.stackcount;
  memory_state.stackcount = kFirstStackEntries + 1;  // entry 16 needs a block that is not there
  Set_Memory_Trace_Routine(memory_test::collect);
  Print_Stack_Trace();
  memory_state.stackcount = saved;
  ASSERT_EQ(collected().size(), 6u);
  EXPECT_EQ(collected()[4], "There are 17 entries in the context stack.");
  EXPECT_EQ(collected()[5], "A STACK_CHAIN_LOGIC_ERROR was encountered.  No stack trace printed.");
}

// Every relation of two pools by their starts and lengths, laid directly
// into two context records (the relation reads nothing else).
TEST(PoolRelation, EveryRelationByStartAndLength) {
  alignas(16) static char arena[4096];
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("first", &h), 0);
  ContextRecord* first = memory_state.current;
  ASSERT_EQ(Set_Memory_Context("second", &h), 0);
  ContextRecord* second = memory_state.current;
  struct Case {
    const char* what;
    int s1, l1, s2, l2;  // offsets and lengths in the arena
    int result;
  } cases[] = {
      {"second inside", 1000, 1000, 1200, 100, 0},
      {"second ends with the first", 1000, 1000, 1500, 500, 0},
      {"second below, ends before", 1000, 1000, 100, 800, 4},
      {"second below, ends at the start", 1000, 1000, 200, 800, 4},
      {"second encloses", 1000, 1000, 900, 1200, 5},
      {"second below, ends inside", 1000, 1000, 900, 500, 222},
      {"second below, ends with the first", 1000, 1000, 900, 1100, 222},
      {"second above the end", 1000, 1000, 2100, 100, 4},
      {"second starts at the end", 1000, 1000, 2000, 100, 222},
      {"second straddles the end", 1000, 1000, 1900, 200, 222},
  };
  for (const auto& c : cases) {
    first->pool_start = arena + c.s1;
    first->pool_end = arena + c.s1 + c.l1;
    second->pool_start = arena + c.s2;
    second->pool_end = arena + c.s2 + c.l2;
    EXPECT_EQ(Is_Memory_Pool_Nested(arena + c.s1, arena + c.s2), c.result) << c.what;
  }
  first->pool_start = first->pool_end = nullptr;
  second->pool_start = second->pool_end = nullptr;
}

}  // namespace
