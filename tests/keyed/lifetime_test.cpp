// Keys whose memory goes behind the keyed layer: a context emptied, a pool
// removed, a context deleted and pushed again by name, and the base
// context's areas (where the list of key tables lives) released. The keys
// that went are found no more, the others still are, and nothing reads
// released memory (the sanitizer build reports any such read). Each case
// runs with the side index (no MEMOPTS) and with the walked lists
// (context3), whose comparison lines read every listed table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "keyed_test_helpers.h"
#include "test_support.h"

namespace {

using namespace keyed_test;

constexpr size_t kPoolBytes = 1 << 20;

const char* const kTraceLevels[] = {nullptr, "context3"};

std::string level_name(const char* memopts) { return memopts ? "Walked" : "Indexed"; }

uint64_t handle_of(const char* context) {
  char name[16] = {};
  std::strncpy(name, context, 15);
  uint64_t handle = 0;
  EXPECT_EQ(Get_Context_Data(name, &handle, nullptr, nullptr, nullptr), 0) << context;
  return handle;
}

// What a lookup by name gives: the code and the address.
std::pair<int64_t, void*> look_up(const char* name, int64_t handle, const char* context) {
  int64_t rc = -99;
  void* memory = reinterpret_cast<void*>(1);
  uint64_t length = 0;
  VRXgetMemoryDataFromKeyContext(name, &handle, context, &memory, &length, &rc);
  return {rc, memory};
}

// The three counts of the listing of a context: internal, integer, named.
std::vector<std::string> listing_counts(const char* context, int64_t* rc) {
  lines().clear();
  VRXprintMemoryAreasFromContext(context, rc);
  std::vector<std::string> counts;
  for (const auto& l : lines())
    if (l.rfind("   number of ", 0) == 0) counts.push_back(l);
  return counts;
}

std::vector<std::string> counts(int internal, int ints, int named) {
  return {"   number of internal and user memory areas: " + std::to_string(internal),
          "   number of integer keyed     memory areas: " + std::to_string(ints),
          "   number of named   keyed     memory areas: " + std::to_string(named)};
}

// ---------------------------------------------------------------------------
// A keyed pool's areas released through the memory layer: every key of the
// context goes with them; the context stays and takes new keys.

enum class Emptying { FreeAllAreas, RemoveMemoryPool };

struct EmptiedBehindTheLayer
    : ::testing::TestWithParam<std::tuple<const char*, Emptying>> {};

TEST_P(EmptiedBehindTheLayer, ItsKeysAreGoneAndNewKeysWork) {
  const auto [memopts, how] = GetParam();
  vrx_test::set_env("MEMOPTS", memopts);
  capture_trace();
  Pool pool("EMPTIED", kPoolBytes);
  ASSERT_EQ(pool.rc, 0);
  int64_t rc = -9, h = 0;
  ASSERT_NE(VRXallocateMemoryFromContext("ALPHA", &h, 64, "EMPTIED", &rc), nullptr);
  h = 9;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, "EMPTIED", &rc), nullptr);
  // Another keyed context listed beside it keeps its keys.
  h = 0;
  void* other = VRXallocateMemoryFromContext("OTHER", &h, 32, "BESIDE", &rc);
  ASSERT_NE(other, nullptr);

  const uint64_t handle = handle_of("EMPTIED");
  if (how == Emptying::FreeAllAreas)
    ASSERT_EQ(Free_All_Areas(handle), 0);
  else
    ASSERT_EQ(Remove_Memory_Pool(handle, pool.memory.data()), 0);

  EXPECT_EQ(look_up("ALPHA", 0, "EMPTIED"), std::make_pair(int64_t{404}, static_cast<void*>(nullptr)));
  EXPECT_EQ(look_up(nullptr, 9, "EMPTIED"), std::make_pair(int64_t{404}, static_cast<void*>(nullptr)));
  VRXreleaseMemoryFromContext(nullptr, 9, "EMPTIED", nullptr, &rc);
  EXPECT_EQ(rc, 303);
  EXPECT_EQ(listing_counts("EMPTIED", &rc), counts(0, 0, 0));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(look_up("OTHER", 0, "BESIDE"), std::make_pair(int64_t{0}, other));

  h = 0;
  void* again = VRXallocateMemoryFromContext("ALPHA", &h, 64, "EMPTIED", &rc);
  EXPECT_EQ(rc, 0) << "the old key does not survive its memory";
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(look_up("ALPHA", 0, "EMPTIED"), std::make_pair(int64_t{0}, again));
  VRXreleaseMemoryPool("EMPTIED", 0, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(look_up("OTHER", 0, "BESIDE"), std::make_pair(int64_t{0}, other));
}

