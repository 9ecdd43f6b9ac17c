// The area set: membership, the ascending walk, table growth and shrinking,
// checked against a plain ordered set after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "memory/areaset.h"
#include "memory/memory.h"
#include "os/alloc.h"

namespace {

using namespace vrx::memory;

// A zeroed record as setcontext makes it (the set needs nothing else).
struct Record {
  ContextRecord r{};
  ~Record() { dropcontextareas(&r); }
};

// Keeps sets in the table form at every size while it lives (for the tests
// of large tables).
struct TableFormOnly {
  TableFormOnly() { memory_state.region_form_from_slots = UINT64_MAX; }
  ~TableFormOnly() { memory_state.region_form_from_slots = 0; }
};

bool collect(uint64_t entry, void* data) {
  static_cast<std::vector<uint64_t>*>(data)->push_back(entry);
  return true;
}

std::vector<uint64_t> walked(const ContextRecord& r) {
  std::vector<uint64_t> seen;
  walkcontextareas(&r, collect, &seen);
  for (uint64_t& e : seen) e &= ~kPoolMark;
  return seen;
}

// The table invariants, the walk equal to the reference in ascending
// order, the count, and every entry found.
void expect_sound(ContextRecord& r, const std::set<uint64_t>& reference) {
  ASSERT_EQ(checkcontextareas(&r), kAreaSetSound);
  ASSERT_EQ(walked(r), std::vector<uint64_t>(reference.begin(), reference.end()));
  ASSERT_EQ(contextareacount(&r), static_cast<int64_t>(reference.size()));
  for (uint64_t a : reference) ASSERT_EQ(findareaentry(&r, a), 1) << a;
}

TEST(AreaList, GrowsPastTheInlineSlotsAndShrinksBack) {
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 24; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
  }
  EXPECT_EQ(rec.r.areas.table, nullptr) << "24 areas fit the record's own slots";
  ASSERT_EQ(addcontextarea(&rec.r, 25 * 16), 0);
  ref.insert(25 * 16);
  EXPECT_NE(rec.r.areas.table, nullptr);
  expect_sound(rec.r, ref);
  // A lower address still walks first.
  ASSERT_EQ(addcontextarea(&rec.r, 8), 0);
  ref.insert(8);
  expect_sound(rec.r, ref);
  // Thousands in, then nearly all out: the table shrinks back inline.
  for (uint64_t i = 26; i <= 5000; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
  }
  expect_sound(rec.r, ref);
  for (uint64_t i = 1; i <= 4998; ++i) {
    ASSERT_EQ(removecontextarea(&rec.r, i * 16), 0);
    ref.erase(i * 16);
  }
  expect_sound(rec.r, ref);
  EXPECT_EQ(rec.r.areas.table, nullptr);
}

// Past 65536 areas the table fills to half instead of a quarter: growing
// across that limit and shrinking back keeps every entry reachable, and the
// table stays within its limit all the way.
TEST(AreaList, CrossesTheLargeTableLimitBothWays) {
#ifdef VRX_CHECKING
  GTEST_SKIP() << "checking builds verify the whole table after every change: hours at this size";
#endif
  TableFormOnly table_form;
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 140000; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 32), 0);
    ref.insert(i * 32);
    if (i % 20000 == 0) {
      ASSERT_EQ(checkcontextareas(&rec.r), kAreaSetSound) << i;
    }
  }
  expect_sound(rec.r, ref);
  EXPECT_LE(static_cast<uint64_t>(rec.r.areas.mask) + 1, uint64_t{1} << 19);
  for (uint64_t i = 1; i <= 139997; ++i) {
    ASSERT_EQ(removecontextarea(&rec.r, i * 32), 0);
    ref.erase(i * 32);
    if (i % 20000 == 0) {
      ASSERT_EQ(checkcontextareas(&rec.r), kAreaSetSound) << i;
      ASSERT_FALSE(areaset::wants_shrink(rec.r.areas)) << "a shrink that did not happen, " << i;
    }
  }
  expect_sound(rec.r, ref);
  EXPECT_EQ(rec.r.areas.table, nullptr);
}

// Home slots keep the areas of a page together but must not pile evenly
// spaced addresses onto a few runs: for heaps of tiny areas, one area a
// page, and strides of powers of two, probes stay short (a lookup reads
// the slot a displacement away from the home slot).
TEST(AreaList, EvenlySpacedAddressesKeepProbeRunsShort) {
#ifdef VRX_CHECKING
  GTEST_SKIP() << "checking builds verify the whole table after every change: hours at this size";
#endif
  TableFormOnly table_form;
  struct Case {
    const char* name;
    uint64_t base, stride;
  };
  const Case cases[] = {
      {"32-byte areas", 0x55550000008, 32},     {"48-byte areas", 0x55550000008, 48},
      {"one a page", 0x55550000010, 4096},      {"page and a granule", 0x55550000010, 4112},
      {"64 KiB apart", 0x7f0000000010, 65536}, {"2 MiB apart", 0x7f0000000010, uint64_t{1} << 21},
  };
  for (const Case& c : cases) {
    // 60000 areas fill a table of 262144 slots to near its quarter limit.
    Record rec;
    const uint64_t n = 60000;
    for (uint64_t i = 0; i < n; ++i) ASSERT_EQ(addcontextarea(&rec.r, c.base + i * c.stride), 0);
    const areaset::View v = areaset::view(rec.r.areas);
    uint64_t total = 0, longest = 0;
    for (uint64_t i = 0; i <= v.mask; ++i) {
      if (v.slot[i] == 0) continue;
      const uint64_t d = (i - areaset::home(areaset::key(v.slot[i]), v.shift)) & v.mask;
      total += d;
      longest = std::max(longest, d);
    }
    EXPECT_LT(static_cast<double>(total) / n, 1.0) << c.name;
    EXPECT_LT(longest, 32u) << c.name;
  }
}

