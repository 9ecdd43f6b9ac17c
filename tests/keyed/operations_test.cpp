// Keyed areas as callers use them: allocation under a name or a handle,
// lookups, release by key or address, the refusals and their codes, and the
// listing of a context's keyed areas line by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "keyed_test_helpers.h"
#include "test_support.h"

namespace {

using namespace keyed_test;

constexpr size_t kPoolBytes = 1 << 20;

struct Keyed : ::testing::Test {
  void SetUp() override {
    vrx_test::set_env("MEMOPTS", nullptr);
    capture_trace();
  }
};

TEST_F(Keyed, NamedAndIntegerKeyedAreasAreFoundAgainAndReleasedByKey) {
  Pool pool("KPOOL", kPoolBytes);
  ASSERT_EQ(pool.rc, 0);
  int64_t rc = -9;
  int64_t handle = 5;
  void* named = VRXallocateMemoryFromContext("ALPHA", &handle, 100, "KPOOL", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(handle, 0) << "a name takes precedence and clears the handle";
  int64_t key = 7;
  void* keyed = VRXallocateMemoryFromContext(nullptr, &key, 64, "KPOOL", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(key, 7);

  void* memory = nullptr;
  uint64_t length = 0;
  handle = 99;
  VRXgetMemoryDataFromKeyContext("ALPHA", &handle, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memory, named);
  EXPECT_EQ(length, 100u);
  EXPECT_EQ(handle, 0) << "a lookup by name hands back the record's handle";
  VRXgetMemoryDataFromKeyContext(" ", &key, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memory, keyed);
  EXPECT_EQ(length, 64u);

  // The given address is not what is released: the recorded one is.
  VRXreleaseMemoryFromContext("ALPHA", 0, "KPOOL", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  VRXgetMemoryDataFromKeyContext("ALPHA", &handle, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 406);
  EXPECT_EQ(memory, nullptr);
  VRXreleaseMemoryFromContext(nullptr, 7, "KPOOL", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  VRXgetMemoryDataFromKeyContext(nullptr, &key, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 405);
}

TEST_F(Keyed, LookupAndReleaseRefusalsGiveTheirCodes) {
  Pool pool("KPOOL", kPoolBytes);
  int64_t rc = -9;
  int64_t none = 0;
  void* unkeyed = VRXallocateMemoryFromContext(" ", &none, 32, "KPOOL", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(unkeyed, nullptr);

  void* memory = reinterpret_cast<void*>(1);
  uint64_t length = 1;
  struct Case {
    const char* what;
    const char* name;
    int64_t handle;
    const char* context;
    int64_t code;
  };
  const Case lookups[] = {
      {"blank context", "A", 0, " ", 402},
      {"null context", "A", 0, nullptr, 402},
      {"no key at all", " ", 0, "KPOOL", 407},
      {"negative handle", "", -3, "KPOOL", 407},
      {"context without keyed areas", "A", 0, "KPOOL", 404},
      {"unknown context", nullptr, 4, "NOSUCH", 404},
  };
  for (const Case& c : lookups) {
    SCOPED_TRACE(c.what);
    int64_t h = c.handle;
    VRXgetMemoryDataFromKeyContext(c.name, &h, c.context, &memory, &length, &rc);
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(length, 0u);
  }
  EXPECT_TRUE(has_line("VRXgetMemoryDataFromKeyContext: invalid area name:   or area handle: 0 in "
                       "context KPOOL."));
  EXPECT_TRUE(has_line("VRXGetMemoryDataFromKeyContext: the area context name is not valid:  ."));

  int64_t k = 3;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &k, 8, "KPOOL", &rc), nullptr);
  int64_t h = 0;
  VRXgetMemoryDataFromKeyContext("B", &h, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 406) << "no named areas at all";
  h = 4;
  VRXgetMemoryDataFromKeyContext(nullptr, &h, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 405);

  lines().clear();
  int32_t before = areas_of("KPOOL");
  VRXreleaseMemoryFromContext("B", 0, "KPOOL", unkeyed, &rc);
  EXPECT_EQ(rc, 303) << "no named container";
  EXPECT_TRUE(has_line("VRXreleaseMemoryFromContext: no keyed memory areas container exists for "
                       "context KPOOL."));
  VRXreleaseMemoryFromContext(nullptr, 4, "KPOOL", unkeyed, &rc);
  EXPECT_EQ(rc, 407);
  EXPECT_TRUE(has_line("VRXreleaseMemoryFromContext: memory area with handle: 4 in context: KPOOL "
                       "does not exists."));
  VRXreleaseMemoryFromContext(nullptr, 1, "", unkeyed, &rc);
  EXPECT_EQ(rc, 408);
  EXPECT_EQ(areas_of("KPOOL"), before) << "a refused release frees nothing";

  // Without a key the given address is released.
  VRXreleaseMemoryFromContext(nullptr, 0, "KPOOL", unkeyed, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(areas_of("KPOOL"), before - 1);
}

TEST_F(Keyed, DuplicatesAreRefusedWithTheListingAndLeaveNothingAllocated) {
  Pool pool("KPOOL", kPoolBytes);
  Pool other("KOTHER", kPoolBytes);
  int64_t rc = -9;
  int64_t h = 0;
  ASSERT_NE(VRXallocateMemoryFromContext("SAME", &h, 16, "KPOOL", &rc), nullptr);
  h = 12;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 16, "KPOOL", &rc), nullptr);
  int32_t before = areas_of("KPOOL");

  lines().clear();
  h = 0;
  EXPECT_EQ(VRXallocateMemoryFromContext("SAME", &h, 16, "KPOOL", &rc), nullptr);
  EXPECT_EQ(rc, 409);
  EXPECT_TRUE(has_line(
      "VRXinsterNamedKeyAreaContainer: area name: SAME laready exists in context KPOOL."));
  EXPECT_TRUE(has_line("Memory Areas Trace for context: \"KPOOL\"") ||
              has_line("\nMemory Areas Trace for context: \"KPOOL\""));
  h = 12;
  EXPECT_EQ(VRXallocateMemoryFromContext(nullptr, &h, 16, "KPOOL", &rc), nullptr);
  EXPECT_EQ(rc, 410);
  EXPECT_TRUE(has_line(
      "VRXreleaseMemoryDataFromContext: area handle: 12 already exits in context KPOOL."));
  EXPECT_EQ(areas_of("KPOOL"), before) << "the refused area was released again";

  h = 0;
  EXPECT_NE(VRXallocateMemoryFromContext("SAME", &h, 16, "KOTHER", &rc), nullptr);
  EXPECT_EQ(rc, 0) << "the same name in another context is another key";
}

TEST_F(Keyed, TheListingShowsBothKindsInKeyOrderLineByLine) {
  Pool pool("KPOOL", kPoolBytes);
  int64_t rc = 0;
  std::vector<void*> ints;
  for (int64_t k : {3, 1, 2}) {
    int64_t h = k;
    ints.push_back(VRXallocateMemoryFromContext(nullptr, &h, 8 * k, "KPOOL", &rc));
    ASSERT_EQ(rc, 0);
  }
  void* y = nullptr;
  void* x = nullptr;
  for (const char* n : {"Y", "X", "Z"}) {
    int64_t h = 0;
    void* a = VRXallocateMemoryFromContext(n, &h, 40, "KPOOL", &rc);
    if (n[0] == 'Y') y = a;
    if (n[0] == 'X') x = a;
  }
  (void)y;
  int32_t areas = areas_of("KPOOL");
  lines().clear();
  VRXprintMemoryAreasFromContext("KPOOL", &rc);
  EXPECT_EQ(rc, 0);
  char buf[200];
  std::vector<std::string> want = {
      "\nMemory Areas Trace for context: \"KPOOL\"",
      "   number of internal and user memory areas: " + std::to_string(areas - 6),
      "   number of integer keyed     memory areas: 3",
      "   number of named   keyed     memory areas: 3",
      "               total number of memory areas: " + std::to_string(areas),
      "Integer keyed memory areas:",
  };
  for (int k = 1; k <= 3; ++k) {
    std::snprintf(buf, sizeof buf,
                  " Area:\"%d\" context:\"KPOOL\" address:%p, area length:%d bytes, %d words.", k,
                  ints[k == 1 ? 1 : k == 2 ? 2 : 0], 8 * k, k);
    want.emplace_back(buf);
  }
  want.emplace_back("Named keyed memory areas:");
  std::snprintf(buf, sizeof buf,
                " Area:\"X\" context:\"KPOOL\" address:%p, area length:40 bytes, 5 words.", x);
  want.emplace_back(buf);
  ASSERT_GE(lines().size(), want.size() + 3);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines()[i], want[i]) << "line " << i;
  EXPECT_EQ(lines()[want.size()].substr(0, 9), " Area:\"Y\"");
  EXPECT_EQ(lines()[want.size() + 1].substr(0, 9), " Area:\"Z\"");
  EXPECT_EQ(lines().back(), "\n");

  lines().clear();
  VRXprintMemoryAreasFromContext("NOSUCH", &rc);
  EXPECT_EQ(rc, 210);
  EXPECT_EQ(lines(), (std::vector<std::string>{"\nMemory Areas Trace for context: \"NOSUCH\"",
                                               "  Context does not exist."}));
  VRXprintMemoryAreasFromContext(" ", &rc);
  EXPECT_EQ(rc, 408);
}

TEST_F(Keyed, TheFirstKeyedAreaLeavesTheBaseContextCurrentLaterOnesTheirOwn) {
  Pool pool("KPOOL", kPoolBytes);
  EXPECT_EQ(current_context(), "KPOOL   ");
  int64_t rc = 0, h = 1;
  VRXallocateMemoryFromContext(nullptr, &h, 8, "KPOOL", &rc);
  EXPECT_EQ(current_context(), " *BASE* ");
  h = 2;
  VRXallocateMemoryFromContext(nullptr, &h, 8, "KPOOL", &rc);
  EXPECT_EQ(current_context(), "KPOOL   ");
}

// Every spelling of one context name reaches one context and one key
// table; repeated calls with a short or lower-case name do not push the
// context again each time (the stack holds 2047 entries).
TEST_F(Keyed, SpellingsOfOneContextShareItsKeysAndDoNotFillTheStack) {
  Pool pool("KPOOL", 4 << 20);
  int64_t rc = 0;
  for (int64_t k = 1; k <= 2500; ++k) {
    int64_t h = k;
    ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 8, k % 2 ? "kpool" : "KPOOL   ", &rc),
              nullptr)
        << "key " << k << " rc " << rc;
  }
  int64_t h = 2;
  void* memory = nullptr;
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext(nullptr, &h, "Kpool", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  h = 2;
  EXPECT_EQ(VRXallocateMemoryFromContext(nullptr, &h, 8, "kpool", &rc), nullptr);
  EXPECT_EQ(rc, 410);
}

// Releasing by key gives back the record with the area, so a context that
// keeps allocating and releasing does not grow.
TEST_F(Keyed, ReleaseByKeyGivesBackTheRecordToo) {
  Pool pool("KPOOL", kPoolBytes);
  int64_t rc = 0, h = 1;
  VRXallocateMemoryFromContext(nullptr, &h, 8, "KPOOL", &rc);  // makes the key table
  h = 0;
  VRXallocateMemoryFromContext("N0", &h, 8, "KPOOL", &rc);
  int32_t steady = areas_of("KPOOL");
  for (int i = 0; i < 50; ++i) {
    h = 100 + i;
    ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 24, "KPOOL", &rc), nullptr);
    h = 0;
    ASSERT_NE(VRXallocateMemoryFromContext("TEMP", &h, 24, "KPOOL", &rc), nullptr);
    VRXreleaseMemoryFromContext(nullptr, 100 + i, "KPOOL", nullptr, &rc);
    ASSERT_EQ(rc, 0);
    VRXreleaseMemoryFromContext("TEMP", 0, "KPOOL", nullptr, &rc);
    ASSERT_EQ(rc, 0);
  }
  EXPECT_EQ(areas_of("KPOOL"), steady);
}

