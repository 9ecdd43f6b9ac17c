// Word-index conversions as a Fortran caller sees them: addresses to
// indexes and back, and index ranges re-expressed against another base.
#include <gtest/gtest.h>

#include <cstdint>

#include "vrx_memory.h"

namespace {

alignas(16) int64_t words[64];
// A base in the middle of the array so that indexes below 1 stay inside it.
char* const base = reinterpret_cast<char*>(&words[32]);

// The expected indexes equal the byte offset divided by 8, truncated toward zero, plus one: -12
// gives -1 + 1 = 0, -4 gives 0 + 1 = 1, and 128 gives 16 + 1 = 17.
TEST(WordIndex, GetMemIndexOfAddressesAroundTheBase) {
  struct Case {
    long offset;  // bytes from the base
    int64_t index;
  } cases[] = {
      {0, 1}, {8, 2}, {-8, 0}, {7, 1}, {4, 1}, {-4, 1}, {-12, 0}, {-16, -1}, {128, 17},
  };
  for (const auto& c : cases) {
    // Prefilled with 999 so that a call which left the index unset would fail the check.
    int64_t index = 999;
    EXPECT_EQ(Get_Mem_Index(base + c.offset, base, &index), 0) << c.offset;
    EXPECT_EQ(index, c.index) << "offset " << c.offset;
  }
}

TEST(WordIndex, GetMemIndexOfNullIsZeroWithResultMinusOne) {
  int64_t index = 999;
  // A null address is not measured against the base: the call returns -1 and still stores index 0.
  EXPECT_EQ(Get_Mem_Index(nullptr, base, &index), -1);
  EXPECT_EQ(index, 0);
}

TEST(WordIndex, IndexToAddressAndBack) {
  for (int64_t i : {1, 0, 2, 5, -3, 17}) {
    int64_t index = i;
    int64_t address = 0;
    // Index 1 is the word at the base itself, so index -3 lands (-3 - 1) * 8 = 32 bytes below it.
    EXPECT_EQ(FIDX2PTR(base, &index, &address), i);
    EXPECT_EQ(address, reinterpret_cast<intptr_t>(base) + (i - 1) * 8) << i;
    int64_t back = 999;
    EXPECT_EQ(FPTR2IDX(&address, base, &back), i);
    EXPECT_EQ(back, i);
  }
}

TEST(WordIndex, NullAddressHasIndexZero) {
  int64_t address = 0;
  int64_t index = 999;
  // FPTR2IDX returns the index it stores, so a zero address gives 0 both as the result and in the
  // output.
  EXPECT_EQ(FPTR2IDX(&address, base, &index), 0);
  EXPECT_EQ(index, 0);
}

// With the new base two words lower, index 5 (byte 32 from the old base) is byte 48 from the new
// one, which is index 7. Mode 0 truncates a split word, so -4 with index 1 gives index 1 and keeps
// count 3. Modes 1 and 2 round the start up and drop the split word, so the same range gives index
// 2 and count 2.
TEST(WordIndex, RangeReexpressedAgainstAnotherBase) {
  struct Case {
    const char* what;
    long new_base_offset;  // bytes from the old base
    int64_t kind, index, count, mode;
    int64_t new_index, new_count, status;
  } cases[] = {
      {"mode 0, new base two words lower", -16, 0, 5, 10, 0, 7, 10, 0},
      {"mode 0, new base two words higher", 16, 1, 5, 10, 0, 3, 10, 0},
      {"mode 0 truncates a split word", -4, 2, 1, 3, 0, 1, 3, 0},
      {"mode 1 rounds up and drops the split word", -4, 0, 1, 3, 1, 2, 2, 0},
      {"mode 2 behaves as mode 1", -12, 0, 3, 4, 2, 5, 3, 0},
      {"mode 1 on the grid keeps the count", -16, 0, 5, 10, 1, 7, 10, 0},
      {"mode 1, element below the new base truncates", 12, 0, 1, 4, 1, 0, 3, 0},
      {"count 0 gives count 0", -16, 0, 5, 0, 1, 7, 0, 0},
      {"negative count gives count 0", -16, 0, 5, -2, 0, 7, 0, 0},
      {"kind 3 is refused", -16, 3, 5, 10, 0, 0, 0, 1},
      {"negative kind is refused", -16, -1, 5, 10, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Kinds 0 to 2 are accepted. A refused kind gives status 1 and zeros in both outputs,
    // overwriting these prefills.
    int64_t new_index = 111, new_count = 222, status = 333;
    CHMIDX(base, &c.kind, &c.index, &c.count, base + c.new_base_offset, &c.mode, &new_index,
           &new_count, &status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(new_index, c.new_index) << c.what;
    EXPECT_EQ(new_count, c.new_count) << c.what;
  }
}

TEST(WordIndex, RangeWithUnknownModeSetsOnlyTheStatus) {
  for (int64_t mode : {3, 7, -1}) {
    int64_t kind = 0, index = 5, count = 10;
    int64_t new_index = 111, new_count = 222, status = 333;
    CHMIDX(base, &kind, &index, &count, base, &mode, &new_index, &new_count, &status);
    // An unknown mode reports status 2 and leaves both outputs at their prefilled values.
    EXPECT_EQ(status, 2) << mode;
    EXPECT_EQ(new_index, 111) << mode;
    EXPECT_EQ(new_count, 222) << mode;
  }
}

}  // namespace