TEST(AreaList, DuplicatesAndAbsentAddresses) {
  Record rec;
  ASSERT_EQ(addcontextarea(&rec.r, 64), 0);
  EXPECT_EQ(addcontextarea(&rec.r, 64), 204);
  EXPECT_EQ(addcontextarea(&rec.r, 65), 204) << "bit 0 is the pool mark, not part of the address";
  EXPECT_EQ(removecontextarea(&rec.r, 128), -1);
  EXPECT_EQ(markcontextarea(&rec.r, 64, true), 0);
  EXPECT_EQ(contextareaentry(&rec.r, 64), 65u);
  EXPECT_EQ(markcontextarea(&rec.r, 128, true), -1);
  EXPECT_EQ(removecontextarea(&rec.r, 64), 0);
  EXPECT_EQ(contextareacount(&rec.r), 0);
  EXPECT_EQ(contextareaentry(&rec.r, 64), 0u);
}

TEST(AreaList, RandomInsertsAndRemovesKeepOrderAndMembership) {
  Record rec;
  std::set<uint64_t> ref;
  std::mt19937_64 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    bool add = ref.size() < 300 || (rng() % 100) < (ref.size() < 3000 ? 60u : 40u);
    if (add) {
      uint64_t a = (rng() % 100000 + 1) * 16;
      int rc = addcontextarea(&rec.r, a);
      ASSERT_EQ(rc, ref.count(a) ? 204 : 0);
      ref.insert(a);
    } else {
      auto it = ref.begin();
      std::advance(it, static_cast<long>(rng() % ref.size()));
      ASSERT_EQ(removecontextarea(&rec.r, *it), 0);
      ref.erase(it);
    }
    if (step % 7 == 0) expect_sound(rec.r, ref);
  }
  expect_sound(rec.r, ref);
}

// A release looks an area up and then removes it; between the two, other
// entries may come and go (a pool area's release drops its inner areas) and
// another record may hold the same address. Whatever happened in between,
// the removal takes exactly that address from that record.
TEST(AreaList, RemovalAfterALookupTakesExactlyThatAddress) {
  Record one, two;
  std::set<uint64_t> ref_one, ref_two;
  std::mt19937_64 rng(99);
  for (int step = 0; step < 6000; ++step) {
    uint64_t a = (rng() % 4000 + 1) * 16;
    if (!ref_one.count(a)) {
      ASSERT_EQ(addcontextarea(&one.r, a), 0);
      ref_one.insert(a);
    }
    if (step % 3 == 0 && !ref_two.count(a)) {
      ASSERT_EQ(addcontextarea(&two.r, a), 0);
      ref_two.insert(a);
    }
    if (ref_one.size() < 400) continue;
    auto pick = ref_one.begin();
    std::advance(pick, static_cast<long>(rng() % ref_one.size()));
    uint64_t target = *pick;
    ASSERT_EQ(findareaentry(&one.r, target), 1);
    switch (rng() % 4) {
      case 0: {  // an entry below it arrives (shifts it, may split its chunk)
        uint64_t below = target - 8;
        if (!ref_one.count(below)) {
          ASSERT_EQ(addcontextarea(&one.r, below), 0);
          ref_one.insert(below);
        }
        break;
      }
      case 1: {  // an entry below it leaves (shifts it, may merge chunks)
        auto it = ref_one.find(target);
        if (it != ref_one.begin()) {
          uint64_t below = *std::prev(it);
          ASSERT_EQ(removecontextarea(&one.r, below), 0);
          ref_one.erase(below);
        }
        break;
      }
      case 2:  // the other record is searched and changed in between
        if (ref_two.count(target)) {
          ASSERT_EQ(findareaentry(&two.r, target), 1);
          ASSERT_EQ(removecontextarea(&two.r, target), 0);
          ref_two.erase(target);
        }
        break;
      default:
        break;
    }
    ASSERT_EQ(removecontextarea(&one.r, target), 0) << step;
    ref_one.erase(target);
    ASSERT_EQ(removecontextarea(&one.r, target), -1) << "removed twice at step " << step;
    if (step % 11 == 0) {
      expect_sound(one.r, ref_one);
      expect_sound(two.r, ref_two);
    }
  }
  expect_sound(one.r, ref_one);
  expect_sound(two.r, ref_two);
}

