// Diagnostics through the shared library: Check_Memory's finding and owner,
// the area listing of Print_Context_Areas line by line, and the stack trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_helpers.h"
#include "test_support.h"
#include "vrx_memory.h"

namespace {

using memory_test::format;
using memory_test::collect_trace;

using memory_test::collected;
using memory_test::ptr;

// The handle Check_Memory reports for the base context. The stack trace prints it as
// FFFFFFFFFFFFFFFF.
constexpr uint64_t kBaseHandle = ~0ULL;

// Without MEMOPTS set to bounds, Check_Memory returns 0 and resets every output: a null area, a
// zero offset, eight blanks and handle 0, replacing the values filled in beforehand.
TEST(CheckMemory, WithoutBoundsCheckingReportsNothing) {
  void* a = Allocate_Memory(8);
  void* area = a;
  int64_t offset = 7;
  char name[9] = "xxxxxxxx";
  uint64_t handle = 9;
  EXPECT_EQ(Check_Memory(&area, &offset, name, &handle), 0);
  EXPECT_EQ(area, nullptr);
  EXPECT_EQ(offset, 0);
  EXPECT_STREQ(name, "        ");
  EXPECT_EQ(handle, 0u);
}

// Which word of an area is overwritten, and what Check_Memory reports.
struct Damage {
  const char* what;
  // Header word -1 is the front guard and -3 is the length word. For a 10-byte area, word 2 is the
  // back guard.
  int word;           // relative to the caller's first word; the header is -4..-1
  // In each case this is the word times 8: 2 gives 16, -1 gives -8 and -3 gives -24.
  int64_t offset;     // expected failure offset in bytes from the area
};

TEST(CheckMemory, FindsTheDamagedWordAndTheCurrentOwner) {
  vrx_test::set_env("MEMOPTS", "bounds");
  const Damage cases[] = {
      {"back guard", 2, 16},    // a 10-byte area has two words
      {"front guard", -1, -8},
      {"length word", -3, -24},
  };
  uint64_t h = 0;
  // The area is made while OWNER is current, so every finding names that context and its handle.
  ASSERT_EQ(Set_Memory_Context("owner", &h), 0);
  auto* a = static_cast<uint64_t*>(Allocate_Memory(10));
  ASSERT_NE(a, nullptr);
  void* area = nullptr;
  int64_t offset = 0;
  char name[9];
  uint64_t handle = 0;
  // A clean pass comes first, so each -1 below comes from the one word that case has zeroed.
  ASSERT_EQ(Check_Memory(&area, &offset, name, &handle), 0);
  for (const auto& c : cases) {
    // The word is restored after each case, and the final check confirms the area is clean again.
    uint64_t saved = a[c.word];
    a[c.word] = 0;
    EXPECT_EQ(Check_Memory(&area, &offset, name, &handle), -1) << c.what;
    EXPECT_EQ(area, a) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
    // The context name comes back upper-cased and blank-padded to eight characters.
    EXPECT_STREQ(name, "OWNER   ") << c.what;
    EXPECT_EQ(handle, h) << c.what;
    a[c.word] = saved;
  }
  EXPECT_EQ(Check_Memory(&area, &offset, name, &handle), 0);
}

// Each area belongs to a different context: the base one, one stacked below the current context,
// and one popped before TOP was pushed. The popped context is still found and reports the handle
// it was given.
TEST(CheckMemory, OwnerByTheStackAndTheHandleList) {
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t h_base_area = 0, h1 = 0, h2 = 0, h3 = 0;
  auto* in_base = static_cast<uint64_t*>(Allocate_Memory(8));
  ASSERT_EQ(Set_Memory_Context("stacked", &h1), 0);
  auto* in_stacked = static_cast<uint64_t*>(Allocate_Memory(8));
  ASSERT_EQ(Set_Memory_Context("popped", &h2), 0);
  auto* in_popped = static_cast<uint64_t*>(Allocate_Memory(8));
  ASSERT_EQ(Pop_Memory_Context(), 0);
  ASSERT_EQ(Set_Memory_Context("top", &h3), 0);
  (void)h_base_area;

  struct Case {
    const char* what;
    uint64_t* area;
    const char* name;
    uint64_t handle;
  } cases[] = {
      {"base context", in_base, " *BASE* ", kBaseHandle},
      {"stacked below the current one", in_stacked, "STACKED ", h1},
      {"popped: first recorded handle", in_popped, "POPPED  ", h2},
  };
  for (const auto& c : cases) {
    c.area[1] = 0;  // back guard of a one-word area
    void* area = nullptr;
    int64_t offset = 0;
    char name[9];
    uint64_t handle = 0;
    EXPECT_EQ(Check_Memory(&area, &offset, name, &handle), -1) << c.what;
    EXPECT_EQ(area, c.area) << c.what;
    // Offset 8 is the first byte past the area's single data word.
    EXPECT_EQ(offset, 8) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
    EXPECT_EQ(handle, c.handle) << c.what;
    // Puts a value back in the back guard before the next case damages another area.
    c.area[1] = 0x4321DEAD;
  }
}

// With a damaged area present, the next Allocate_Memory refuses: it returns null, sets errno to 14
// and sends a report to the trace routine.
TEST(CheckMemory, AllocationRefusedWithReportEndingInTheStackTrace) {
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("holder", &h), 0);
  collect_trace();
  auto* a = static_cast<uint64_t*>(Allocate_Memory(16));
  a[2] = 1;
  errno = 0;
  EXPECT_EQ(Allocate_Memory(8), nullptr);
  EXPECT_EQ(errno, 14);
  const auto& lines = collected();
  ASSERT_GE(lines.size(), 3u);
  // Word 2 of a two-word (16-byte) area is its back guard, so the failure address is a + 2 words.
  EXPECT_EQ(lines[0], "Corrupted memory found.  Area address = " + ptr(a) +
                          ", failure at " + ptr(a + 2));
  EXPECT_EQ(lines[1], "The associated context name is \"HOLDER  \", the context handle is "
                      "0000000000200801.");
  // The report ends with a full stack trace, and this is the trace's closing line.
  EXPECT_EQ(lines.back(), "The context stack trace has been printed.");
}

