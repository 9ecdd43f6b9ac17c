// The keyed containers against a plain reference: random insertions,
// lookups and releases keep every list in key order and every lookup right,
// with the side index and by walking the lists; a failed allocation at any
// step of a keyed allocation leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyed/keyed.h"
#include "os/alloc.h"
#include "test_support.h"
#include "vrx_keyed.h"
#include "vrx_memory.h"

namespace {

using namespace vrx::keyed;

int32_t areas_of(const char* context) {
  char name[16] = {};
  std::strncpy(name, context, 15);
  uint64_t handle = 0;
  int32_t areas = -1;
  void* pool = nullptr;
  int32_t flags = 0;
  return Get_Context_Data(name, &handle, &areas, &pool, &flags) == 0 ? areas : -1;
}

// Both lists of the context hold exactly the reference, in its order.
void expect_lists_match(const char* context, const std::map<int64_t, void*>& ints,
                        const std::map<std::string, void*>& names) {
  key_area_context* table = findkeyareacontext(context);
  if (table == nullptr) {
    ASSERT_TRUE(ints.empty() && names.empty());
    return;
  }
  auto i = ints.begin();
  for (Node* n = table->int_area_container; n != nullptr; n = n->next, ++i) {
    ASSERT_NE(i, ints.end());
    auto* r = static_cast<int_key_area*>(n->data);
    ASSERT_EQ(r->area_handle, i->first);
    ASSERT_EQ(r->area_memory, i->second);
  }
  ASSERT_EQ(i, ints.end());
  auto s = names.begin();
  for (Node* n = table->named_area_container; n != nullptr; n = n->next, ++s) {
    ASSERT_NE(s, names.end());
    auto* r = static_cast<named_key_area*>(n->data);
    ASSERT_EQ(std::string(r->area_name), s->first);
    ASSERT_EQ(r->area_memory, s->second);
  }
  ASSERT_EQ(s, names.end());
}

// `keys` distinct keys of each kind, `steps` random operations.
void random_workout(uint32_t seed, uint32_t keys, int steps) {
  const std::string context = "RANDOM" + std::to_string(seed);
  const char* ctx = context.c_str();
  std::vector<uint64_t> memory(1 << 20);
  uint64_t handle = 0;
  int64_t rc = 0;
  VRXinitMemoryPool(memory.data(), memory.size() * 8, ctx, &handle, &rc);
  ASSERT_EQ(rc, 0);
  // The pool's memory goes away with this call: its context goes first, or
  // the next workout's block, which the heap may hand out at the same
  // address, would be taken for this context's pool.
  struct ReleaseAtEnd {
    const char* ctx;
    ~ReleaseAtEnd() {
      int64_t released = 0;
      VRXreleaseMemoryPool(ctx, 0, &released);
      EXPECT_EQ(released, 0);
    }
  } release_at_end{ctx};
  std::mt19937 rng(seed);
  std::map<int64_t, void*> ints;
  std::map<std::string, void*> names;
  for (int step = 0; step < steps; ++step) {
    const bool named = rng() % 2 == 0;
    // Few distinct keys, so duplicates, hits and misses all happen; the
    // handles straddle 2^31.
    int64_t key = (int64_t{1} << 31) - 20 + static_cast<int64_t>(rng() % keys);
    std::string name = "K" + std::to_string(rng() % keys);
    switch (rng() % 3) {
      case 0: {
        int64_t h = key;
        void* a = VRXallocateMemoryFromContext(named ? name.c_str() : nullptr, &h, 16, ctx, &rc);
        bool present = named ? names.count(name) != 0 : ints.count(key) != 0;
        if (present) {
          ASSERT_EQ(rc, named ? 409 : 410);
        } else {
          ASSERT_EQ(rc, 0);
          if (named)
            names[name] = a;
          else
            ints[key] = a;
        }
        break;
      }
      case 1: {
        int64_t h = key;
        void* a = nullptr;
        uint64_t length = 0;
        VRXgetMemoryDataFromKeyContext(named ? name.c_str() : nullptr, &h, ctx, &a, &length, &rc);
        void* want = nullptr;
        if (named && names.count(name)) want = names[name];
        if (!named && ints.count(key)) want = ints[key];
        ASSERT_EQ(a, want);
        if (want == nullptr) {
          ASSERT_NE(rc, 0);
        }
        break;
      }
      default: {
        VRXreleaseMemoryFromContext(named ? name.c_str() : nullptr, named ? 0 : key, ctx,
                                    nullptr, &rc);
        bool present = named ? names.erase(name) != 0 : ints.erase(key) != 0;
        if (present) {
          ASSERT_EQ(rc, 0);
        } else {
          ASSERT_NE(rc, 0);
        }
        break;
      }
    }
    if (step % 500 == 0) expect_lists_match(ctx, ints, names);
  }
  expect_lists_match(ctx, ints, names);
}

TEST(KeyedContainers, RandomWorkWithTheSideIndex) {
  vrx_test::set_env("MEMOPTS", nullptr);
  VRXsetTraceFile(nullptr);
  random_workout(1, 40, 3000);
  // Enough keys for the index's tables to grow and wrap around.
  random_workout(2, 1500, 12000);
  EXPECT_TRUE(indexinuse());
}

TEST(KeyedContainers, RandomWorkWalkingTheLists) {
  vrx_test::set_env("MEMOPTS", nullptr);
  VRXsetTraceFile(nullptr);
  disableindex();
  random_workout(1, 40, 3000);
  EXPECT_FALSE(indexinuse());
}

// Waves of keys: a context filled, emptied in random order and filled again
// with keys that fall between the removed ones, so that new keys are placed
// beside keys that are gone, and gone keys come back. Lists, lookups and
// neighbours stay right through every wave.
TEST(KeyedContainers, RefillingAfterReleasesKeepsOrderAndLookups) {
  vrx_test::set_env("MEMOPTS", nullptr);
  VRXsetTraceFile(nullptr);
  const char* ctx = "WAVES";
  std::vector<uint64_t> memory(1 << 20);
  uint64_t handle = 0;
  int64_t rc = 0;
  VRXinitMemoryPool(memory.data(), memory.size() * 8, ctx, &handle, &rc);
  ASSERT_EQ(rc, 0);
  std::mt19937 rng(7);
  std::map<int64_t, void*> ints;
  const std::map<std::string, void*> names;
  struct Wave {
    int64_t first, step, count;
    int keep_percent;  // of the wave's keys left in place afterwards
  };
  for (const Wave& w : {Wave{2, 2, 3000, 0}, Wave{1, 2, 3000, 50}, Wave{2, 2, 3000, 10},
                        Wave{1, 1, 6000, 0}}) {
    std::vector<int64_t> keys;
    for (int64_t i = 0; i < w.count; ++i) keys.push_back(w.first + i * w.step);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int64_t k : keys) {
      if (ints.count(k)) continue;
      int64_t h = k;
      void* a = VRXallocateMemoryFromContext(nullptr, &h, 8, ctx, &rc);
      ASSERT_EQ(rc, 0) << k;
      ints[k] = a;
    }
    expect_lists_match(ctx, ints, names);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size() * (100 - w.keep_percent) / 100; ++i) {
      if (!ints.count(keys[i])) continue;
      VRXreleaseMemoryFromContext(nullptr, keys[i], ctx, nullptr, &rc);
      ASSERT_EQ(rc, 0) << keys[i];
      ints.erase(keys[i]);
    }
    expect_lists_match(ctx, ints, names);
    for (int64_t k = 0; k <= 6001; ++k) {
      int64_t h = k;
      void* a = nullptr;
      uint64_t length = 0;
      VRXgetMemoryDataFromKeyContext(nullptr, &h, ctx, &a, &length, &rc);
      auto it = ints.find(k);
      ASSERT_EQ(a, it == ints.end() ? nullptr : it->second) << k;
    }
  }
  EXPECT_TRUE(indexinuse());
}