TEST(AreaList, RangeRemovalTakesOnlyTheEntriesStrictlyInside) {
  Record rec;
  std::set<uint64_t> ref;
  // Spread over the whole address range too, so cleared slots cut probe
  // runs that wrap around the table's end.
  for (uint64_t i = 1; i <= 600; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
    uint64_t far = (i * 0x9E3779B97F4A7C15ULL) & ~uint64_t{15};
    if (far > 400 * 16 && !ref.count(far)) {
      ASSERT_EQ(addcontextarea(&rec.r, far), 0);
      ref.insert(far);
    }
  }
  EXPECT_EQ(removecontextareasbetween(&rec.r, 100 * 16, 400 * 16), 299);
  for (uint64_t i = 101; i < 400; ++i) ref.erase(i * 16);
  expect_sound(rec.r, ref);
  EXPECT_EQ(removecontextareasbetween(&rec.r, 0, 1), 0);
  // Still usable afterwards.
  ASSERT_EQ(addcontextarea(&rec.r, 200 * 16), 0);
  ref.insert(200 * 16);
  expect_sound(rec.r, ref);
}

TEST(AreaList, FailedTableAllocationChangesNothing) {
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 24; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 32), 0);
    ref.insert(i * 32);
  }
  // The 25th entry needs a runtime table.
  vrx::os::inject_allocation_failure(1);
  int rc = addcontextarea(&rec.r, 16);
  vrx::os::inject_allocation_failure(0);
  ASSERT_EQ(rc, 203);
  expect_sound(rec.r, ref);
  EXPECT_EQ(reservecontextarea(&rec.r), 0);
  ASSERT_EQ(addcontextarea(&rec.r, 16), 0);
  ref.insert(16);
  expect_sound(rec.r, ref);
}

TEST(AreaList, ReservationMakesTheNextInsertAllocationFree) {
  for (uint64_t n : {24u, 47u, 100u}) {
    Record rec;
    for (uint64_t i = 1; i <= n; ++i) ASSERT_EQ(addcontextarea(&rec.r, i * 32), 0);
    ASSERT_EQ(reservecontextarea(&rec.r), 0);
    long before = vrx::os::allocation_count();
    ASSERT_EQ(addcontextarea(&rec.r, 16), 0);
    EXPECT_EQ(vrx::os::allocation_count(), before) << n;
  }
}

// A walk visits the set as it stood when it began, ascending, also when the
// visitor removes entries; without memory for its snapshot the same order
// comes out of the scan that needs none.
struct RemovingVisitor {
  ContextRecord* r;
  std::vector<uint64_t> seen;
};
bool remove_next_two(uint64_t entry, void* data) {
  auto& v = *static_cast<RemovingVisitor*>(data);
  v.seen.push_back(entry);
  removecontextarea(v.r, entry);
  removecontextarea(v.r, entry + 16);
  return true;
}

TEST(AreaList, WalkGoesOverASnapshotInAscendingOrder) {
  for (long fail : {0L, 1L}) {
    Record rec;
    std::vector<uint64_t> expect;
    std::mt19937_64 rng(5);
    std::set<uint64_t> ref;
    while (ref.size() < 3000) ref.insert((rng() % 1000000 + 1) * 16);
    for (uint64_t a : ref) ASSERT_EQ(addcontextarea(&rec.r, a), 0);
    ASSERT_EQ(markcontextarea(&rec.r, *ref.begin(), true), 0);
    RemovingVisitor v{&rec.r, {}};
    vrx::os::inject_allocation_failure(fail);
    walkcontextareas(&rec.r, remove_next_two, &v);
    vrx::os::inject_allocation_failure(0);
    std::vector<uint64_t> want(ref.begin(), ref.end());
    want[0] |= kPoolMark;
    if (fail == 0) {
      EXPECT_EQ(v.seen, want);
    } else {
      // The scan without a snapshot sees the set as it is now: the removed
      // neighbours are skipped, the order is the same.
      ASSERT_FALSE(v.seen.empty());
      for (size_t i = 1; i < v.seen.size(); ++i) ASSERT_LT(v.seen[i - 1], v.seen[i]);
      EXPECT_EQ(v.seen[0], want[0]);
    }
    EXPECT_EQ(contextareacount(&rec.r), 0) << fail;
  }
}

