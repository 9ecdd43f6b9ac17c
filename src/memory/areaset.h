// The probe arithmetic of a context's area set (see AreaSet in memory.h),
// inline so that the allocate and release paths of plain heap areas need no
// call for it. arealist.cpp holds everything else of the set.
#pragma once

#include <cassert>
#include <cstdint>
#include <climits>

#include "memory/memory.h"

namespace vrx::memory::areaset {

inline constexpr uint64_t kFibonacci = 0x9E3779B97F4A7C15ULL;

inline uint64_t key(uint64_t entry) { return entry & ~kPoolMark; }

// The table, its mask and shift, whether inline or not. A zeroed set is a
// valid empty inline set.
struct View {
  uint64_t* slot;
  uint64_t mask;
  int shift;
};

inline View view(AreaSet& s) {
  const bool heap = s.table != nullptr;
  return View{heap ? s.table : s.inline_slot,
              heap ? static_cast<uint64_t>(s.mask) : static_cast<uint64_t>(kInlineAreaSlots - 1),
              heap ? s.shift : kInlineAreaShift};
}
inline View view(const AreaSet& s) { return view(const_cast<AreaSet&>(s)); }

// The home slot of key k in a table of 2^(64 - shift) slots. The 4 KiB page
// of the address is scattered by a Fibonacci hash; the address's 16-byte
// granule within its page is added to that, so areas of one page sit in
// neighbouring slots, a few to a cache line. A program touches the set
// where it touches its heap: a run of areas handed out from fresh memory,
// or released in address order, costs a cache miss a line of eight slots
// instead of one an area. Scattering whole pages keeps evenly spaced
// addresses apart (page strides, powers of two), as a hash of the whole
// address does.
inline uint64_t home(uint64_t k, int shift) {
  return ((k >> 12) * kFibonacci + (((k >> 4) & 0xFF) << shift)) >> shift;
}

// Slot of key k, or -1.
inline int64_t find_slot(const View& v, uint64_t k) {
  for (uint64_t i = home(k, v.shift);; i = (i + 1) & v.mask) {
    const uint64_t e = v.slot[i];
    if (key(e) == k) return static_cast<int64_t>(i);
    if (e == 0) return -1;
  }
}

// The slot of an unmarked entry equal to address a, for the short paths:
// whether there is one, and its slot in `slot` (no sign test, no masking).
// A pool-marked entry of the same area is not found: such an area takes
// the general path anyway.
inline bool find_unmarked(const View& v, uint64_t a, uint64_t& slot) {
  for (uint64_t i = home(a, v.shift);; i = (i + 1) & v.mask) {
    const uint64_t e = v.slot[i];
    if (e == a) {
      slot = i;
      return true;
    }
    if (e == 0) return false;
  }
}

// The record's own slots may fill to 3/4 (24 areas); a runtime table of up
// to kQuarterFullSlots slots (2 MiB) only to 1/4, which keeps probe runs
// short: most lookups find their address at its home slot and most removals
// find the next slot empty, so the probe and shift loops rarely run twice
// (fewer mispredicted branches per call). Larger tables, where a probe costs
// a cache miss whatever the fill, go to 1/2 and keep the memory at 16 to 32
// bytes an area.
inline constexpr uint64_t kQuarterFullSlots = uint64_t{1} << 18;
constexpr int fill_shift(uint64_t slots) { return slots <= kQuarterFullSlots ? 2 : 1; }
inline bool fits(int64_t count, uint64_t slots) {
  const uint64_t n = static_cast<uint64_t>(count);
  return slots == static_cast<uint64_t>(kInlineAreaSlots) ? n * 4 <= slots * 3
                                                          : (n << fill_shift(slots)) <= slots;
}

// The most entries a table of `slots` slots holds within its fill limit.
constexpr int64_t fill_limit(uint64_t slots) {
  return static_cast<int64_t>(slots == static_cast<uint64_t>(kInlineAreaSlots)
                                  ? slots * 3 / 4
                                  : slots >> fill_shift(slots));
}

// A runtime table is due to shrink (shrinkcontextareas) under a sixteenth
// of the fill limit of the next smaller table, small tables under a quarter
// of it (or under 64 entries, whichever is less): the table for twice its
// entries is then at most an eighth of it, also across the 2 MiB limit. The
// wide gap keeps a set that is emptied one area at a time (programs that
// free everything at their end) from rebuilding its table at every halving
// of its count, and a count going to and fro from rebuilding at all.
inline int64_t shrink_limit(uint64_t slots) {
  const int64_t quarter = static_cast<int64_t>(slots >> (fill_shift(slots / 2) + 2));
  const int64_t small = quarter < 64 ? quarter : 64;
  return quarter / 4 > small ? quarter / 4 : small;
}

// ---- region form

// A table that would grow past this many slots (16 KiB, 512 areas) tries
// the region form; a set in region form goes back to a table below
// kRegionFormShrinkBelow entries, where a table is at most 2^11 slots: the
// gap keeps a set whose count goes to and fro from changing its form each
// time. Already at a thousand areas a lookup in the bitmaps is cheaper than
// a probe of the table: no run to walk (no mispredicted loop exit) and the
// leaf words of a heap's busy pages stay in the cache.
inline constexpr uint64_t kRegionFormFromSlots = uint64_t{1} << 11;
inline constexpr int64_t kRegionFormShrinkBelow = 256;
// The gap itself: without it a set at the line would change its form, at
// a cost of all its areas, on every insert and removal.
static_assert(kRegionFormShrinkBelow * 2 <= fill_limit(kRegionFormFromSlots));
// Leaves the form may always take, whatever the table would cost (512 KiB,
// what the table of ten thousand areas costs):
// a heap of a few hundred areas straddles a region boundary as often as
// not, and in a heap that has grown and shrunk before (a large context
// deleted), a thousand new areas land in a few dozen regions. There the
// bitmaps keep a churning set at half the cost of the table, whose probe
// runs and removal shifts mispredict. Regions of 256 KiB (8 KiB leaves,
// not 1 MiB and 32 KiB) let such a scattered set of a thousand to ten
// thousand areas afford them: the pair and churn steps of those sets in a
// heap scattered by a million areas before run a tenth to a fifth faster,
// at the same instruction count, and dense sets cost the same bits. With 64
// leaves rather than 32, a scattered thousand areas keep the form too: their
// churn runs a third faster and their delete walks bitmaps instead of
// sorting (three radix passes, about 90 instructions an area).
inline constexpr int64_t kRegionFormFreeLeaves = 64;

inline bool region_form(const AreaSet& s) { return s.regions != nullptr; }

// Addresses the region form can hold: 8-aligned (the pool mark aside).
inline constexpr uint64_t kGranuleLowBits = (uint64_t{1} << kAreaGranuleBits) - 1;
inline bool region_fits(uint64_t k) { return (k & kGranuleLowBits) == 0; }

inline uint64_t region_key(uint64_t k) { return (k >> kAreaRegionBits) + 1; }
inline uint64_t granule(uint64_t k) {
  return (k >> kAreaGranuleBits) & (kAreaLeafWords * 64 - 1);
}
inline uint64_t region_home(uint64_t rk, int shift) { return (rk * kFibonacci) >> shift; }
// The address of granule g of the region with key rk.
inline uint64_t granule_address(uint64_t rk, uint64_t g) {
  return ((rk - 1) << kAreaRegionBits) | (g << kAreaGranuleBits);
}

// The region entry of the region holding key k, or null.
inline AreaRegion* find_region(const AreaSet& s, uint64_t k) {
  const uint64_t rk = region_key(k);
  for (uint64_t i = region_home(rk, s.region_shift);; i = (i + 1) & static_cast<uint64_t>(s.region_mask)) {
    AreaRegion* r = &s.regions[i];
    if (r->key == rk) return r;
    if (r->key == 0) return nullptr;
  }
}

// The bit of a region's line summary for key k. Taken from the address,
// not from the word index: the insert path then needs no extra register.
inline uint64_t line_bit(uint64_t k) { return uint64_t{1} << ((k >> kAreaLineBits) % kAreaLeafLines); }

// Whether the region table has room for one more region (it is kept at
// most half full).
inline bool region_table_has_room(const AreaSet& s) {
  return static_cast<uint64_t>(s.region_count + 1) * 2 <= static_cast<uint64_t>(s.region_mask) + 1;
}

// Where a listed area's bits are.
struct RegionSpot {
  AreaRegion* region;
  uint64_t word;
  uint64_t bit;
};

// Finds key k in a set in region form: true with its spot, or false.
inline bool find_spot(const AreaSet& s, uint64_t k, RegionSpot& at) {
  if (!region_fits(k)) return false;
  AreaRegion* r = find_region(s, k);
  if (r == nullptr) return false;
  const uint64_t g = granule(k);
  at = RegionSpot{r, g / 64, uint64_t{1} << (g % 64)};
  return (r->leaf->present[at.word] & at.bit) != 0;
}

// Whether the area at a spot carries the pool mark. The marks are read
// only when the set has any, which keeps their half of a leaf out of the
// cache in the usual case.
inline bool spot_marked(const AreaSet& s, const RegionSpot& at) {
  return s.pool_areas != 0 && (at.region->leaf->marked[at.word] & at.bit) != 0;
}

// Unlists the area at a spot; true when that leaves its region empty (the
// caller then hands the region to releaseemptyregion).
inline bool erase_spot(AreaSet& s, const RegionSpot& at) {
  AreaLeaf* l = at.region->leaf;
  l->present[at.word] &= ~at.bit;
  if (spot_marked(s, at)) {
    l->marked[at.word] &= ~at.bit;
    --s.pool_areas;
  }
  --s.count;
  return --at.region->used == 0;
}

// Sets grow_limit and shrink_below for the set's present table or form.
inline void set_limits(AreaSet& s) {
  if (region_form(s)) {
    s.grow_limit = INT64_MAX;
    s.shrink_below = kRegionFormShrinkBelow;
    return;
  }
  const uint64_t slots =
      s.table != nullptr ? static_cast<uint64_t>(s.mask) + 1 : static_cast<uint64_t>(kInlineAreaSlots);
  s.grow_limit = fill_limit(slots);
  s.shrink_below = s.table != nullptr ? shrink_limit(slots) : 0;
}

// Adds an entry to a set in region form when its region is listed: 0, or
// MEM_DUPLICATE_AREA; -1 when the region is new or the address does not
// fit the form.
inline int region_add_in_place(AreaSet& s, uint64_t address) {
  const uint64_t k = key(address);
  if (!region_fits(k)) return -1;
  AreaRegion* r = find_region(s, k);
  if (r == nullptr) return -1;
  const uint64_t g = granule(k), w = g / 64, bit = uint64_t{1} << (g % 64);
  AreaLeaf* l = r->leaf;
  if ((l->present[w] & bit) != 0) return MEM_DUPLICATE_AREA;
  l->present[w] |= bit;
  r->lines |= line_bit(k);
  if ((address & kPoolMark) != 0) {
    l->marked[w] |= bit;
    ++s.pool_areas;
  }
  ++r->used;
  ++s.count;
  return MEM_OK;
}

// Adds an entry when the set has room for it without growing: 0, or
// MEM_DUPLICATE_AREA; -1 when it must grow first (or take a new region, or
// change its form), or its limits are not yet set (nothing changed then;
// addcontextarea does that).
inline int add_in_place(AreaSet& s, uint64_t address) {
  // The region form never grows (its grow_limit is INT64_MAX): it is
  // tested first, so its path skips the count test.
  if (region_form(s)) return region_add_in_place(s, address);
  if (s.count >= s.grow_limit) return -1;
  const View v = view(s);
  const uint64_t k = key(address);
  uint64_t i = home(k, v.shift);
  for (uint64_t e; (e = v.slot[i]) != 0; i = (i + 1) & v.mask)
    if (key(e) == k) return MEM_DUPLICATE_AREA;
  v.slot[i] = address;
  ++s.count;
  s.pool_areas += static_cast<int32_t>(address & kPoolMark);
  return MEM_OK;
}

// add_in_place for the address of a new plain area: never pool-marked, so
// it is its own key and the pool-mark count stays as it is.
// Telling the compiler so lets it drop the masking and the count update.
inline int add_plain_in_place(AreaSet& s, uint64_t address) {
  assert((address & kPoolMark) == 0);
  if ((address & kPoolMark) != 0) __builtin_unreachable();
  return add_in_place(s, address);
}

// Backward-shift removal of the entry at slot i: later entries of the run
// that may sit at i move up, so every entry stays reachable from its home.
inline void erase_at(const View& v, uint64_t i) {
  uint64_t j = i;
  for (;;) {
    j = (j + 1) & v.mask;
    const uint64_t e = v.slot[j];
    if (e == 0) break;
    const uint64_t h = home(key(e), v.shift);
    if (((j - h) & v.mask) >= ((j - i) & v.mask)) {
      v.slot[i] = e;
      i = j;
    }
  }
  v.slot[i] = 0;
}

inline bool wants_shrink(const AreaSet& s) { return s.count < s.shrink_below; }

}  // namespace vrx::memory::areaset

namespace vrx::memory {
// Takes a region left empty by erase_spot out of the set (arealist.cpp).
VRX_INTERNAL void releaseemptyregion(AreaSet& set, AreaRegion* region);
}  // namespace vrx::memory
