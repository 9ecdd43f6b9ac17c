// The ordered area list: chunk layout, the side index, splits and merges,
// checked against a plain ordered set after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "memory/memory.h"
#include "os/alloc.h"

namespace {

using namespace vrx::memory;

// A zeroed record as setcontext makes it (the list needs nothing else).
struct Record {
  ContextRecord r{};
  Record() { r.areas.head.capacity = kEmbeddedChunkCapacity; }
  ~Record() { dropcontextareas(&r); }
};

std::vector<int64_t> chunk_counts(const ContextRecord& r) {
  std::vector<int64_t> counts;
  for (const AreaChunk* c = &r.areas.head; c != nullptr; c = c->next) counts.push_back(c->count);
  return counts;
}

// Chain order, capacities, back links, only the embedded chunk empty, the
// content equal to the reference, and every entry found where it is.
void expect_sound(ContextRecord& r, const std::set<uint64_t>& reference) {
  std::vector<uint64_t> seen;
  const AreaChunk* prev = nullptr;
  for (AreaChunk* c = &r.areas.head; c != nullptr; c = c->next) {
    ASSERT_EQ(c->prev, prev);
    ASSERT_EQ(c->capacity, prev == nullptr ? kEmbeddedChunkCapacity : kHeapChunkCapacity);
    ASSERT_LE(c->count, c->capacity);
    if (prev != nullptr) {
      ASSERT_GT(c->count, 0) << "empty heap chunk left in the chain";
    }
    for (int64_t i = 0; i < c->count; ++i) seen.push_back(chunk_entries(c)[i] & ~kPoolMark);
    prev = c;
  }
  ASSERT_EQ(seen, std::vector<uint64_t>(reference.begin(), reference.end()));
  // The side index lists exactly the heap chunks, in order, with their last
  // addresses.
  const ChunkIndex* ix = nullptr;
  for (int64_t i = 0; i < memory_state.chunk_index_count; ++i)
    if (memory_state.chunk_indexes[i].record == &r) ix = &memory_state.chunk_indexes[i];
  int64_t pos = 0;
  for (AreaChunk* c = r.areas.head.next; c != nullptr; c = c->next, ++pos) {
    ASSERT_NE(ix, nullptr);
    ASSERT_LT(pos, ix->count);
    ASSERT_EQ(ix->slots[pos].chunk, c) << pos;
    ASSERT_EQ(ix->slots[pos].last, chunk_entries(c)[c->count - 1] & ~kPoolMark) << pos;
  }
  if (ix != nullptr) {
    ASSERT_EQ(pos, ix->count);
  }
  ASSERT_EQ(contextareacount(&r), static_cast<int64_t>(reference.size()));
  for (uint64_t a : reference) {
    AreaPosition at;
    ASSERT_EQ(findareaentry(&r, a, &at), 1) << a;
    ASSERT_EQ(chunk_entries(at.chunk)[at.slot] & ~kPoolMark, a);
  }
}

TEST(AreaList, FiftyFirstAreaOpensAHeapChunk) {
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 50; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
  }
  EXPECT_EQ(chunk_counts(rec.r), std::vector<int64_t>{50});
  ASSERT_EQ(addcontextarea(&rec.r, 51 * 16), 0);
  ref.insert(51 * 16);
  EXPECT_EQ(chunk_counts(rec.r), (std::vector<int64_t>{50, 1}));
  EXPECT_EQ(rec.r.areas.head.next->capacity, kHeapChunkCapacity);
  expect_sound(rec.r, ref);
  // A lower address shifts the highest entry of the full chunk into the next.
  ASSERT_EQ(addcontextarea(&rec.r, 8), 0);
  ref.insert(8);
  EXPECT_EQ(chunk_counts(rec.r), (std::vector<int64_t>{50, 2}));
  expect_sound(rec.r, ref);
}