// A popped context's areas can still be listed through its handle.
TEST(PrintContextAreas, ListsAreasInAddressOrder) {
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("list", &h), 0);
  void* a = Allocate_Memory(8);
  void* b = Allocate_Memory(8);
  // The pair is sorted so that the expectation matches the listing's ascending address order.
  if (b < a) std::swap(a, b);
  uint64_t empty = 0;
  ASSERT_EQ(Set_Memory_Context("empty", &empty), 0);
  // C belongs to EMPTY, so LIST keeps its count of 2. Releasing C later leaves EMPTY with none.
  void* c = Allocate_Memory(24);
  ASSERT_EQ(Pop_Memory_Context(), 0);
  ASSERT_EQ(Pop_Memory_Context(), 0);

  collect_trace();
  EXPECT_EQ(Print_Context_Areas(h), 0);
  std::vector<std::string> expected = {
      "The context with name \"LIST    \" has 2 associated memory areas.",
      " Area 1 address = " + ptr(a) + ".",
      " Area 2 address = " + ptr(b) + ".",
  };
  EXPECT_EQ(collected(), expected);

  collected().clear();
  Release_Memory(c);
  EXPECT_EQ(Print_Context_Areas(empty), 0);
  // With no areas, no address lines follow and the plural form is still used.
  expected = {"The context with name \"EMPTY   \" has 0 associated memory areas."};
  EXPECT_EQ(collected(), expected);
}

// An unknown handle returns -1 and prints nothing. Handle 0 prints every context: here the base
// one and the unnamed one.
TEST(PrintContextAreas, EveryContextForHandleZeroAndNothingForAnUnknownHandle) {
  uint64_t h = 0;
  void* in_base = Allocate_Memory(8);
  // An empty name is listed as *TEMP*.
  ASSERT_EQ(Set_Memory_Context("", &h), 0);
  collect_trace();
  EXPECT_EQ(Print_Context_Areas(0x7FFFF), -1);
  EXPECT_TRUE(collected().empty());
  EXPECT_EQ(Print_Context_Areas(0), 0);
  std::vector<std::string> expected = {
      "The context with name \" *BASE* \" has 1 associated memory area.",
      " Area 1 address = " + ptr(in_base) + ".",
      "The context with name \" *TEMP* \" has 0 associated memory areas.",
  };
  EXPECT_EQ(collected(), expected);
}