TEST_F(Keyed, LargeHandlesAndLongNamesKeepTheirOrderAndFit) {
  Pool pool("KPOOL", kPoolBytes);
  int64_t rc = 0;
  const int64_t keys[] = {int64_t{1} << 40, 5, (int64_t{1} << 31) + 1, int64_t{1} << 31};
  for (int64_t k : keys) {
    int64_t h = k;
    ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 8, "KPOOL", &rc), nullptr) << k;
  }
  for (int64_t k : keys) {
    int64_t h = k;
    void* memory = nullptr;
    uint64_t length = 0;
    VRXgetMemoryDataFromKeyContext(nullptr, &h, "KPOOL", &memory, &length, &rc);
    EXPECT_EQ(rc, 0) << k;
  }
  // A name longer than 15 characters is kept as its first 15.
  const char* long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int64_t h = 0;
  void* area = VRXallocateMemoryFromContext(long_name, &h, 8, "KPOOL", &rc);
  ASSERT_EQ(rc, 0);
  void* memory = nullptr;
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext("ABCDEFGHIJKLMNO", &h, "KPOOL", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memory, area);
  h = 0;
  EXPECT_EQ(VRXallocateMemoryFromContext("ABCDEFGHIJKLMNOxyz", &h, 8, "KPOOL", &rc), nullptr);
  EXPECT_EQ(rc, 409);
}

