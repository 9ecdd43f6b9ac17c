// Where the memory layer's trace and diagnostic lines go: standard error by
// default, a caller's stream or routine, or the (empty) Fortran-unit hook.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::collected;
using memory_test::ptr;

// With MEMOPTS set to trace and no destination chosen, one allocation writes exactly one line to
// standard error. The address in that line is formatted by ptr, so the check does not depend on
// where the area landed.
TEST(TraceDestination, StandardErrorWhenNoneWasSet) {
  vrx_test::set_env("MEMOPTS", "trace");
  // Capture begins before the allocation, so the line written during Allocate_Memory lands in err.
  vrx_test::CaptureStderr err;
  void* a = Allocate_Memory(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(err.text(), "Allocate_Memory: arealeng = 16 bytes, area at " + ptr(a) + ".\n");
  Release_Memory(a);
}

TEST(TraceDestination, CallerStreamGetsTheLinesInstead) {
  vrx_test::set_env("MEMOPTS", "trace");
  // tmpfile gives an anonymous read/write stream. It is registered before capture begins, so
  // on_stderr can show that standard error got nothing.
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  Set_Memory_Trace_File(f);
  vrx_test::CaptureStderr err;
  void* a = Allocate_Memory(40);
  std::string on_stderr = err.text();
  // The stream was left positioned after the written line, so it is rewound first. Without this,
  // fread would start at the end and read nothing.
  std::rewind(f);
  char buf[256] = {};
  // One byte is held back so buf stays NUL-terminated, but the comparison uses n, so only the
  // bytes actually read count.
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "Allocate_Memory: arealeng = 40 bytes, area at " + ptr(a) + ".\n");
  // Together with the file check, this shows that the caller stream replaces standard error rather
  // than duplicating to it.
  EXPECT_EQ(on_stderr, "");
}

// With trace and debug both on, neither a null stream nor FSMTUN with either unit value puts
// anything on standard error, yet every allocation still succeeds.
TEST(TraceDestination, NullStreamAndFortranUnitWriteNothing) {
  vrx_test::set_env("MEMOPTS", "trace,debug");
  vrx_test::CaptureStderr err;
  Set_Memory_Trace_File(nullptr);
  EXPECT_NE(Allocate_Memory(8), nullptr);
  // FSMTUN takes the unit through a pointer, so it needs an addressable 64-bit variable that is
  // then reused for the second value.
  int64_t unit = 6;
  FSMTUN(&unit);
  EXPECT_NE(Allocate_Memory(8), nullptr);
  unit = -1;
  FSMTUN(&unit);
  EXPECT_NE(Allocate_Memory(8), nullptr);
  EXPECT_EQ(err.text(), "");
}