// Asking for 8 * words - 3 bytes rounds up to exactly that many words, e.g. 37 bytes gives 5. Up
// to three words are all shown; with five, the line shows words 1, 2, 4 and 5 and leaves out word
// 3.
TEST(PrintContextAreas, BoundsCheckedAreasShowLengthAndDataWords) {
  vrx_test::set_env("MEMOPTS", "bounds");
  struct Case {
    int words;
    const char* data_line;  // with word k holding k * 0x11
  } cases[] = {
      {1, " Area word 1 = 11 hex."},
      {2, " Area word 1 = 11 hex, word 2 = 22 hex."},
      {3, " Area word 1 = 11 hex, word 2 = 22 hex, word 3 = 33 hex."},
      {5, " Area word 1 = 11 hex, word 2 = 22 hex, word 4 = 44 hex, word 5 = 55 hex."},
  };
  for (const auto& c : cases) {
    uint64_t h = 0;
    ASSERT_EQ(Set_Memory_Context("", &h), 0);
    auto* a = static_cast<uint64_t*>(Allocate_Memory(8 * c.words - 3));
    for (int k = 0; k < c.words; ++k) a[k] = 0x11u * (k + 1);
    collect_trace();
    EXPECT_EQ(Print_Context_Areas(h), 0);
    std::vector<std::string> expected = {
        "The context with name \" *TEMP* \" has 1 associated memory area.",
        format(" Area 1 address = %s, area length = %d words.", ptr(a).c_str(), c.words),
        c.data_line,
    };
    EXPECT_EQ(collected(), expected) << c.words;
    ASSERT_EQ(Pop_Memory_Context(), 0);
  }
}

TEST(PrintContextAreas, IndexesLengthsAndDataWordsTogether) {
  vrx_test::set_env("MEMOPTS", "bounds");
  alignas(16) static int64_t base[2];
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("both", &h), 0);
  int64_t idx = 0, words = 4, status = 0;
  // FMALLC allocates four words and returns their index relative to base. FIDX2PTR below turns
  // that index into the address the test writes through.
  FMALLC(base, &idx, &words, &status);
  ASSERT_EQ(status, 0);
  int64_t address = 0;
  FIDX2PTR(base, &idx, &address);
  auto* a = reinterpret_cast<uint64_t*>(address);
  for (int k = 0; k < 4; ++k) a[k] = 0xA0u + k;
  collect_trace();
  int64_t hv = static_cast<int64_t>(h);
  // FMALST takes the handle as a signed word, hence the conversion. Given a base, it adds the
  // origin line and each area's index in decimal and in hex.
  FMALST(base, &hv, &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> expected = {
      "The context with name \"BOTH    \" has 1 associated memory area.",
      " FORTRAN index values for the memory areas are relative to address " + ptr(base) + ".",
      format(" Area 1 address = %s, FORTRAN index = %lld %#llX, area length = 4 words.",
             ptr(a).c_str(), static_cast<long long>(idx), static_cast<unsigned long long>(idx)),
      " Area word 1 = A0 hex, word 2 = A1 hex, word 3 = A2 hex, word 4 = A3 hex.",
  };
  EXPECT_EQ(collected(), expected);
  // The value form clears the base: no indexes.
  collected().clear();
  EXPECT_EQ(Print_Context_Areas(h), 0);
  // The three lines are the heading, the area line without an index, and the data line.
  ASSERT_EQ(collected().size(), 3u);
  EXPECT_EQ(collected()[1], " Area 1 address = " + ptr(a) + ", area length = 4 words.");
}

// The current context is printed first, then the stack from the latest push down: DEEP, which was
// current when the single area was allocated, and then the base.
TEST(PrintStackTrace, CurrentContextAndEveryEntry) {
  uint64_t h1 = 0, h2 = 0;
  ASSERT_EQ(Set_Memory_Context("deep", &h1), 0);
  Allocate_Memory(8);
  ASSERT_EQ(Set_Memory_Context("", &h2), 0);
  collect_trace();
  Print_Stack_Trace();
  std::vector<std::string> expected = {
      "The current context name is \" *TEMP* \".",
      format("   The context handle is %016llX.", static_cast<unsigned long long>(h2)),
      "   There is no memory pool connected to this context.",
      "   There are 0 associated memory areas.",
      "There are 2 entries in the context stack.",
      "Context stack entry 1 context name is \"DEEP    \".",
      format("   The context handle is %016llX.", static_cast<unsigned long long>(h1)),
      "   There is no memory pool connected to this context.",
      "   There is 1 associated memory area.",
      "Context stack entry 2 context name is \" *BASE* \".",
      "   The context handle is FFFFFFFFFFFFFFFF.",
      "   There is no memory pool connected to this context.",
      "   There are 0 associated memory areas.",
      "The context stack trace has been printed.",
  };
  EXPECT_EQ(collected(), expected);
}