// Emptying a set visits every entry once in ascending order and leaves it
// empty, whichever way the order is found: areas close together (a bitmap
// of positions behind the entries), areas spread over the address range
// (radix passes), addresses sharing more low zero bits, a set with a pool
// area (the snapshot walk), a set still inside the record; odd counts (the
// passes take two entries a step), a bitmap too large for the stack (behind
// the entries), a table exactly at its fill limit (half full: no slot to
// spare beyond the entries' own half).
TEST(AreaList, EmptyingVisitsEveryEntryInAscendingOrder) {
  TableFormOnly table_form;
  struct Case {
    const char* name;
    int count;
    uint64_t spread;  // addresses are multiples of `step` below step * spread
    uint64_t step;
    bool pool;
  };
  const Case cases[] = {
      {"close together", 5000, 12000, 16, false},
      {"close together, odd count", 5001, 12000, 16, false},
      {"bitmap behind the entries", 5001, 400000, 16, false},
      {"spread widely", 5000, uint64_t{1} << 40, 16, false},
      {"spread widely, odd count", 4999, uint64_t{1} << 40, 16, false},
      {"page aligned", 3000, 4000, 4096, false},
      {"with a pool area", 3000, 8000, 16, true},
      {"inside the record", 20, 100, 16, false},
      {"one past the record", 25, 100, 16, false},
#ifndef VRX_CHECKING  // checking builds verify the whole table after every insert
      {"half full, close together", 262144, 300000, 16, false},
      {"half full, spread widely", 262144, uint64_t{1} << 40, 16, false},
#endif
  };
  for (const Case& c : cases) {
    Record rec;
    std::mt19937_64 rng(11);
    std::set<uint64_t> ref;
    while (ref.size() < static_cast<size_t>(c.count)) ref.insert((rng() % c.spread + 1) * c.step + 8);
    for (uint64_t a : ref) ASSERT_EQ(addcontextarea(&rec.r, a), 0) << c.name;
    std::vector<uint64_t> want(ref.begin(), ref.end());
    if (c.pool) {
      ASSERT_EQ(markcontextarea(&rec.r, want[want.size() / 2], true), 0);
      want[want.size() / 2] |= kPoolMark;
    }
    if (c.count == 262144) {
      ASSERT_EQ(static_cast<uint64_t>(rec.r.areas.mask) + 1, 2 * uint64_t{262144}) << c.name;
    }
    std::vector<uint64_t> seen;
    releasecontextareas(&rec.r, collect, &seen);
    EXPECT_EQ(seen, want) << c.name;
    EXPECT_EQ(contextareacount(&rec.r), 0) << c.name;
    EXPECT_EQ(rec.r.areas.table, nullptr) << c.name;
    EXPECT_EQ(checkcontextareas(&rec.r), kAreaSetSound) << c.name;
  }
}

// A set emptied as a whole leaves its table (64 KiB to 8 MiB) as the spare;
// the next set that grows to that size takes it cleared, whatever the
// emptying left in it (compacted entries, an order bitmap). Sizes outside
// that range are given back.
TEST(AreaList, AnEmptiedTableServesTheNextSetOfItsSize) {
  TableFormOnly table_form;
  struct Case {
    const char* name;
    int count;
    uint64_t spread;
    bool kept;
  };
  const Case cases[] = {
      {"bitmap on the stack", 5000, 12000, true},
      {"bitmap behind the entries", 5000, 400000, true},
      {"radix order", 5000, uint64_t{1} << 40, true},
      {"too small to keep", 1000, 12000, false},
  };
  for (const Case& c : cases) {
    MemoryState& st = memory_state;
    if (st.spare_area_table != nullptr) vrx::os::rt_free(st.spare_area_table);
    st.spare_area_table = nullptr;
    st.spare_area_slots = 0;
    std::mt19937_64 rng(5);
    Record first;
    for (int i = 0; i < c.count;)
      if (addcontextarea(&first.r, (rng() % c.spread + 1) * 16 + 8) == 0) ++i;
    uint64_t* table = first.r.areas.table;
    const uint64_t slots = static_cast<uint64_t>(first.r.areas.mask) + 1;
    std::vector<uint64_t> seen;
    releasecontextareas(&first.r, collect, &seen);
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.count)) << c.name;
    if (!c.kept) {
      EXPECT_EQ(st.spare_area_table, nullptr) << c.name;
      continue;
    }
    ASSERT_EQ(st.spare_area_table, table) << c.name;
    ASSERT_EQ(st.spare_area_slots, slots) << c.name;
    // Other addresses: a stale entry left in the reused table would be
    // found, counted or walked.
    Record next;
    std::set<uint64_t> ref;
    while (ref.size() < static_cast<size_t>(c.count)) {
      const uint64_t a = (rng() % 1000000 + 1) * 16 + 1000000000;
      if (ref.insert(a).second) {
        ASSERT_EQ(addcontextarea(&next.r, a), 0) << c.name;
      }
    }
    EXPECT_EQ(next.r.areas.table, table) << c.name;
    EXPECT_EQ(st.spare_area_table, nullptr) << c.name;
    expect_sound(next.r, ref);
  }
}