// Under debug, the initialization summary comes first, then the lines for building the context
// handle and for registering its routines. At least six lines must arrive before the indexed
// checks.
TEST(TraceDestination, RoutineGetsEveryDebugLineOfAPush) {
  vrx_test::set_env("MEMOPTS", "debug");
  Set_Memory_Trace_Routine(memory_test::collect);
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("abc", &h), 0);
  // collected returns a reference to the list that memory_test::collect appends to, so lines sees
  // every delivered line.
  const auto& lines = collected();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            "After initialization, bounds_check = 0, debug_print = 1, trace_alloc = 0, "
            "sizeof(PTR_INT_TYPE) = 8");
  EXPECT_EQ(lines[1],
            "In setcontext, constructing context handle, contextcallscount = 1, i = 1, "
            "stackcount = 1.");
  EXPECT_EQ(lines[2], "  Resulting handle value = 2099201, 200801.");
  EXPECT_EQ(lines[3], "  context->header.id.tname = 2020202020434241.");
  // rfind at position 0 tests for a prefix. The pointer in the middle of the line varies from run
  // to run, so only the start and the last 12 characters (", flags = 0.") are fixed.
  EXPECT_EQ(lines[4].rfind("Entering setallocfreertns, currcontext = ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[4].substr(lines[4].size() - 12), ", flags = 0.");
  EXPECT_EQ(lines[5].rfind("Leaving setallocfreertns, alloc_free_rtns_count = 1, alloc_rtns[0] = ",
                           0),
            0u)
      << lines[5];
}

TEST(TraceDestination, AreaOperationLinesAtTraceLevelTwo) {
  vrx_test::set_env("MEMOPTS", "trace2");
  Set_Memory_Trace_Routine(memory_test::collect);
  void* p = Allocate_Memory(24);
  // The request of 3 and 8 is traced as arealeng = 24, the product of the two.
  void* q = Alloc_Init_Memory(3, 8);
  // Both Realloc lines name p as the original area, and the second also names r as the new one.
  // Only r is released afterwards.
  void* r = Realloc_Memory(p, 4000);
  ASSERT_NE(r, nullptr);
  Release_Memory(r);
  uint64_t h = 0;
  // s is allocated after the push, so the pop releases it and traces it under Pop_Memory_Context's
  // name. q, allocated before the push, is not touched by the pop.
  ASSERT_EQ(Set_Memory_Context(nullptr, &h), 0);
  void* s = Allocate_Memory(1);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  std::vector<std::string> expected = {
      "Allocate_Memory: arealeng = 24 bytes, area at " + ptr(p) + ".",
      "Alloc_Init_Memory: arealeng = 24 bytes, area at " + ptr(q) + ".",
      "Realloc_Memory: New length is 4000, original area at " + ptr(p) + ".",
      "Realloc_Memory: leng = 4000 bytes, origarea at " + ptr(p) + ", newarea at " + ptr(r) + ".",
      "Release_Memory: Releasing area at " + ptr(r) + ".",
      "Release_Memory: Released area at " + ptr(r) + ".",
      "Allocate_Memory: arealeng = 1 bytes, area at " + ptr(s) + ".",
      "Pop_Memory_Context: Releasing area at " + ptr(s) + ".",
      "Pop_Memory_Context (freeallcontextareas): Released area at " + ptr(s) + ".",
  };
  EXPECT_EQ(collected(), expected);
}

// At level one only the final Released line of a release appears. Releasing nullptr is still
// traced, with ptr(nullptr) as the address.
TEST(TraceDestination, TraceLevelOneSkipsTheInnerSteps) {
  vrx_test::set_env("MEMOPTS", "trace");
  Set_Memory_Trace_Routine(memory_test::collect);
  void* p = Allocate_Memory(8);
  Release_Memory(p);
  Release_Memory(nullptr);
  std::vector<std::string> expected = {
      "Allocate_Memory: arealeng = 8 bytes, area at " + ptr(p) + ".",
      "Release_Memory: Released area at " + ptr(p) + ".",
      "Release_Memory: Released area at " + ptr(nullptr) + ".",
  };
  EXPECT_EQ(collected(), expected);
}

// Requests refused before any area is made leave no trace line: zero bytes, an oversized request,
// and a reallocation of null to zero or to the largest 64-bit length.
TEST(TraceDestination, EarlyRefusalsAreNotTraced) {
  vrx_test::set_env("MEMOPTS", "trace");
  Set_Memory_Trace_Routine(memory_test::collect);
  EXPECT_EQ(Allocate_Memory(0), nullptr);
  EXPECT_EQ(Allocate_Memory(0xFFFFFFFFFC1ULL), nullptr);
  EXPECT_EQ(Realloc_Memory(nullptr, 0), nullptr);
  EXPECT_EQ(Realloc_Memory(nullptr, ~0ULL), nullptr);
  EXPECT_TRUE(collected().empty());
}

}  // namespace