TEST(KeyedContainers, TheWalkIsUsedFromTraceLevelThreeOn) {
  vrx_test::set_env("MEMOPTS", "context3");
  VRXsetTraceFile(nullptr);
  int64_t length = 0, rc = 0;
  VRXgetMemoryPoolDefaultLength(&length, &rc);
  EXPECT_FALSE(indexinuse());
}

TEST(KeyedContainers, ComparisonsOrderAsTheListsNeed) {
  named_key_area a{}, b{};
  std::strcpy(a.area_name, "X");
  std::strcpy(b.area_name, "Y");
  EXPECT_LT(VRXcompareNamedKeyArea(&a, &b), 0);
  std::strcpy(b.area_name, "\xe9");  // compared as unsigned bytes
  EXPECT_LT(VRXcompareNamedKeyArea(&a, &b), 0);
  EXPECT_EQ(VRXcomparefindNamedKeyArea("X", &a), 0);
  EXPECT_EQ(VRXcomparefindNamedKeyArea("X", nullptr), -1);
  int_key_area i{}, j{};
  i.area_handle = int64_t{1} << 31;
  j.area_handle = 1;
  EXPECT_GT(VRXcompareIntKeyArea(&i, &j), 0) << "no 32-bit wrap";
  EXPECT_GT(VRXcompareIntKeyArea(&j, nullptr), 0) << "a null record counts as handle 0";
  int64_t key = int64_t{1} << 31;
  EXPECT_EQ(VRXcomparefindIntKeyArea(&key, &i), 0);
  EXPECT_EQ(VRXcomparefindIntKeyArea(&key, nullptr), -1);
  key_area_context c{}, d{};
  std::strcpy(c.area_context_name, "pool");
  std::strcpy(d.area_context_name, "POOL    ");
  EXPECT_EQ(VRXcompareKeyAreaContext(&c, &d), 0) << "one memory context, one table";
  EXPECT_EQ(VRXcomparefindKeyAreaContext("Pool", &d), 0);
}