// POOLED (with a pool and one area), A, B and A again are pushed; deleting
// A pops once (B current) and clears the entry that still holds A.
TEST(PrintStackTrace, PoolLineAndClearedEntry) {
  alignas(1024) static char pool[65536];
  uint64_t hp = 0, ha = 0, hb = 0, ha2 = 0;
  // The trace later prints this pool's start, its end one past the last byte, and the flags value
  // 3 passed here.
  ASSERT_EQ(Set_Memory_Context_Pool("pooled", &hp, pool, sizeof pool, 3), 0);
  ASSERT_NE(Allocate_Memory(8), nullptr);
  ASSERT_EQ(Set_Memory_Context("a", &ha), 0);
  ASSERT_EQ(Set_Memory_Context("b", &hb), 0);
  ASSERT_EQ(Set_Memory_Context("a", &ha2), 0);
  // Deleting the current context leaves three stack entries, with the topmost cleared and printed
  // as empty.
  ASSERT_EQ(Delete_Memory_Context(ha2), 0);
  collect_trace();
  Print_Stack_Trace();
  std::vector<std::string> expected = {
      "The current context name is \"B       \".",
      format("   The context handle is %016llX.", static_cast<unsigned long long>(hb)),
      "   There is no memory pool connected to this context.",
      "   There are 0 associated memory areas.",
      "There are 3 entries in the context stack.",
      "Context stack entry 1 is empty.",
      "Context stack entry 2 context name is \"POOLED  \".",
      format("   The context handle is %016llX.", static_cast<unsigned long long>(hp)),
      "   This context has a memory pool connected, " + ptr(pool) + " to " +
          ptr(pool + sizeof pool) + ", flags = 3.",
      "   There is 1 associated memory area.",
      "Context stack entry 3 context name is \" *BASE* \".",
      "   The context handle is FFFFFFFFFFFFFFFF.",
      "   There is no memory pool connected to this context.",
      "   There are 0 associated memory areas.",
      "The context stack trace has been printed.",
  };
  EXPECT_EQ(collected(), expected);
}

// With bounds checking, each handle line also carries the context's data area address. Only the
// fixed start of the line is compared, using rfind at position 0 as a prefix test.
TEST(PrintStackTrace, OneEntryAndTheDataAreaAddressWithBoundsChecking) {
  vrx_test::set_env("MEMOPTS", "bounds");
  uint64_t h = 0;
  ASSERT_EQ(Set_Memory_Context("single", &h), 0);
  collect_trace();
  Print_Stack_Trace();
  const auto& lines = collected();
  // Ten lines: four for the current context, the entry count, four for the base entry, and the
  // closing line.
  ASSERT_EQ(lines.size(), 10u);
  const std::string handle_line =
      format("   The context handle is %016llX, context data area address is ",
             static_cast<unsigned long long>(h));
  EXPECT_EQ(lines[1].rfind(handle_line, 0), 0u) << lines[1];
  EXPECT_EQ(lines[1].back(), '.');
  EXPECT_EQ(lines[4], "There is 1 entry in the context stack.");
  EXPECT_EQ(lines[5], "Context stack entry 1 context name is \" *BASE* \".");
  EXPECT_EQ(lines[6].rfind("   The context handle is FFFFFFFFFFFFFFFF, context data area address is ",
                           0),
            0u)
      << lines[6];
  // The two records must show different data area addresses.
  EXPECT_NE(lines[1].substr(handle_line.size()), lines[6].substr(handle_line.size()))
      << "each record shows its own address";
}

// With no entries, only the four current-context lines, the count line and a closing note are
// printed.
TEST(PrintStackTrace, EmptyStack) {
  collect_trace();
  Print_Stack_Trace();
  ASSERT_EQ(collected().size(), 6u);
  EXPECT_EQ(collected()[4], "There are 0 entries in the context stack.");
  EXPECT_EQ(collected()[5], "There is no context stack to print.");
}

}  // namespace