INSTANTIATE_TEST_SUITE_P(Keyed, EmptiedBehindTheLayer,
                         ::testing::Combine(::testing::ValuesIn(kTraceLevels),
                                            ::testing::Values(Emptying::FreeAllAreas,
                                                              Emptying::RemoveMemoryPool)),
                         [](const auto& info) {
                           return level_name(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == Emptying::FreeAllAreas
                                       ? "FreeAllAreas"
                                       : "RemoveMemoryPool");
                         });

// A pool removed from a context whose keyed records and areas all lie
// outside it (they were made on the heap before the pool came) takes none
// of them: the keys stay.
TEST(KeyedLifetime, APoolRemovedAroundTheKeysKeepsThem) {
  vrx_test::set_env("MEMOPTS", nullptr);
  capture_trace();
  int64_t rc = -9, h = 0;
  void* alpha = VRXallocateMemoryFromContext("ALPHA", &h, 64, "ONHEAP", &rc);
  ASSERT_NE(alpha, nullptr);
  const uint64_t handle = handle_of("ONHEAP");
  std::vector<uint64_t> buffer(kPoolBytes / 8);
  ASSERT_EQ(Add_Memory_Pool(handle, buffer.data(), kPoolBytes, 0), 0);
  h = 0;
  void* in_pool = Allocate_Memory(32);
  ASSERT_NE(in_pool, nullptr);
  ASSERT_EQ(Remove_Memory_Pool(handle, buffer.data()), 0);
  EXPECT_EQ(look_up("ALPHA", 0, "ONHEAP"), std::make_pair(int64_t{0}, alpha));
  EXPECT_EQ(listing_counts("ONHEAP", &rc), counts(areas_of("ONHEAP") - 1, 0, 1));
}

// ---------------------------------------------------------------------------
// A context deleted and pushed again by name with a plain push (no keyed
// call in between): the new context starts without keys; its first keyed
// allocation makes a table of its own.

struct PushedAgainByName : ::testing::TestWithParam<const char*> {};

TEST_P(PushedAgainByName, TheNewContextStartsWithoutTheOldKeys) {
  vrx_test::set_env("MEMOPTS", GetParam());
  capture_trace();
  int64_t rc = -9, h = 0;
  ASSERT_NE(VRXallocateMemoryFromContext("ALPHA", &h, 64, "AGAIN", &rc), nullptr);
  h = 9;
  ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 64, "AGAIN", &rc), nullptr);
  ASSERT_EQ(Delete_Memory_Context(handle_of("AGAIN")), 0);
  uint64_t handle = 0;
  ASSERT_EQ(Set_Memory_Context("AGAIN", &handle), 0);

  h = 0;
  void* beta = VRXallocateMemoryFromContext("BETA", &h, 64, "AGAIN", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(beta, nullptr);
  h = 0;
  void* alpha = VRXallocateMemoryFromContext("ALPHA", &h, 64, "AGAIN", &rc);
  EXPECT_EQ(rc, 0) << "the deleted context's key is not inherited";
  EXPECT_NE(alpha, nullptr);
  EXPECT_EQ(look_up(nullptr, 9, "AGAIN"), std::make_pair(int64_t{405}, static_cast<void*>(nullptr)));
  EXPECT_EQ(look_up("BETA", 0, "AGAIN"), std::make_pair(int64_t{0}, beta));
  const int32_t areas = areas_of("AGAIN");
  EXPECT_EQ(listing_counts("AGAIN", &rc), counts(areas - 2, 0, 2));
}

