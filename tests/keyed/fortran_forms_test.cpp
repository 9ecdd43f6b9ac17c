// The keyed layer's upper-case forms: names as two words, lengths in words
// (rounded down), word indexes, and what each form stores on success only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "keyed_test_helpers.h"
#include "test_support.h"

namespace {

using namespace keyed_test;

// Eight characters as two name words (four characters, then four blanks).
void name_words(const char* text, int64_t words[2]) {
  char w[16];
  std::memset(w, ' ', sizeof w);
  // Characters 0 to 3 fill the first word's first half and characters 4 to 7 go to bytes 8 to 11,
  // the second word's first half; "FPOOL" gives the words "FPOO    " and "L       ", the rest
  // staying blank from the memset.
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) w[i < 4 ? i : i + 4] = text[i];
  std::memcpy(words, w, 16);
}

struct FortranForms : ::testing::Test {
  // Both environment variables are cleared and the trace is collected afresh, so no setting left
  // by another test reaches these calls.
  void SetUp() override {
    vrx_test::set_env("MEMOPTS", nullptr);
    vrx_test::set_env("VRX_DEFAULTMEMORY", nullptr);
    capture_trace();
  }
};

TEST_F(FortranForms, ADefaultedPoolKeepsTheHandleUnwritten) {
  int64_t ctx[2];
  name_words("FPOOL", ctx);
  int64_t zero = 0, handle = 77, rc = 0;
  // A null pool of zero words: the test expects code 302 with the handle left at 77, and
  // afterwards a pool of 8192 words listed under the name.
  VRX_INIT_MEMPOOL(nullptr, &zero, ctx, &handle, &rc);
  EXPECT_EQ(rc, 302);
  EXPECT_EQ(handle, 77);
  int64_t words = -1;
  VRX_GET_MEMPOOL_LENGTH(ctx, &zero, &words, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(words, 8192);
  int64_t missing[2];
  name_words("NOSUCH", missing);
  words = -1;
  // A context that does not exist gives 210 and writes zero words.
  VRX_GET_MEMPOOL_LENGTH(missing, &zero, &words, &rc);
  EXPECT_EQ(rc, 210);
  EXPECT_EQ(words, 0);
}

TEST_F(FortranForms, LengthsComeBackInWholeWordsAndIndexesRelativeToTheBase) {
  std::vector<int64_t> pool(1 << 15);
  int64_t ctx[2];
  name_words("FPOOL", ctx);
  int64_t words = static_cast<int64_t>(pool.size()), handle = 0, rc = 0;
  VRX_INIT_MEMPOOL(pool.data(), &words, ctx, &handle, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(handle, 0);

  // 20 bytes through the value form, under the name the words spell
  // ("ODD" and five blanks).
  int64_t h = 0;
  void* area = VRXallocateMemoryFromContext("ODD     ", &h, 20, "FPOOL", &rc);
  ASSERT_NE(area, nullptr);
  int64_t name[2];
  name_words("ODD", name);
  int64_t index = 0, length = -1;
  h = 9;
  // The name words join to the value-form name "ODD     ". The call writes h to 0, and index
  // counts words from pool.data() starting at one, so an area at pool.data() + 5 gives 6.
  VRX_GET_MEMDATA_FRM_CNTXT(name, &h, &length, ctx, pool.data(), &index, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(length, 2) << "20 bytes are two whole words";
  EXPECT_EQ(index, (static_cast<int64_t*>(area) - pool.data()) + 1);
  EXPECT_EQ(h, 0);

  int64_t no_name[2] = {0, 0};
  int64_t key = 11, ten = 10;
  // An all-zero pair of name words selects the integer key, and the length of 10 is given in words
  // here.
  VRX_ALLC_MEMORY_FRM_CNTXT(no_name, &key, &ten, ctx, pool.data(), &index, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_GT(index, 1);
  length = -1;
  VRX_GET_MEMDATA_FRM_CNTXT(no_name, &key, &length, ctx, pool.data(), &index, &rc);
  EXPECT_EQ(length, 10);
  int64_t unused = 0;
  VRX_FREE_MEMORY_FRM_CNTXT(no_name, &key, &unused, ctx, &rc);
  EXPECT_EQ(rc, 0);
  length = -1;
  // After the free, the lookup gives 405 and writes a length of 0.
  VRX_GET_MEMDATA_FRM_CNTXT(no_name, &key, &length, ctx, pool.data(), &index, &rc);
  EXPECT_EQ(rc, 405);
  EXPECT_EQ(length, 0);
  int64_t zero = 0;
  // Key 0 with no name is refused with 407.
  VRX_FREE_MEMORY_FRM_CNTXT(no_name, &zero, &unused, ctx, &rc);
  EXPECT_EQ(rc, 407);

  VRX_PRNT_MEMARS_FRM_CNTXT(ctx, &rc);
  EXPECT_EQ(rc, 0);
  VRX_FREE_MEMPOOL(ctx, &handle, &rc);
  EXPECT_EQ(rc, 0);
}

TEST_F(FortranForms, TheNestedPoolsNameComesBackAsTwoWords) {
  std::vector<int64_t> pool(1 << 15);
  int64_t ctx[2], prefix[2];
  name_words("FPOOL", ctx);
  name_words("NEST", prefix);
  int64_t words = static_cast<int64_t>(pool.size()), handle = 0, rc = 0;
  VRX_INIT_MEMPOOL(pool.data(), &words, ctx, &handle, &rc);
  // Both output words and the handle start at 5, so the test can see which bytes the call writes.
  int64_t nested_words = 9000, nested[2] = {5, 5}, nested_handle = 5;
  VRX_INIT_NESTED_MEMPOOL(&nested_words, ctx, prefix, nested, &nested_handle, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(nested_handle, 0);
  char first[8], second[8];
  std::memcpy(first, &nested[0], 8);
  std::memcpy(second, &nested[1], 8);
  EXPECT_EQ(std::string(first, 3), "NES") << "generated from the prefix";
  // The words were cleared first and only their first four bytes written.
  EXPECT_EQ(std::string(first + 4, 4), std::string(4, '\0'));
  EXPECT_EQ(std::string(second + 4, 4), std::string(4, '\0'));
  // The first four bytes of each output word, joined, name an existing context.
  EXPECT_EQ(Context_Exists((std::string(first, 4) + std::string(second, 4)).c_str()), 1);

  int64_t missing[2];
  name_words("NOSUCH", missing);
  nested[0] = nested[1] = 5;
  nested_handle = 5;
  // When the parent context is not found, the call gives 411 and zeroes both name words and the
  // handle.
  VRX_INIT_NESTED_MEMPOOL(&nested_words, missing, prefix, nested, &nested_handle, &rc);
  EXPECT_EQ(rc, 411);
  EXPECT_EQ(nested[0], 0);
  EXPECT_EQ(nested[1], 0);
  EXPECT_EQ(nested_handle, 0);
}

}  // namespace