// Every runtime allocation of a keyed allocation (the area, the record, the
// container node, the key table and the node listing it) fails in turn:
// each time the code is -1 and no area is left behind; then the call works.
// One failure is absorbed instead: a node of the side index's ordered map,
// the last allocation of the call, turns the index off and the call works
// by walking the lists.
struct FaultCase {
  const char* what;
  bool named;
  bool first_in_context;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class KeyedFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(KeyedFaults, NothingStaysAllocatedAfterAFailedAllocation) {
  const FaultCase& c = GetParam();
  vrx_test::set_env("MEMOPTS", nullptr);
  VRXsetTraceFile(nullptr);
  int64_t rc = 0;
  int64_t h = 0;
  if (!c.first_in_context) {
    h = 100;
    ASSERT_NE(VRXallocateMemoryFromContext(nullptr, &h, 8, "FAULTS", &rc), nullptr);
    h = 0;
    ASSERT_NE(VRXallocateMemoryFromContext("OTHER", &h, 8, "FAULTS", &rc), nullptr);
  }
  uint64_t base = 0;
  Set_Memory_Context(" *BASE* ", &base);
  // The side index is made at its first use, before the sweep, so that the
  // one absorbed failure below is its ordered map's.
  ASSERT_TRUE(vrx::keyed::indexinuse());
  for (long n = 1;; ++n) {
    ASSERT_LT(n, 20) << "the call never succeeded";
    int32_t before = areas_of("FAULTS");
    int32_t base_before = areas_of(" *BASE* ");
    long start = vrx::os::allocation_count();
    vrx::os::inject_allocation_failure(n);
    h = 7;
    void* a = VRXallocateMemoryFromContext(c.named ? "NAME" : nullptr, &h, 24, "FAULTS", &rc);
    vrx::os::inject_allocation_failure(0);
    if (a != nullptr) {
      ASSERT_EQ(rc, 0);
      if (vrx::os::allocation_count() - start >= n) {
        EXPECT_FALSE(vrx::keyed::indexinuse()) << "succeeded though an allocation failed";
      }
      break;
    }
    SCOPED_TRACE(n);
    // -1, or the memory layer's code when the context itself could not be made.
    EXPECT_TRUE(rc == -1 || rc == 202) << rc;
    if (before >= 0) {
      EXPECT_EQ(areas_of("FAULTS"), before);
    }
    EXPECT_EQ(areas_of(" *BASE* "), base_before);
    void* memory = nullptr;
    uint64_t length = 0;
    h = 7;
    VRXgetMemoryDataFromKeyContext(c.named ? "NAME" : nullptr, &h, "FAULTS", &memory, &length, &rc);
    EXPECT_NE(rc, 0);
  }
  void* memory = nullptr;
  uint64_t length = 0;
  h = 7;
  VRXgetMemoryDataFromKeyContext(c.named ? "NAME" : nullptr, &h, "FAULTS", &memory, &length, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(length, 24u);
}

INSTANTIATE_TEST_SUITE_P(Steps, KeyedFaults,
                         ::testing::Values(FaultCase{"first named", true, true},
                                           FaultCase{"first integer", false, true},
                                           FaultCase{"later named", true, false},
                                           FaultCase{"later integer", false, false}),
                         [](const auto& info) {
                           std::string s = info.param.what;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

}  // namespace