// Each invariant of the check has its own finding.
TEST(AreaList, CheckNamesTheInvariantThatFails) {
  struct Case {
    const char* name;
    void (*spoil)(AreaSet&);
    int finding;
  };
  const Case cases[] = {
      {"count", [](AreaSet& s) { ++s.count; }, kAreaSetCountMismatch},
      {"duplicate",
       [](AreaSet& s) {
         for (int64_t i = 0; i <= s.mask; ++i)
           if (s.table[i] != 0 && s.table[(i + 1) & s.mask] == 0) {
             s.table[(i + 1) & s.mask] = s.table[i];
             ++s.count;
             return;
           }
       },
       kAreaSetDuplicate},
      {"unreachable",
       [](AreaSet& s) {
         // Clear the slot in front of an entry that sits past its home.
         for (int64_t i = 0; i <= s.mask; ++i) {
           uint64_t e = s.table[i];
           if (e == 0) continue;
           uint64_t h = areaset::home(e & ~kPoolMark, s.shift);
           if (h != static_cast<uint64_t>(i)) {
             s.table[(i - 1) & s.mask] = 0;
             --s.count;
             return;
           }
         }
       },
       kAreaSetUnreachable},
      {"shape", [](AreaSet& s) { ++s.shift; }, kAreaSetBadShape},
      // A grow limit past the fill limit would let the short paths overfill
      // the table; a lost shrink limit would keep a huge table for good.
      {"grow limit", [](AreaSet& s) { s.grow_limit *= 2; }, kAreaSetBadShape},
      {"shrink limit", [](AreaSet& s) { s.shrink_below = 0; }, kAreaSetBadShape},
      {"pool count", [](AreaSet& s) { ++s.pool_areas; }, kAreaSetPoolCount},
  };
  for (const Case& c : cases) {
    // Random addresses: a run of evenly spaced ones can land every entry at
    // its home slot, which leaves nothing to make unreachable.
    Record rec;
    std::mt19937_64 rng(3);
    for (int i = 0; i < 120;)
      if (addcontextarea(&rec.r, (rng() % 1000000 + 1) * 16) == 0) ++i;
    ASSERT_EQ(checkcontextareas(&rec.r), kAreaSetSound);
    AreaSet saved = rec.r.areas;
    std::vector<uint64_t> table(rec.r.areas.table, rec.r.areas.table + rec.r.areas.mask + 1);
    c.spoil(rec.r.areas);
    EXPECT_EQ(checkcontextareas(&rec.r), c.finding) << c.name;
    std::copy(table.begin(), table.end(), saved.table);
    rec.r.areas = saved;
  }
  // An overfull table whose count matches its content.
  Record rec;
  for (uint64_t i = 1; i <= 24; ++i) ASSERT_EQ(addcontextarea(&rec.r, i * 48), 0);
  for (int i = 0; i < kInlineAreaSlots && rec.r.areas.count < 25; ++i)
    if (rec.r.areas.inline_slot[i] == 0) {
      // An address whose home is this very slot keeps it reachable.
      for (uint64_t a = 16;; a += 16)
        if (areaset::home(a, kInlineAreaShift) == static_cast<uint64_t>(i) &&
            findareaentry(&rec.r, a) == 0) {
          rec.r.areas.inline_slot[i] = a;
          ++rec.r.areas.count;
          break;
        }
    }
  EXPECT_EQ(checkcontextareas(&rec.r), kAreaSetOverfull);
  dropcontextareas(&rec.r);
}


// ---- region form

// Addresses like a heap's: 8 modulo 16, close together from a base.
uint64_t heap_address(std::mt19937_64& rng, uint64_t spread) {
  return 0x555555000000ULL + (rng() % spread) * 16 + 8;
}

// Gives back the leaves emptied sets left for reuse, which would otherwise
// serve a new region without an allocation.
void give_back_kept_leaves() {
  MemoryState& st = memory_state;
  while (st.spare_leaves != nullptr) {
    AreaLeaf* l = st.spare_leaves;
    std::memcpy(&st.spare_leaves, l, sizeof st.spare_leaves);
    vrx::os::rt_free(l);
  }
  st.spare_leaf_count = 0;
}

std::set<uint64_t> fill(Record& rec, std::mt19937_64& rng, size_t n, uint64_t spread) {
  std::set<uint64_t> ref;
  while (ref.size() < n) {
    const uint64_t a = heap_address(rng, spread);
    if (ref.insert(a).second) {
      EXPECT_EQ(addcontextarea(&rec.r, a), 0);
    }
  }
  return ref;
}

// Adds random heap-like areas until the set takes the region form; returns
// how many it held then.
size_t fill_until_region_form(Record& rec, std::mt19937_64& rng, std::set<uint64_t>& ref,
                              uint64_t spread) {
  while (rec.r.areas.regions == nullptr) {
    const uint64_t a = heap_address(rng, spread);
    if (ref.insert(a).second) {
      EXPECT_EQ(addcontextarea(&rec.r, a), 0);
    }
    if (ref.size() > 100000) break;
  }
  return ref.size();
}