TEST_F(Keyed, ZeroFilledAreasAreUnkeyedAreasOfTheNamedContext) {
  Pool pool("KPOOL", kPoolBytes);
  uint64_t base = 0;
  Set_Memory_Context(" *BASE* ", &base);
  int32_t before = areas_of("KPOOL");
  int64_t rc = -9;
  auto* area = static_cast<unsigned char*>(VRXallocinitMemoryFromContext(10, 8, "KPOOL", &rc));
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(rc, 0);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(area[i], 0);
  EXPECT_EQ(areas_of("KPOOL"), before + 1);
  EXPECT_EQ(current_context(), "KPOOL   ");
  EXPECT_EQ(VRXallocinitMemoryFromContext(0, 8, "KPOOL", &rc), nullptr);
  EXPECT_EQ(rc, -1);
}

TEST_F(Keyed, AnAllocationInAnUnknownContextMakesItAndAnEmptyOneIsRefused) {
  int64_t rc = 0, h = 0;
  EXPECT_EQ(VRXallocateMemoryFromContext("A", &h, 8, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, 402);
  // No context name, or one that begins with a blank and so would push a
  // new temporary context on every call (only the base is kept).
  for (const char* name : {"$$", " *TEMP* ", " *X", " ABC"}) {
    EXPECT_EQ(VRXallocateMemoryFromContext("A", &h, 8, name, &rc), nullptr) << name;
    EXPECT_EQ(rc, 402) << name;
    void* memory = nullptr;
    uint64_t length = 0;
    VRXgetMemoryDataFromKeyContext("A", &h, name, &memory, &length, &rc);
    EXPECT_EQ(rc, 402) << name;
  }
  h = 0;
  EXPECT_NE(VRXallocateMemoryFromContext("A", &h, 8, " *BASE* ", &rc), nullptr);
  EXPECT_EQ(rc, 0) << "the base context keeps keys like any other";
  // A plain (pool-less) context is a context like any other.
  void* a = VRXallocateMemoryFromContext("A", &h, 8, "PLAIN", &rc);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(rc, 0);
}

}  // namespace