INSTANTIATE_TEST_SUITE_P(Keyed, PushedAgainByName, ::testing::ValuesIn(kTraceLevels),
                         [](const auto& info) { return level_name(info.param); });

// ---------------------------------------------------------------------------
// The base context's areas released: the nodes that list the key tables
// (areas of the base context) go with them, and so do the keys of the base
// context itself. The tables of other contexts are listed again: their keys
// are found, new tables go into the list, and a pool release unlinks its
// table. The base's pool is memory of the test's own, given back at once
// after the removal, as a caller would.

enum class BaseLoss { PoolRemoved, AllAreasFreed };

struct BaseAreasReleased : ::testing::TestWithParam<std::tuple<const char*, BaseLoss>> {};

TEST_P(BaseAreasReleased, OtherContextsKeepTheirKeys) {
  const auto [memopts, how] = GetParam();
  vrx_test::set_env("MEMOPTS", memopts);
  capture_trace();
  uint64_t base = 0;
  ASSERT_EQ(Set_Memory_Context(" *BASE* ", &base), 0);
  auto buffer = std::make_unique<uint64_t[]>(kPoolBytes / 8);
  ASSERT_EQ(Add_Memory_Pool(base, buffer.get(), kPoolBytes, 0), 0);

  int64_t rc = -9;
  std::vector<void*> kept;
  for (const char* context : {"KEEPB", "KEEPA", "KEEPD"}) {
    int64_t h = 0;
    kept.push_back(VRXallocateMemoryFromContext("KEY", &h, 48, context, &rc));
    ASSERT_EQ(rc, 0) << context;
    h = 3;
    ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 16, context, &rc), nullptr);
  }
  int64_t h = 0;
  ASSERT_NE(VRXallocateMemoryFromContext("INBASE", &h, 16, " *BASE* ", &rc), nullptr);

  if (how == BaseLoss::PoolRemoved) {
    ASSERT_EQ(Remove_Memory_Pool(base, buffer.get()), 0);
    buffer.reset();
  } else {
    ASSERT_EQ(Free_All_Areas(base), 0);
  }

  const char* contexts[] = {"KEEPB", "KEEPA", "KEEPD"};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(look_up("KEY", 0, contexts[i]), std::make_pair(int64_t{0}, kept[i])) << contexts[i];
  EXPECT_EQ(look_up("INBASE", 0, " *BASE* "),
            std::make_pair(int64_t{404}, static_cast<void*>(nullptr)));
  h = 0;
  void* newer = VRXallocateMemoryFromContext("KEY", &h, 8, "KEEPC", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(look_up("KEY", 0, "KEEPC"), std::make_pair(int64_t{0}, newer));
  EXPECT_EQ(listing_counts("KEEPA", &rc), counts(areas_of("KEEPA") - 2, 1, 1));
  VRXreleaseMemoryFromContext(nullptr, 3, "KEEPD", nullptr, &rc);
  EXPECT_EQ(rc, 0);
  VRXreleaseMemoryPool("KEEPB", 0, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(look_up("KEY", 0, "KEEPB"), std::make_pair(int64_t{404}, static_cast<void*>(nullptr)))
      << "the released context's table left the list";
  EXPECT_EQ(look_up("KEY", 0, "KEEPD"), std::make_pair(int64_t{0}, kept[2]));
}

INSTANTIATE_TEST_SUITE_P(Keyed, BaseAreasReleased,
                         ::testing::Combine(::testing::ValuesIn(kTraceLevels),
                                            ::testing::Values(BaseLoss::PoolRemoved,
                                                              BaseLoss::AllAreasFreed)),
                         [](const auto& info) {
                           return level_name(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == BaseLoss::PoolRemoved
                                       ? "PoolRemoved"
                                       : "AllAreasFreed");
                         });

}  // namespace