// A set of heap-like areas keeps its table until the table would grow past
// the threshold, and takes the region form then when its regions (25 here)
// are within the leaves the form may always take, else once they cost no
// more than the table would; it goes back to a table when it falls
// below kRegionFormShrinkBelow areas. On the way, random inserts, removals,
// pool marks and range removals keep membership, order, counts and marks
// exact.
TEST(AreaRegions, LargeSetsTakeTheRegionFormAndLeaveIt) {
  Record rec;
  std::mt19937_64 rng(7);
  std::set<uint64_t> ref;
  const size_t at_threshold = static_cast<size_t>(areaset::fill_limit(areaset::kRegionFormFromSlots)) + 1;
  EXPECT_EQ(fill_until_region_form(rec, rng, ref, 400000), at_threshold);
  ASSERT_NE(rec.r.areas.regions, nullptr);
  EXPECT_EQ(rec.r.areas.table, nullptr);
  expect_sound(rec.r, ref);
  // Over three times the free leaves' regions the form waits until the
  // table would cost as much: a table as large as the free leaves and more
  // still holds the areas.
  {
    Record wide;
    std::mt19937_64 r2(17);
    std::set<uint64_t> ref2;
    const uint64_t granules_per_region = (uint64_t{1} << kAreaRegionBits) / 16;
    const uint64_t free_bytes = static_cast<uint64_t>(areaset::kRegionFormFreeLeaves) * sizeof(AreaLeaf);
    const size_t taken =
        fill_until_region_form(wide, r2, ref2, 3 * areaset::kRegionFormFreeLeaves * granules_per_region);
    EXPECT_GT(taken, static_cast<size_t>(areaset::fill_limit(free_bytes / sizeof(uint64_t))));
    EXPECT_NE(wide.r.areas.regions, nullptr);
    expect_sound(wide.r, ref2);
  }

  std::set<uint64_t> marked;
  for (int step = 0; step < 60000; ++step) {
    const unsigned op = rng() % 100;
    if (op < 50) {
      const uint64_t a = heap_address(rng, 400000);
      ASSERT_EQ(addcontextarea(&rec.r, a), ref.insert(a).second ? 0 : MEM_DUPLICATE_AREA);
    } else if (op < 98) {
      auto it = ref.lower_bound(heap_address(rng, 400000));
      if (it == ref.end()) continue;
      ASSERT_EQ(removecontextarea(&rec.r, *it), 0);
      marked.erase(*it);
      ref.erase(it);
    } else {
      auto it = ref.lower_bound(heap_address(rng, 400000));
      if (it == ref.end()) continue;
      ASSERT_EQ(markcontextarea(&rec.r, *it, true), 0);
      marked.insert(*it);
    }
  }
  expect_sound(rec.r, ref);
  for (uint64_t a : marked) ASSERT_EQ(contextareaentry(&rec.r, a), a | kPoolMark);
  EXPECT_EQ(rec.r.areas.pool_areas, static_cast<int32_t>(marked.size()));
  // The next area above any address, also one between granules.
  for (int i = 0; i < 200; ++i) {
    const uint64_t probe = heap_address(rng, 400000) + rng() % 16;
    auto it = ref.upper_bound(probe);
    ASSERT_EQ(nextcontextarea(&rec.r, probe), it == ref.end() ? 0 : *it) << probe;
  }
  // A range across regions: only the areas strictly inside go.
  const uint64_t low = *std::next(ref.begin(), 1000), high = *std::next(ref.begin(), 9000);
  int64_t inside = 0;
  for (auto it = ref.upper_bound(low); it != ref.end() && *it < high;) {
    marked.erase(*it);
    it = ref.erase(it);
    ++inside;
  }
  EXPECT_EQ(removecontextareasbetween(&rec.r, low, high), inside);
  expect_sound(rec.r, ref);
  EXPECT_EQ(rec.r.areas.pool_areas, static_cast<int32_t>(marked.size()));

  while (ref.size() > static_cast<size_t>(areaset::kRegionFormShrinkBelow)) {
    ASSERT_EQ(removecontextarea(&rec.r, *ref.begin()), 0);
    ref.erase(ref.begin());
  }
  EXPECT_NE(rec.r.areas.regions, nullptr);
  ASSERT_EQ(removecontextarea(&rec.r, *ref.begin()), 0);
  ref.erase(ref.begin());
  EXPECT_EQ(rec.r.areas.regions, nullptr);
  EXPECT_NE(rec.r.areas.table, nullptr);
  expect_sound(rec.r, ref);
  for (uint64_t a : marked)
    if (ref.count(a)) {
      ASSERT_EQ(contextareaentry(&rec.r, a), a | kPoolMark);
    }
}

// The form holds 8-aligned addresses close enough together that their
// bitmaps cost no more than a table: other sets keep the table, and an
// address the form cannot hold takes a set in it back to a table.
TEST(AreaRegions, SetsTheFormCannotServeKeepTheTable) {
  struct Case {
    const char* name;
    uint64_t base, stride;
  };
  const Case cases[] = {
      {"4 modulo 8", 0x555555000004ULL, 48},
      {"one area a megabyte", 0x7f0000000010ULL, uint64_t{1} << 20},
  };
  for (const Case& c : cases) {
    Record rec;
    std::set<uint64_t> ref;
    for (uint64_t i = 0; i < 20000; ++i) {
      ASSERT_EQ(addcontextarea(&rec.r, c.base + i * c.stride), 0);
      ref.insert(c.base + i * c.stride);
    }
    EXPECT_EQ(rec.r.areas.regions, nullptr) << c.name;
    expect_sound(rec.r, ref);
  }
  Record rec;
  std::mt19937_64 rng(8);
  std::set<uint64_t> ref = fill(rec, rng, 20000, 400000);
  ASSERT_NE(rec.r.areas.regions, nullptr);
  ASSERT_EQ(addcontextarea(&rec.r, 0x555555000004ULL), 0);
  ref.insert(0x555555000004ULL);
  EXPECT_EQ(rec.r.areas.regions, nullptr);
  expect_sound(rec.r, ref);
}