TEST(AreaList, DuplicatesAndAbsentAddresses) {
  Record rec;
  ASSERT_EQ(addcontextarea(&rec.r, 64), 0);
  EXPECT_EQ(addcontextarea(&rec.r, 64), 204);
  EXPECT_EQ(addcontextarea(&rec.r, 65), 204) << "bit 0 is the pool mark, not part of the address";
  EXPECT_EQ(removecontextarea(&rec.r, 128), -1);
  EXPECT_EQ(markcontextarea(&rec.r, 64, true), 0);
  EXPECT_EQ(chunk_entries(&rec.r.areas.head)[0], 65u);
  EXPECT_EQ(removecontextarea(&rec.r, 64), 0);
  EXPECT_EQ(contextareacount(&rec.r), 0);
}

TEST(AreaList, ReleasesMergeChunksBelowThreeQuarters) {
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 50 + 3 * 124; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
  }
  EXPECT_EQ(chunk_counts(rec.r), (std::vector<int64_t>{50, 124, 124, 124}));
  // Empty the second heap chunk but one entry: it falls below 3/4 and,
  // with the third chunk full, stays; the embedded chunk is unchanged.
  for (uint64_t i = 50 + 124 + 2; i <= 50 + 248; ++i) {
    ASSERT_EQ(removecontextarea(&rec.r, i * 16), 0);
    ref.erase(i * 16);
  }
  expect_sound(rec.r, ref);
  EXPECT_EQ(chunk_counts(rec.r), (std::vector<int64_t>{50, 124, 1, 124}));
  // Thin the first heap chunk until it and the single entry after it stay
  // below 3/4 (93) together: they merge.
  for (uint64_t i = 51; i <= 83; ++i) {
    ASSERT_EQ(removecontextarea(&rec.r, i * 16), 0);
    ref.erase(i * 16);
  }
  expect_sound(rec.r, ref);
  EXPECT_EQ(chunk_counts(rec.r), (std::vector<int64_t>{50, 92, 124}));
  // Removing everything returns every heap chunk.
  for (uint64_t a : std::set<uint64_t>(ref)) ASSERT_EQ(removecontextarea(&rec.r, a), 0);
  ref.clear();
  expect_sound(rec.r, ref);
  EXPECT_EQ(chunk_counts(rec.r), std::vector<int64_t>{0});
}

TEST(AreaList, RandomInsertsAndRemovesKeepOrderAndIndex) {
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
    ASSERT_EQ(findareaentry(&one.r, target, nullptr), 1);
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
          ASSERT_EQ(findareaentry(&two.r, target, nullptr), 1);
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
  for (uint64_t i = 1; i <= 600; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 16), 0);
    ref.insert(i * 16);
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

TEST(AreaList, FailedChunkAllocationChangesNothing) {
  Record rec;
  std::set<uint64_t> ref;
  for (uint64_t i = 1; i <= 50; ++i) {
    ASSERT_EQ(addcontextarea(&rec.r, i * 32), 0);
    ref.insert(i * 32);
  }
  // The 51st entry needs the side index and a chunk: fail each in turn.
  for (long n = 1; n <= 3; ++n) {
    vrx::os::inject_allocation_failure(n);
    int rc = addcontextarea(&rec.r, 16);
    vrx::os::inject_allocation_failure(0);
    if (rc == 0) {
      ref.insert(16);
      break;
    }
    ASSERT_EQ(rc, 203);
    expect_sound(rec.r, ref);
  }
  EXPECT_EQ(ref.count(16), 1u);
  expect_sound(rec.r, ref);
}

TEST(AreaList, ReservationMakesTheNextInsertAllocationFree) {
  Record rec;
  for (uint64_t i = 1; i <= 50; ++i) ASSERT_EQ(addcontextarea(&rec.r, i * 32), 0);
  ASSERT_EQ(reservecontextarea(&rec.r), 0);
  long before = vrx::os::allocation_count();
  ASSERT_EQ(addcontextarea(&rec.r, 16), 0);
  EXPECT_EQ(vrx::os::allocation_count(), before);
}

}  // namespace
