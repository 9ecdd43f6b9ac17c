// The probe arithmetic of a context's area set (see AreaSet in memory.h),
// inline so that the allocate and release paths of plain heap areas need no
// call for it. arealist.cpp holds everything else of the set.
#pragma once

#include <cassert>
#include <cstdint>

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
inline int fill_shift(uint64_t slots) { return slots <= kQuarterFullSlots ? 2 : 1; }
inline bool fits(int64_t count, uint64_t slots) {
  const uint64_t n = static_cast<uint64_t>(count);
  return slots == static_cast<uint64_t>(kInlineAreaSlots) ? n * 4 <= slots * 3
                                                          : (n << fill_shift(slots)) <= slots;
}

// The most entries a table of `slots` slots holds within its fill limit.
inline int64_t fill_limit(uint64_t slots) {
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

// Sets grow_limit and shrink_below for the set's present table.
inline void set_limits(AreaSet& s) {
  const uint64_t slots =
      s.table != nullptr ? static_cast<uint64_t>(s.mask) + 1 : static_cast<uint64_t>(kInlineAreaSlots);
  s.grow_limit = fill_limit(slots);
  s.shrink_below = s.table != nullptr ? shrink_limit(slots) : 0;
}

// Adds an entry when the set has room for it without growing: 0, or
// MEM_DUPLICATE_AREA; -1 when it must grow first, or its limits are not yet
// set (nothing changed then; addcontextarea does that).
inline int add_in_place(AreaSet& s, uint64_t address) {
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