// A failed allocation at any point of taking the form or listing a new
// region leaves the set as it was; a reservation makes the next insert,
// also into a new region, allocation-free.
TEST(AreaRegions, FailedAllocationsChangeNothingAndReservationsHold) {
  size_t taken;
  {
    Record dry;
    std::mt19937_64 rng(9);
    std::set<uint64_t> ref;
    taken = fill_until_region_form(dry, rng, ref, 400000);
  }
  for (long fail = 1; fail <= 6; ++fail) {
    give_back_kept_leaves();
    Record rec;
    std::mt19937_64 rng(9);
    std::set<uint64_t> ref = fill(rec, rng, taken - 1, 400000);
    ASSERT_EQ(rec.r.areas.regions, nullptr);
    uint64_t a;
    do a = heap_address(rng, 400000);
    while (ref.count(a));
    vrx::os::inject_allocation_failure(fail);
    const int rc = addcontextarea(&rec.r, a);
    vrx::os::inject_allocation_failure(0);
    if (rc == 0) ref.insert(a);
    ASSERT_TRUE(rc == 0 || rc == MEM_NO_LIST_SPACE) << rc;
    expect_sound(rec.r, ref);
  }
  Record rec;
  std::mt19937_64 rng(10);
  std::set<uint64_t> ref = fill(rec, rng, 20000, 400000);
  ASSERT_NE(rec.r.areas.regions, nullptr);
  // Taking the form left a spare leaf: the first new region uses it, the
  // second needs a new one.
  ASSERT_EQ(addcontextarea(&rec.r, 0x7e0000000018ULL), 0);
  ref.insert(0x7e0000000018ULL);
  const uint64_t far = 0x7f0000000018ULL;  // a region of its own
  give_back_kept_leaves();
  vrx::os::inject_allocation_failure(1);
  EXPECT_EQ(addcontextarea(&rec.r, far), MEM_NO_LIST_SPACE);
  vrx::os::inject_allocation_failure(0);
  expect_sound(rec.r, ref);
  ASSERT_EQ(reservecontextarea(&rec.r), 0);
  const long before = vrx::os::allocation_count();
  ASSERT_EQ(addcontextarea(&rec.r, far), 0);
  EXPECT_EQ(vrx::os::allocation_count(), before);
  ref.insert(far);
  expect_sound(rec.r, ref);
}

// Emptying a set in region form visits every area once in ascending order
// (across regions, with and without a pool area); a walk whose visitor
// removes areas still sees the set as it stood.
TEST(AreaRegions, WalksAndEmptyingGoInAscendingOrder) {
  for (bool pool : {false, true}) {
    Record rec;
    std::mt19937_64 rng(12);
    std::set<uint64_t> ref = fill(rec, rng, 20000, 1000000);
    for (uint64_t i = 0; i < 3000; ++i) {  // areas in far regions, some below the heap
      const uint64_t a = (i % 2 ? 0x7f0000000008ULL : 0x100000008ULL) + (rng() % 200000) * 16;
      if (ref.insert(a).second) {
        ASSERT_EQ(addcontextarea(&rec.r, a), 0);
      }
    }
    ASSERT_NE(rec.r.areas.regions, nullptr);
    std::vector<uint64_t> want(ref.begin(), ref.end());
    if (pool) {
      ASSERT_EQ(markcontextarea(&rec.r, want[want.size() / 2], true), 0);
      want[want.size() / 2] |= kPoolMark;
    }
    std::vector<uint64_t> seen;
    releasecontextareas(&rec.r, collect, &seen);
    EXPECT_EQ(seen, want) << pool;
    EXPECT_EQ(contextareacount(&rec.r), 0);
    EXPECT_EQ(rec.r.areas.regions, nullptr);
    EXPECT_EQ(checkcontextareas(&rec.r), kAreaSetSound);
  }
  for (long fail : {0L, 1L}) {
    Record rec;
    std::mt19937_64 rng(13);
    std::set<uint64_t> ref = fill(rec, rng, 20000, 30000);
    ASSERT_NE(rec.r.areas.regions, nullptr);
    RemovingVisitor v{&rec.r, {}};
    vrx::os::inject_allocation_failure(fail);
    walkcontextareas(&rec.r, remove_next_two, &v);
    vrx::os::inject_allocation_failure(0);
    if (fail == 0) {
      EXPECT_EQ(v.seen, std::vector<uint64_t>(ref.begin(), ref.end()));
    } else {
      ASSERT_FALSE(v.seen.empty());
      for (size_t i = 1; i < v.seen.size(); ++i) ASSERT_LT(v.seen[i - 1], v.seen[i]);
    }
    EXPECT_EQ(contextareacount(&rec.r), 0) << fail;
  }
}