// A keyed pool's context deleted behind the layer (Delete_Memory_Context
// instead of VRXreleaseMemoryPool) takes its key table with its memory. The
// records must not be reached again: a lookup in the deleted context finds
// no keyed areas, and a context made later under the same name (as a keyed
// pool or by a keyed allocation naming it) starts without any. The first
// pool stays mapped, so the old records are still there to be misread.
// Parameters: MEMOPTS (the side index below level 3, the walks at 3),
// whether the name comes back as a keyed pool, whether a lookup comes first.
struct DeletedBehindTheLayer
    : ::testing::TestWithParam<std::tuple<const char*, bool, bool>> {};

TEST_P(DeletedBehindTheLayer, ItsKeyTableIsNotReachedAgain) {
  const auto [memopts, as_pool, look_first] = GetParam();
  vrx_test::set_env("MEMOPTS", memopts);
  capture_trace();
  std::vector<uint64_t> first(kPoolBytes / 8), second(kPoolBytes / 8);
  uint64_t handle = 0;
  int64_t rc = -9;
  VRXinitMemoryPool(first.data(), kPoolBytes, "GONE", &handle, &rc);
  ASSERT_EQ(rc, 0);
  int64_t h = 0;
  ASSERT_NE(VRXallocateMemoryFromContext("ALPHA", &h, 64, "GONE", &rc), nullptr);
  h = 9;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, "GONE", &rc), nullptr);
  char name[16] = "GONE";
  ASSERT_EQ(Get_Context_Data(name, &handle, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Delete_Memory_Context(handle), 0);

  void* memory = nullptr;
  uint64_t length = 0;
  if (look_first) {
    h = 0;
    VRXgetMemoryDataFromKeyContext("ALPHA", &h, "GONE", &memory, &length, &rc);
    EXPECT_EQ(rc, 404);
    EXPECT_EQ(memory, nullptr);
    VRXreleaseMemoryFromContext(nullptr, 9, "GONE", nullptr, &rc);
    EXPECT_EQ(rc, 303);
  }
  if (as_pool) {
    VRXinitMemoryPool(second.data(), kPoolBytes, "GONE", &handle, &rc);
    ASSERT_EQ(rc, 0);
  }
  h = 0;
  void* again = VRXallocateMemoryFromContext("ALPHA", &h, 64, "GONE", &rc);
  EXPECT_EQ(rc, 0) << "no key is inherited from the deleted context";
  ASSERT_NE(again, nullptr);
  if (as_pool) {
    EXPECT_GE(static_cast<void*>(again), static_cast<void*>(second.data()));
    EXPECT_LT(static_cast<void*>(again), static_cast<void*>(second.data() + second.size()));
  }
  VRXgetMemoryDataFromKeyContext("ALPHA", &h, "GONE", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(memory, again);
  h = 9;
  VRXgetMemoryDataFromKeyContext(nullptr, &h, "GONE", &memory, &length, &rc);
  EXPECT_EQ(rc, 405);
  VRXprintMemoryAreasFromContext("GONE", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(has_line("   number of named   keyed     memory areas: 1"));
  EXPECT_TRUE(has_line("   number of integer keyed     memory areas: 0"));
}

INSTANTIATE_TEST_SUITE_P(Keyed, DeletedBehindTheLayer,
                         ::testing::Combine(::testing::Values(nullptr, "context3"),
                                            ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Walked" : "Indexed") +
                                  (std::get<1>(info.param) ? "AsPool" : "ByAllocation") +
                                  (std::get<2>(info.param) ? "LookedUpFirst" : "");
                         });

// Another context made on the same memory after a keyed pool was deleted
// behind the layer gets its records at the same addresses as the deleted
// one, its key table included: it must not take over what was kept for
// the deleted table (its keys), under either way of finding keys.
// Parameter: MEMOPTS (the side index, or the walks at level 3).
struct SameMemoryAfterDelete : ::testing::TestWithParam<const char*> {};

TEST_P(SameMemoryAfterDelete, AContextOnTheSameMemoryStartsWithoutItsKeys) {
  vrx_test::set_env("MEMOPTS", GetParam());
  capture_trace();
  std::vector<uint64_t> memory(kPoolBytes / 8);
  uint64_t handle = 0;
  int64_t rc = -9;
  VRXinitMemoryPool(memory.data(), kPoolBytes, "FIRST", &handle, &rc);
  ASSERT_EQ(rc, 0);
  int64_t h = 0;
  void* alpha = VRXallocateMemoryFromContext("ALPHA", &h, 64, "FIRST", &rc);
  ASSERT_NE(alpha, nullptr);
  char name[16] = "FIRST";
  ASSERT_EQ(Get_Context_Data(name, &handle, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(Delete_Memory_Context(handle), 0);

  VRXinitMemoryPool(memory.data(), kPoolBytes, "SECOND", &handle, &rc);
  ASSERT_EQ(rc, 0);
  h = 0;
  void* beta = VRXallocateMemoryFromContext("BETA", &h, 64, "SECOND", &rc);
  ASSERT_NE(beta, nullptr);
  void* found = nullptr;
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext("ALPHA", &h, "SECOND", &found, &length, &rc);
  EXPECT_EQ(rc, 406);
  EXPECT_EQ(found, nullptr);
  VRXgetMemoryDataFromKeyContext("BETA", &h, "SECOND", &found, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(found, beta);
  h = 0;
  EXPECT_NE(VRXallocateMemoryFromContext("ALPHA", &h, 64, "SECOND", &rc), nullptr);
  EXPECT_EQ(rc, 0);
}

INSTANTIATE_TEST_SUITE_P(Keyed, SameMemoryAfterDelete, ::testing::Values(nullptr, "context3"),
                         [](const auto& info) {
                           return std::string(info.param ? "Walked" : "Indexed");
                         });