namespace {

// The lookup of an older activation by handle, with bounds checking and
// debug lines on: the locate line, then the two lines of the stack-entry
// check. Pointers other than the handle are checked by form only.
TEST(TraceDestination, HandleLookupDebugLines) {
  vrx_test::set_env("MEMOPTS", "bounds,debug");
  Set_Memory_Trace_Routine(memory_test::collect);
  uint64_t a = 0, b = 0;
  ASSERT_EQ(Set_Memory_Context("a", &a), 0);
  ASSERT_EQ(Set_Memory_Context("b", &b), 0);
  // The push lines are dropped so that the filter below sees only what Free_All_Areas prints.
  collected().clear();
  // Freeing by a's handle must locate a's activation underneath b, which is what prints the locate
  // and check lines.
  ASSERT_EQ(Free_All_Areas(a), 0);
  std::vector<std::string> lines;
  for (const std::string& line : collected())
    if (line.rfind("Locating", 0) == 0 || line.rfind("Checking", 0) == 0 ||
        line.rfind("  magic", 0) == 0)
      lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Locating context for handle " + ptr(reinterpret_cast<void*>(a)) +
                          ", stackindex = 1, contextindex = 1, stackcount = 2, "
                          "permcontextindex = 3.");
  // without_pointers turns each address into P, so this line is checked by form only.
  EXPECT_EQ(memory_test::without_pointers(lines[1]),
            "Checking testcontext = P from stackindex 1, basecontext is at P.");
  // "  magic = <decimal> (<hex with 0x>), index = 1." with equal numbers.
  long long dec = 0;
  unsigned long long hex = 0;
  char tail[32] = {};
  ASSERT_EQ(std::sscanf(lines[2].c_str(), "  magic = %lld (%llx), index = %31s", &dec, &hex, tail),
            3)
      << lines[2];
  EXPECT_NE(dec, 0);
  // The decimal is cut to 32 unsigned bits before comparing, so a negative value still matches its
  // hex form; for example, -1 becomes 0xffffffff.
  EXPECT_EQ(static_cast<unsigned long long>(static_cast<unsigned>(dec)), hex);
  EXPECT_STREQ(tail, "1.");
  // %llx also accepts hex without a 0x prefix, so the prefix is checked separately.
  EXPECT_NE(lines[2].find("(0x"), std::string::npos) << lines[2];
}

}  // namespace

namespace {

// The debug line of each area layout (MEMOPTS is read once per process, so
// each case is its own test).
struct AllocLineCase {
  const char* name;
  const char* memopts;
  uint64_t bytes;
  const char* line;
};

// gtest uses PrintTo to show a failing parameter; only the options and the byte count are printed.
void PrintTo(const AllocLineCase& c, std::ostream* os) { *os << c.memopts << ", " << c.bytes; }

class AllocDebugLine : public ::testing::TestWithParam<AllocLineCase> {};

// Exactly one line starting with "In allocmemory" must appear for the single allocation. It names
// the layout taken and the bytes asked for.
TEST_P(AllocDebugLine, NamesTheBytesAndTheBlockAskedFor) {
  const AllocLineCase& c = GetParam();
  vrx_test::set_env("MEMOPTS", c.memopts);
  Set_Memory_Trace_Routine(memory_test::collect);
  void* a = Allocate_Memory(c.bytes);
  ASSERT_NE(a, nullptr);
  std::vector<std::string> lines;
  for (const std::string& line : collected())
    if (line.rfind("In allocmemory", 0) == 0) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>{c.line});
}

// Bounds20 and Bounds1 show that under bounds checking areabytes changes with the request; the
// lambda turns each case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Layouts, AllocDebugLine,
    ::testing::Values(
        AllocLineCase{"Plain20", "debug", 20,
                      "In allocmemory_nobounds, bytes = 20, areabytes = 28."},
        AllocLineCase{"Bounds20", "debug,bounds", 20,
                      "In allocmemory_bounds, bytes = 20, areabytes = 64."},
        AllocLineCase{"Bounds1", "debug,bounds", 1,
                      "In allocmemory_bounds, bytes = 1, areabytes = 48."}),
    [](const ::testing::TestParamInfo<AllocLineCase>& info) { return std::string(info.param.name); });

}  // namespace