// Leaves of a set dropped whole, and of regions emptied one area at a time,
// are kept for reuse: a set built on them afterwards sees none of the old
// areas or pool marks.
TEST(AreaRegions, KeptLeavesComeBackEmpty) {
  give_back_kept_leaves();
  {
    Record old;
    std::mt19937_64 rng(14);
    std::set<uint64_t> ref = fill(old, rng, 20000, 300000);
    ASSERT_NE(old.r.areas.regions, nullptr);
    int i = 0;
    for (uint64_t a : ref)
      if (i++ % 7 == 0) {
        ASSERT_EQ(markcontextarea(&old.r, a, true), 0);
      }
    // A region of its own, emptied and filled again several times.
    for (uint64_t k = 0; k < 5; ++k) {
      const uint64_t far = 0x7f0000000018ULL + k * 32;
      ASSERT_EQ(addcontextarea(&old.r, far), 0);
      ASSERT_EQ(markcontextarea(&old.r, far, true), 0);
      ASSERT_EQ(removecontextarea(&old.r, far), 0);
    }
    dropcontextareas(&old.r);
  }
  ASSERT_GT(memory_state.spare_leaf_count, 0);
  Record rec;
  std::mt19937_64 rng(15);
  std::set<uint64_t> ref = fill(rec, rng, 20000, 300000);
  ASSERT_NE(rec.r.areas.regions, nullptr);
  ASSERT_EQ(addcontextarea(&rec.r, 0x7f0000000018ULL + 64), 0);
  ref.insert(0x7f0000000018ULL + 64);
  expect_sound(rec.r, ref);
  EXPECT_EQ(rec.r.areas.pool_areas, 0);
  for (uint64_t a : ref) ASSERT_EQ(contextareaentry(&rec.r, a), a);
}

// A set emptied whole by releasecontextareas clears its bitmaps as the
// walk reads them, and keeps the leaves without clearing them again; a walk
// the visitor stops early leaves bits behind, which the keeping clears.
// Either way a set built on the kept leaves sees none of the old areas.
TEST(AreaRegions, LeavesOfAnEmptiedSetComeBackEmpty) {
  const int64_t stops[] = {-1, 5000};  // visit all, or stop after 5000
  for (int64_t stop : stops) {
    give_back_kept_leaves();
    {
      Record old;
      std::mt19937_64 rng(16);
      const std::set<uint64_t> ref = fill(old, rng, 20000, 300000);
      ASSERT_NE(old.r.areas.regions, nullptr);
      struct Walk {
        int64_t left;
        std::vector<uint64_t> seen;
      } walk{stop, {}};
      releasecontextareas(
          &old.r,
          [](uint64_t e, void* d) {
            auto& w = *static_cast<Walk*>(d);
            w.seen.push_back(e);
            return --w.left != 0;
          },
          &walk);
      const std::vector<uint64_t> all(ref.begin(), ref.end());
      const size_t expected = stop < 0 ? all.size() : static_cast<size_t>(stop);
      ASSERT_EQ(walk.seen.size(), expected) << stop;
      EXPECT_TRUE(std::equal(walk.seen.begin(), walk.seen.end(), all.begin())) << stop;
      EXPECT_EQ(old.r.areas.count, 0) << stop;
    }
    ASSERT_GT(memory_state.spare_leaf_count, 0) << stop;
    Record rec;
    std::mt19937_64 rng(17);
    std::set<uint64_t> ref = fill(rec, rng, 20000, 300000);
    ASSERT_NE(rec.r.areas.regions, nullptr);
    expect_sound(rec.r, ref);
  }
}

// Each invariant of the region form has its finding.
TEST(AreaRegions, CheckNamesTheInvariantThatFails) {
  struct Case {
    const char* name;
    void (*spoil)(AreaSet&);
    int finding;
  };
  const Case cases[] = {
      {"count", [](AreaSet& s) { ++s.count; }, kAreaSetCountMismatch},
      {"region count", [](AreaSet& s) { --s.region_count; }, kAreaSetCountMismatch},
      {"shape", [](AreaSet& s) { ++s.region_shift; }, kAreaSetBadShape},
      {"limits", [](AreaSet& s) { s.shrink_below = 0; }, kAreaSetBadShape},
      {"pool count", [](AreaSet& s) { ++s.pool_areas; }, kAreaSetPoolCount},
      {"line summary",
       [](AreaSet& s) {
         AreaRegion* r = s.regions;
         while (r->key == 0) ++r;
         uint64_t w = 0;
         while (r->leaf->present[w] == 0) ++w;
         r->lines &= ~(uint64_t{1} << (w / kAreaLineWords));  // a line in use, no longer named
       },
       kAreaSetHiddenLine},
  };
  for (const Case& c : cases) {
    Record rec;
    std::mt19937_64 rng(14);
    fill(rec, rng, 20000, 400000);
    ASSERT_NE(rec.r.areas.regions, nullptr);
    ASSERT_EQ(checkcontextareas(&rec.r), kAreaSetSound);
    const AreaSet saved = rec.r.areas;
    c.spoil(rec.r.areas);
    EXPECT_EQ(checkcontextareas(&rec.r), c.finding) << c.name;
    rec.r.areas = saved;
  }
  // A mark without its area.
  Record rec;
  std::mt19937_64 rng(15);
  fill(rec, rng, 20000, 400000);
  AreaRegion* r = rec.r.areas.regions;
  while (r->key == 0) ++r;
  uint64_t w = 0;
  while (r->leaf->present[w] == ~uint64_t{0}) ++w;
  const uint64_t free_bits = ~r->leaf->present[w];
  r->leaf->marked[w] |= free_bits & (~free_bits + 1);  // the lowest granule without an area
  ++rec.r.areas.pool_areas;
  EXPECT_EQ(checkcontextareas(&rec.r), kAreaSetPoolCount);
}

}  // namespace
