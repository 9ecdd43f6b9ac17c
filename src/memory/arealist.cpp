// The area set of a context: an open-addressing table of its live areas,
// with the ascending order produced on demand for walks.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "memory/areaset.h"
#include "memory/memory.h"
#include "os/alloc.h"

namespace vrx::memory {

namespace {

using namespace areaset;

// Below this many entries a snapshot is sorted by comparison, above it by
// radix passes.
constexpr int64_t kRadixFrom = 256;
constexpr int kMaxDigitBits = 12;
constexpr int64_t kMaxDigits = int64_t{1} << kMaxDigitBits;
constexpr int64_t kMaxPasses = (64 + kMaxDigitBits - 1) / kMaxDigitBits;
// Bytes of the radix counters that follow a snapshot's work half.
constexpr size_t kCounterBytes = static_cast<size_t>(kMaxPasses * kMaxDigits) * sizeof(uint32_t);

// Emptying a set sorts with 8-bit digits, whose counters fit on the stack
// (8 KiB). Any runtime block of 64 KiB or more given back during a release
// makes the runtime heap consolidate and return its free top to the system,
// which the next allocations then fault in again page by page.
constexpr int kEmptyingDigitBits = 8;
constexpr int kEmptyingPasses = (64 + kEmptyingDigitBits - 1) / kEmptyingDigitBits;
// Bitmap words of an emptying order kept on the stack (16 KiB: 131072 area
// positions, 2 MiB of heap areas 16 bytes apart).
constexpr uint64_t kStackBitmapWords = 2048;

// A context emptied as a whole (deleted, freed, popped) keeps its runtime
// table as the process's one spare when it is of 64 KiB to 8 MiB: the next
// set that grows to that size clears it instead of asking the runtime heap.
// A block this large given back makes the heap merge its fast blocks and
// return its top to the system, which the next set then faults in again
// page by page; programs create and empty contexts of like sizes over and
// over (a step's work areas), so the spare is usually taken again.
constexpr uint64_t kSpareTableMinSlots = uint64_t{1} << 13;
constexpr uint64_t kSpareTableMaxSlots = uint64_t{1} << 20;

// A zeroed runtime table of `slots` slots, or null (the runtime heap hands
// large tables out as fresh zero pages without clearing them).
uint64_t* table_alloc(uint64_t slots) {
  MemoryState& st = memory_state;
  if (st.spare_area_table != nullptr && st.spare_area_slots == slots) {
    uint64_t* t = st.spare_area_table;
    st.spare_area_table = nullptr;
    st.spare_area_slots = 0;
    std::memset(t, 0, static_cast<size_t>(slots) * sizeof(uint64_t));
    return t;
  }
  return static_cast<uint64_t*>(os::rt_calloc(static_cast<size_t>(slots), sizeof(uint64_t)));
}

// The runtime table of a set emptied as a whole: kept as the spare (the
// newest one wins) or given back.
void table_retire(uint64_t* t, uint64_t slots) {
  MemoryState& st = memory_state;
  if (slots < kSpareTableMinSlots || slots > kSpareTableMaxSlots) {
    os::rt_free(t);
    return;
  }
  if (st.spare_area_table != nullptr) os::rt_free(st.spare_area_table);
  st.spare_area_table = t;
  st.spare_area_slots = slots;
}

// Puts an entry known to be absent at the first empty slot of its probe run.
inline void place(const View& v, uint64_t entry) {
  uint64_t i = home(key(entry), v.shift);
  while (v.slot[i] != 0) i = (i + 1) & v.mask;
  v.slot[i] = entry;
}

// Runtime table slots for `count` entries: the smallest table that holds
// them within its fill limit.
inline uint64_t slots_for(int64_t count) {
  const uint64_t n = static_cast<uint64_t>(count);
  if (n * 4 <= kQuarterFullSlots) return std::bit_ceil(n * 4 < 64 ? 64 : n * 4);
  return std::bit_ceil(n * 2 > kQuarterFullSlots * 2 ? n * 2 : kQuarterFullSlots * 2);
}

// Moves every entry into a table of `slots` slots (a power of two; the
// inline slots when it is kInlineAreaSlots). False, with nothing changed,
// when the runtime table cannot be had.
bool rehash(AreaSet& s, uint64_t slots) {
  const View old = view(s);
  uint64_t* fresh = nullptr;
  View to;
  if (slots == static_cast<uint64_t>(kInlineAreaSlots)) {
    // Only a runtime table shrinks back; the inline slots are empty then.
    assert(s.table != nullptr);
    std::memset(s.inline_slot, 0, sizeof s.inline_slot);
    to = View{s.inline_slot, slots - 1, kInlineAreaShift};
  } else {
    fresh = table_alloc(slots);
    if (fresh == nullptr) return false;
    to = View{fresh, slots - 1, 64 - std::countr_zero(slots)};
  }
  // Four slots a step (every table has a multiple of four): a table grows
  // at a quarter full and shrinks far below that, so most groups of four
  // are empty and cost one test.
  for (uint64_t i = 0; i <= old.mask; i += 4) {
    const uint64_t e0 = old.slot[i], e1 = old.slot[i + 1], e2 = old.slot[i + 2],
                   e3 = old.slot[i + 3];
    if ((e0 | e1 | e2 | e3) == 0) continue;
    if (e0 != 0) place(to, e0);
    if (e1 != 0) place(to, e1);
    if (e2 != 0) place(to, e2);
    if (e3 != 0) place(to, e3);
  }
  if (s.table != nullptr) os::rt_free(s.table);
  if (fresh != nullptr) {
    s.table = fresh;
    s.mask = static_cast<int64_t>(slots - 1);
    s.shift = to.shift;
    std::memset(s.inline_slot, 0, sizeof s.inline_slot);
  } else {
    s.table = nullptr;
    s.mask = 0;
    s.shift = 0;
  }
  set_limits(s);
  return true;
}

bool to_region_form(AreaSet& s, int64_t budget);
bool to_table_form(AreaSet& s, uint64_t slots);
bool region_make_room(AreaSet& s, uint64_t k);
bool region_room(AreaSet& s);
AreaLeaf* take_leaf(AreaSet& s);
uint64_t region_form_from();

// Leaves the region form may take in place of a table of `slots` slots.
inline int64_t leaf_budget(uint64_t slots) {
  const auto leaves = static_cast<int64_t>(slots * sizeof(uint64_t) / sizeof(AreaLeaf));
  return leaves > kRegionFormFreeLeaves ? leaves : kRegionFormFreeLeaves;
}

// Room for one more entry: within the fill limit of a table, or, in region
// form, for a new region (room in the region table and a spare leaf), so
// that the next add of an area's address needs no allocation. A table that
// must grow past region_form_from() slots takes the region form when its
// addresses allow and the regions cost no more than the larger table.
bool make_room(AreaSet& s) {
  if (region_form(s)) {
    if (!region_room(s)) return false;
    if (s.spare_leaf == nullptr) s.spare_leaf = take_leaf(s);
    return s.spare_leaf != nullptr;
  }
  const View v = view(s);
  if (fits(s.count + 1, v.mask + 1)) {
    set_limits(s);  // a zeroed set has none yet
    return true;
  }
  const uint64_t slots = slots_for(s.count + 1);
  if (slots > region_form_from() && to_region_form(s, leaf_budget(slots))) return make_room(s);
  return rehash(s, slots);
}

// A runtime table below its shrink limit shrinks to the table
// for twice its entries (or to the inline slots) when memory allows; after
// it at least one insert still needs no allocation, which keeps
// reservecontextarea's promise, and it is not due to shrink again at once.
void shrink(AreaSet& s) {
  uint64_t to = s.count * 2 <= 24 ? static_cast<uint64_t>(kInlineAreaSlots) : slots_for(s.count * 2);
  if (region_form(s)) {
    // Back to a table once the set is small (on failure the form stays).
    if (s.count < kRegionFormShrinkBelow) to_table_form(s, to);
    return;
  }
  if (to >= static_cast<uint64_t>(s.mask) + 1) return;
  rehash(s, to);  // on failure the larger table simply stays
}
inline void maybe_shrink(AreaSet& s) {
  if (wants_shrink(s)) shrink(s);
}

// Adds an entry when the table must grow first (slow path of addcontextarea).
__attribute__((noinline)) int grow_and_add(AreaSet& s, uint64_t address) {
  if (region_form(s)) {
    RegionSpot at;
    if (find_spot(s, key(address), at)) return MEM_DUPLICATE_AREA;
    if (!region_make_room(s, key(address))) return MEM_NO_LIST_SPACE;
    const int rc = add_in_place(s, address);  // in either form there is room now
    assert(rc == MEM_OK);
    return rc;
  }
  const View v = view(s);
  if (find_slot(v, key(address)) >= 0) return MEM_DUPLICATE_AREA;
  if (!make_room(s)) return MEM_NO_LIST_SPACE;
  if (region_form(s)) return grow_and_add(s, address);  // the set changed its form
  place(view(s), address);
  ++s.count;
  s.pool_areas += static_cast<int32_t>(address & kPoolMark);
  return MEM_OK;
}

#ifdef VRX_CHECKING
inline void checked(const ContextRecord* r) {
  const int finding = checkcontextareas(r);
  assert(finding == kAreaSetSound);
  (void)finding;
}
#else
inline void checked(const ContextRecord*) {}
#endif


// ---- region form

inline uint64_t region_slots(const AreaSet& s) { return static_cast<uint64_t>(s.region_mask) + 1; }

// The from-slots threshold in force (tests may raise it).
uint64_t region_form_from() {
  const uint64_t v = memory_state.region_form_from_slots;
  return v != 0 ? v : kRegionFormFromSlots;
}

// Puts a region entry known to be absent at the first empty slot of its run.
inline void place_region(AreaRegion* t, uint64_t mask, int shift, const AreaRegion& e) {
  uint64_t i = region_home(e.key, shift);
  while (t[i].key != 0) i = (i + 1) & mask;
  t[i] = e;
}

// A region table of `entries` entries (a power of two) holding the set's
// regions; false, with nothing changed, when it cannot be had.
bool resize_regions(AreaSet& s, uint64_t entries) {
  auto* fresh = static_cast<AreaRegion*>(os::rt_calloc(static_cast<size_t>(entries), sizeof(AreaRegion)));
  if (fresh == nullptr) return false;
  const int shift = 64 - std::countr_zero(entries);
  if (s.regions != nullptr) {
    for (uint64_t i = 0; i < region_slots(s); ++i)
      if (s.regions[i].key != 0) place_region(fresh, entries - 1, shift, s.regions[i]);
    os::rt_free(s.regions);
  }
  s.regions = fresh;
  s.region_mask = static_cast<int64_t>(entries - 1);
  s.region_shift = shift;
  return true;
}

// Room in the region table for one more region (at most half full).
bool region_room(AreaSet& s) {
  if (region_table_has_room(s)) return true;
  return resize_regions(s, region_slots(s) * 2);
}

// Leaves of emptied sets are kept process-wide, up to 2 MiB of them, like
// the spare table and for the same reason: an 8 KiB block given back after
// the areas it listed makes the runtime heap merge them all and hand its
// top back to the system, inside the delete that emptied the set, and the
// next fill faults it in again.
constexpr int64_t kSpareLeafLimit = 256;

// Keeps a leaf for reuse, or gives it back. A kept leaf is zero but for
// its first word, the link, so taking one clears a word, not 8 KiB: a
// region that empties and fills again over and over (one or two areas in
// it) costs no more than a table entry would. `dirty` names the lines that
// may still have bits set (its region's summary, for a set dropped whole):
// they are cleared here, once, in both bitmaps (a marked bit is always a
// present one too).
void keep_leaf(AreaLeaf* l, uint64_t dirty) {
  MemoryState& st = memory_state;
  if (st.spare_leaf_count >= kSpareLeafLimit) {
    os::rt_free(l);
    return;
  }
  for (; dirty != 0; dirty &= dirty - 1) {
    const uint64_t w = static_cast<uint64_t>(std::countr_zero(dirty)) * kAreaLineWords;
    std::memset(&l->present[w], 0, kAreaLineWords * sizeof(uint64_t));
    std::memset(&l->marked[w], 0, kAreaLineWords * sizeof(uint64_t));
  }
  std::memcpy(l, &st.spare_leaves, sizeof st.spare_leaves);
  st.spare_leaves = l;
  ++st.spare_leaf_count;
}

// A zeroed leaf: the set's spare, a kept one, or a new one (null when none
// can be had).
AreaLeaf* take_leaf(AreaSet& s) {
  if (s.spare_leaf != nullptr) {
    AreaLeaf* l = s.spare_leaf;
    s.spare_leaf = nullptr;
    return l;
  }
  MemoryState& st = memory_state;
  if (st.spare_leaves != nullptr) {
    AreaLeaf* l = st.spare_leaves;
    std::memcpy(&st.spare_leaves, l, sizeof st.spare_leaves);
    --st.spare_leaf_count;
    l->present[0] = 0;  // the link; the rest is zero already
    return l;
  }
  return static_cast<AreaLeaf*>(os::rt_calloc(1, sizeof(AreaLeaf)));
}

// Lists the region of key k with a fresh leaf (the caller made room in the
// region table and has the leaf); returns its entry.
AreaRegion* list_region(AreaSet& s, uint64_t k, AreaLeaf* leaf) {
  place_region(s.regions, region_slots(s) - 1, s.region_shift, AreaRegion{region_key(k), leaf, 0, 0});
  ++s.region_count;
  return find_region(s, k);
}

// Backward-shift removal of the region entry at slot i.
void erase_region_at(AreaSet& s, uint64_t i) {
  const uint64_t mask = region_slots(s) - 1;
  uint64_t j = i;
  for (;;) {
    j = (j + 1) & mask;
    const AreaRegion e = s.regions[j];
    if (e.key == 0) break;
    const uint64_t h = region_home(e.key, s.region_shift);
    if (((j - h) & mask) >= ((j - i) & mask)) {
      s.regions[i] = e;
      i = j;
    }
  }
  s.regions[i] = AreaRegion{};
  --s.region_count;
}

// An empty leaf back: kept as the set's spare when it has none (a region
// often empties and fills again), else kept process-wide.
inline void retire_leaf(AreaSet& s, AreaLeaf* l) {
  if (s.spare_leaf == nullptr)
    s.spare_leaf = l;
  else
    keep_leaf(l, 0);
}

// Gives back every leaf, the region table and the spare leaf, and leaves
// the region fields zeroed (the table form's fields are untouched).
// `leaves_clear`: every leaf's bits are known to be zero already.
void free_regions(AreaSet& s, bool leaves_clear = false) {
  for (uint64_t i = 0; i < region_slots(s); ++i)
    if (s.regions[i].key != 0) keep_leaf(s.regions[i].leaf, leaves_clear ? 0 : s.regions[i].lines);
  os::rt_free(s.regions);
  if (s.spare_leaf != nullptr) keep_leaf(s.spare_leaf, 0);
  s.regions = nullptr;
  s.region_mask = 0;
  s.region_shift = 0;
  s.region_count = 0;
  s.spare_leaf = nullptr;
}

// Memory the region form may take for `count` areas: as much as the table
// it replaces would (`factor` 1 when taking the form, 2 while in it, so a
// set near the line does not change its form at every new region), and
// never less than kRegionFormFreeLeaves leaves.
inline bool regions_affordable(int64_t regions, int64_t count, uint64_t factor) {
  return regions <= kRegionFormFreeLeaves ||
         static_cast<uint64_t>(regions) * sizeof(AreaLeaf) <= factor * slots_for(count) * sizeof(uint64_t);
}

// Calls visit(entry) for every area of a region in ascending order, from
// granule `from` on, while it returns true; false when it stopped. Only the
// lines the region's summary names are read: a scattered heap leaves a
// region a few dozen areas among its 64 lines. With `drain`, a word whose
// areas have all been visited is cleared (a set being emptied whole: its
// leaves then need no clearing when kept); the areas not yet visited stay
// listed throughout.
template <bool drain = false, class Visit>
inline bool scan_region(const AreaRegion& r, uint64_t from, Visit&& visit) {
  const uint64_t first = from / 64;
  for (uint64_t lines = r.lines & (~uint64_t{0} << (first / kAreaLineWords)); lines != 0;
       lines &= lines - 1) {
    const uint64_t start = static_cast<uint64_t>(std::countr_zero(lines)) * kAreaLineWords;
    for (uint64_t w = start < first ? first : start; w < start + kAreaLineWords; ++w) {
      uint64_t bits = r.leaf->present[w];
      if (w == first) bits &= ~uint64_t{0} << (from % 64);
      if (bits == 0) continue;
      for (; bits != 0; bits &= bits - 1) {
        const uint64_t bit = bits & (~bits + 1);
        const uint64_t g = w * 64 + static_cast<uint64_t>(std::countr_zero(bits));
        const uint64_t mark = (r.leaf->marked[w] & bit) != 0 ? kPoolMark : 0;
        if (!visit(granule_address(r.key, g) | mark)) return false;
      }
      if constexpr (drain) r.leaf->present[w] = 0;
    }
  }
  return true;
}

// The first entry (with its mark) above key `after`, or 0; the lowest entry
// when `first`.
uint64_t region_next(const AreaSet& s, uint64_t after, bool first) {
  uint64_t found = 0;
  auto take = [&found](uint64_t e) {
    found = e;
    return false;
  };
  uint64_t rk = 0;  // regions above this key are searched next
  if (!first) {
    rk = region_key(after);
    if (const AreaRegion* r = find_region(s, after)) {
      // The granule after `after`'s (an unaligned `after` lies within it).
      const uint64_t g = granule(after) + 1;
      if (g < kAreaLeafWords * 64 && !scan_region(*r, g, take)) return found;
    }
  }
  // The lowest listed region above rk (every listed region has an area).
  const AreaRegion* best = nullptr;
  for (uint64_t i = 0; i < region_slots(s); ++i) {
    const AreaRegion& r = s.regions[i];
    if (r.key != 0 && r.key > rk && (best == nullptr || r.key < best->key)) best = &r;
  }
  if (best != nullptr) scan_region(*best, 0, take);
  return found;
}

// Moves a set in table form to the region form; false, with nothing
// changed, when an address does not fit, the regions would cost more than
// `budget` leaves, or memory runs short.
bool to_region_form(AreaSet& s, int64_t budget) {
  AreaSet r{};
  if (!resize_regions(r, 64)) return false;
  const View v = view(s);
  bool ok = true;
  for (uint64_t i = 0; i <= v.mask && ok; ++i) {
    const uint64_t e = v.slot[i];
    if (e == 0) continue;
    if (!region_fits(key(e))) {
      ok = false;
      break;
    }
    if (find_region(r, key(e)) == nullptr) {
      AreaLeaf* leaf = nullptr;
      ok = r.region_count < budget && region_room(r) && (leaf = take_leaf(r)) != nullptr;
      if (!ok) break;
      list_region(r, key(e), leaf);
    }
    region_add_in_place(r, e);
  }
  if (!ok) {
    free_regions(r);
    return false;
  }
  assert(r.count == s.count && r.pool_areas == s.pool_areas);
  if (s.table != nullptr) os::rt_free(s.table);
  s.table = nullptr;
  s.mask = 0;
  s.shift = 0;
  std::memset(s.inline_slot, 0, sizeof s.inline_slot);
  s.regions = r.regions;
  s.region_mask = r.region_mask;
  s.region_shift = r.region_shift;
  s.region_count = r.region_count;
  s.spare_leaf = nullptr;
  set_limits(s);
  return true;
}

// Moves a set in region form to a table of `slots` slots (the inline slots
// when kInlineAreaSlots); false, with nothing changed, when the table
// cannot be had.
bool to_table_form(AreaSet& s, uint64_t slots) {
  View to;
  uint64_t* fresh = nullptr;
  if (slots == static_cast<uint64_t>(kInlineAreaSlots)) {
    to = View{s.inline_slot, slots - 1, kInlineAreaShift};
  } else {
    fresh = table_alloc(slots);
    if (fresh == nullptr) return false;
    to = View{fresh, slots - 1, 64 - std::countr_zero(slots)};
  }
  std::memset(s.inline_slot, 0, sizeof s.inline_slot);
  for (uint64_t i = 0; i < region_slots(s); ++i)
    if (s.regions[i].key != 0)
      scan_region(s.regions[i], 0, [&to](uint64_t e) {
        place(to, e);
        return true;
      });
  free_regions(s);
  s.table = fresh;
  s.mask = fresh != nullptr ? static_cast<int64_t>(slots - 1) : 0;
  s.shift = fresh != nullptr ? to.shift : 0;
  set_limits(s);
  return true;
}

// Room for one more area of key k in a set in region form: true when the
// add will not allocate. A new region takes the spare leaf when there is
// one (a reservation made it), else a new leaf while the form stays
// affordable; otherwise, and for an address the form cannot hold, the set
// moves to a table with room. False, with nothing listed, when memory runs
// short.
bool region_make_room(AreaSet& s, uint64_t k) {
  if (region_fits(k)) {
    if (find_region(s, k) != nullptr) return true;
    if (s.spare_leaf != nullptr || regions_affordable(s.region_count + 1, s.count + 1, 2)) {
      AreaLeaf* leaf = nullptr;
      if (!region_room(s) || (leaf = take_leaf(s)) == nullptr) return false;
      list_region(s, k, leaf);
      return true;
    }
  }
  return to_table_form(s, slots_for(s.count + 1));
}

// ---- ordered snapshots

// Sorts entries by address (bit 0 ignored); `work` has room for n more
// entries, `counts` for kMaxPasses * kMaxDigits counters (unused, and may be
// null, below kRadixFrom entries).
void sort_entries(uint64_t* v, uint64_t* work, uint32_t* counts, int64_t n,
                  int max_digit_bits = kMaxDigitBits) {
  if (n < kRadixFrom) {
    std::sort(v, v + n, [](uint64_t a, uint64_t b) { return key(a) < key(b); });
    return;
  }
  // Least significant digit first over the offsets from the lowest address,
  // without the low bits that all offsets share (areas are aligned), in as
  // few passes of at most 12 bits as the span needs; the counts of every
  // pass come from one read.
  const uint64_t first = key(v[0]);
  uint64_t low = first, high = first, varying = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t k = key(v[i]);
    low = std::min(low, k);
    high = std::max(high, k);
    varying |= k ^ first;
  }
  const int drop = varying == 0 ? 0 : std::countr_zero(varying);
  const int bits = std::bit_width((high - low) >> drop);
  if (bits == 0) return;
  const int passes = (bits + max_digit_bits - 1) / max_digit_bits;
  const int digit = (bits + passes - 1) / passes;
  const uint64_t digit_mask = (uint64_t{1} << digit) - 1;
  const int64_t stride = int64_t{1} << max_digit_bits;
  std::memset(counts, 0, static_cast<size_t>(passes * stride) * sizeof(uint32_t));
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t d = (key(v[i]) - low) >> drop;
    for (int p = 0; p < passes; ++p) ++counts[p * stride + ((d >> (p * digit)) & digit_mask)];
  }
  uint64_t* from = v;
  uint64_t* to = work;
  for (int p = 0; p < passes; ++p) {
    uint32_t* c = counts + p * stride;
    uint32_t sum = 0;
    for (uint64_t d = 0; d <= digit_mask; ++d) {
      const uint32_t here = c[d];
      c[d] = sum;
      sum += here;
    }
    const int shift = drop + p * digit;
    for (int64_t i = 0; i < n; ++i) to[c[((key(from[i]) - low) >> shift) & digit_mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != v) std::memcpy(v, from, static_cast<size_t>(n) * sizeof(uint64_t));
}

// Without memory for a snapshot: the next entry above `after` (the lowest
// when `first`), found by a scan of the table each time (quadratic, but it
// never fails), or read off the bitmaps in region form.
void walk_without_snapshot(const AreaSet& s, bool (*visit)(uint64_t, void*), void* data) {
  uint64_t after = 0;
  bool first = true;
  for (;;) {
    if (region_form(s)) {
      const uint64_t e = region_next(s, after, first);
      if (e == 0 || !visit(e, data)) return;
      after = key(e);
      first = false;
      continue;
    }
    const View v = view(s);  // again each time: the visitor may change the set
    uint64_t best = 0;
    bool found = false;
    for (uint64_t i = 0; i <= v.mask; ++i) {
      const uint64_t e = v.slot[i];
      if (e == 0 || (!first && key(e) <= after)) continue;
      if (!found || key(e) < key(best)) {
        best = e;
        found = true;
      }
    }
    if (!found) return;
    after = key(best);
    first = false;
    if (!visit(best, data)) return;
  }
}

}  // namespace

void releaseemptyregion(AreaSet& s, AreaRegion* region) {
  assert(region->used == 0);
  retire_leaf(s, region->leaf);
  erase_region_at(s, static_cast<uint64_t>(region - s.regions));
}

int findareaentry(const ContextRecord* r, uint64_t address) {
  return findareaslot(r, address) >= 0 ? 1 : 0;
}

uint64_t contextareaentry(const ContextRecord* r, uint64_t address) {
  if (region_form(r->areas)) {
    RegionSpot at;
    if (!find_spot(r->areas, key(address), at)) return 0;
    return key(address) | (spot_marked(r->areas, at) ? kPoolMark : 0);
  }
  const View v = view(r->areas);
  const int64_t i = find_slot(v, key(address));
  return i >= 0 ? v.slot[i] : 0;
}

int reservecontextarea(ContextRecord* r) {
  return make_room(r->areas) ? MEM_OK : MEM_NO_LIST_SPACE;
}

int addcontextarea(ContextRecord* r, uint64_t address) {
  AreaSet& s = r->areas;
  int rc = add_in_place(s, address);
  if (rc < 0) rc = grow_and_add(s, address);
  checked(r);
  return rc;
}

// In region form the "slot" is the area's address (user addresses are
// below 2^63, so it is never negative).
int64_t findareaslot(const ContextRecord* r, uint64_t address) {
  if (region_form(r->areas)) {
    RegionSpot at;
    return find_spot(r->areas, key(address), at) ? static_cast<int64_t>(key(address)) : -1;
  }
  return find_slot(view(r->areas), key(address));
}

void shrinkcontextareas(ContextRecord* r) {
  shrink(r->areas);
  checked(r);
}

void removeareaslot(ContextRecord* r, int64_t slot) {
  AreaSet& s = r->areas;
  if (region_form(s)) {
    RegionSpot at;
    const bool listed = find_spot(s, static_cast<uint64_t>(slot), at);
    assert(listed);
    if (!listed) return;
    if (erase_spot(s, at)) releaseemptyregion(s, at.region);
    maybe_shrink(s);
    checked(r);
    return;
  }
  const View v = view(s);
  s.pool_areas -= static_cast<int32_t>(v.slot[slot] & kPoolMark);
  erase_at(v, static_cast<uint64_t>(slot));
  --s.count;
  maybe_shrink(s);
  checked(r);
}

int removecontextarea(ContextRecord* r, uint64_t address) {
  const int64_t i = findareaslot(r, address);
  if (i < 0) return MEM_NOT_FOUND;
  removeareaslot(r, i);
  return MEM_OK;
}

int markcontextarea(ContextRecord* r, uint64_t address, bool pool) {
  if (region_form(r->areas)) {
    AreaSet& s = r->areas;
    RegionSpot at;
    if (!find_spot(s, key(address), at)) return MEM_NOT_FOUND;
    uint64_t& word = at.region->leaf->marked[at.word];
    const bool was = (word & at.bit) != 0;
    s.pool_areas += static_cast<int32_t>((pool ? 1 : 0) - (was ? 1 : 0));
    word = pool ? (word | at.bit) : (word & ~at.bit);
    return MEM_OK;
  }
  const View v = view(r->areas);
  const int64_t i = find_slot(v, key(address));
  if (i < 0) return MEM_NOT_FOUND;
  uint64_t& entry = v.slot[i];
  r->areas.pool_areas += static_cast<int32_t>((pool ? 1 : 0) - (entry & kPoolMark));
  entry = pool ? (entry | kPoolMark) : key(entry);
  return MEM_OK;
}

int64_t removecontextareasbetween(ContextRecord* r, uint64_t low, uint64_t high) {
  AreaSet& s = r->areas;
  if (region_form(s)) {
    int64_t removed = 0;
    for (uint64_t i = 0; i < region_slots(s);) {
      AreaRegion& reg = s.regions[i];
      const uint64_t first = granule_address(reg.key, 0);
      const uint64_t last = first + (uint64_t{1} << kAreaRegionBits) - 1;
      if (reg.key == 0 || last <= low || first >= high) {
        ++i;
        continue;
      }
      AreaLeaf* l = reg.leaf;
      for (uint64_t w = 0; w < kAreaLeafWords; ++w) {
        if ((reg.lines >> (w / kAreaLineWords) & 1) == 0) {
          w += kAreaLineWords - 1;
          continue;
        }
        for (uint64_t bits = l->present[w]; bits != 0; bits &= bits - 1) {
          const uint64_t bit = bits & (~bits + 1);
          const uint64_t k = granule_address(reg.key, w * 64 + static_cast<uint64_t>(std::countr_zero(bits)));
          if (k <= low || k >= high) continue;
          l->present[w] &= ~bit;
          if ((l->marked[w] & bit) != 0) {
            l->marked[w] &= ~bit;
            --s.pool_areas;
          }
          --reg.used;
          --s.count;
          ++removed;
        }
      }
      // An emptied region leaves the table; the backward shift may bring
      // another entry to slot i, which is looked at next.
      if (reg.used == 0)
        releaseemptyregion(s, &reg);
      else
        ++i;
    }
    if (removed == 0) return 0;
    maybe_shrink(s);
    checked(r);
    return removed;
  }
  const View v = view(s);
  int64_t removed = 0;
  for (uint64_t i = 0; i <= v.mask; ++i) {
    const uint64_t k = key(v.slot[i]);
    if (v.slot[i] != 0 && k > low && k < high) {
      s.pool_areas -= static_cast<int32_t>(v.slot[i] & kPoolMark);
      v.slot[i] = 0;
      ++removed;
    }
  }
  if (removed == 0) return 0;
  // The cleared slots may cut probe runs: starting after an empty slot,
  // every entry is taken out and put back in probe order, which lands each
  // at or before its old place.
  uint64_t start = 0;
  while (v.slot[start] != 0) ++start;
  for (uint64_t n = 1; n <= v.mask; ++n) {
    const uint64_t i = (start + n) & v.mask;
    const uint64_t e = v.slot[i];
    if (e == 0) continue;
    v.slot[i] = 0;
    place(v, e);
  }
  s.count -= removed;
  maybe_shrink(s);
  checked(r);
  return removed;
}

int64_t contextareacount(const ContextRecord* r) { return r->areas.count; }

uint64_t nextcontextarea(const ContextRecord* r, uint64_t after) {
  if (region_form(r->areas)) return key(region_next(r->areas, key(after), false));
  const View v = view(r->areas);
  const uint64_t a = key(after);
  uint64_t best = 0;
  for (uint64_t i = 0; i <= v.mask; ++i) {
    const uint64_t k = key(v.slot[i]);
    if (v.slot[i] != 0 && k > a && (best == 0 || k < best)) best = k;
  }
  return best;
}

namespace {
// dropcontextareas; `leaves_clear`: the set was drained (no bit is set).
void drop_areas(AreaSet& s, bool leaves_clear) {
  if (region_form(s)) free_regions(s, leaves_clear);
  if (s.table != nullptr) table_retire(s.table, static_cast<uint64_t>(s.mask) + 1);
  s.table = nullptr;
  s.count = 0;
  s.mask = 0;
  s.shift = 0;
  s.pool_areas = 0;
  std::memset(s.inline_slot, 0, sizeof s.inline_slot);
  set_limits(s);
}
}  // namespace

void dropcontextareas(ContextRecord* r) { drop_areas(r->areas, false); }

void walkcontextareas(const ContextRecord* r, bool (*visit)(uint64_t entry, void* data),
                      void* data) {
  const AreaSet& s = r->areas;
  const int64_t n = s.count;
  if (n == 0) return;
  uint64_t small[2 * kInlineAreaSlots];
  uint64_t* snap = small;
  const size_t snap_bytes = static_cast<size_t>(n) * 2 * sizeof(uint64_t) + kCounterBytes;
  if (n > kInlineAreaSlots) {
    snap = static_cast<uint64_t*>(os::rt_malloc(snap_bytes));
    if (snap == nullptr) {
      walk_without_snapshot(s, visit, data);
      return;
    }
  }
  int64_t m = 0;
  if (region_form(s)) {
    for (uint64_t i = 0; i < region_slots(s); ++i)
      if (s.regions[i].key != 0)
        scan_region(s.regions[i], 0, [snap, &m](uint64_t e) {
          snap[m++] = e;
          return true;
        });
  } else {
    const View v = view(s);
    for (uint64_t i = 0; i <= v.mask; ++i)
      if (v.slot[i] != 0) snap[m++] = v.slot[i];
  }
  assert(m == n);
  sort_entries(snap, snap + n, reinterpret_cast<uint32_t*>(snap + 2 * n), m);
  for (int64_t i = 0; i < m; ++i)
    if (!visit(snap[i], data)) break;
  if (snap != small) os::rt_free(snap);
}

void releasecontextareas(ContextRecord* r, bool (*visit)(uint64_t entry, void* data), void* data) {
  AreaSet& s = r->areas;
  const int64_t n = s.count;
  if (region_form(s) && s.pool_areas == 0) {
    // The visitor leaves the set alone, so its regions are read in place:
    // listed entries to the front of the region table, in ascending order
    // of region, each region's areas off its bitmap.
    int64_t m = 0;
    for (uint64_t i = 0; i < region_slots(s); ++i)
      if (s.regions[i].key != 0) s.regions[m++] = s.regions[i];
    std::sort(s.regions, s.regions + m,
              [](const AreaRegion& a, const AreaRegion& b) { return a.key < b.key; });
    for (int64_t i = m; i < static_cast<int64_t>(region_slots(s)); ++i) s.regions[i] = AreaRegion{};
    // Drained as it goes (no pool areas: no marks to clear), so that the
    // emptied leaves are kept without clearing 8 KiB each.
    bool drained = true;
    for (int64_t i = 0; i < m && drained; ++i)
      drained = scan_region<true>(s.regions[i], 0, [visit, data](uint64_t e) { return visit(e, data); });
    drop_areas(s, drained);
    return;
  }
  // A pool area's release may look the set up again (it releases the areas
  // inside the pool), so the table must stay sound while any is listed.
  if (s.table == nullptr || s.pool_areas != 0 || n == 0) {
    walkcontextareas(r, visit, data);
    dropcontextareas(r);
    return;
  }
  // The set is emptied as a whole, so its own table serves as the snapshot:
  // the entries move to its front and the slots behind them (a table is at
  // most half full) are the work space. No entry is removed one by one
  // and no snapshot is allocated, touched and given back. No entry carries
  // the pool mark here, so an entry is its address.
  const View v = view(s);
  int64_t m = 0;
  // Eight slots a step (a runtime table has at least 64, a power of two):
  // this pass reads the whole table, most of it empty, so its loop overhead
  // counts. Each slot is read before any write can reach it (m <= i).
  for (uint64_t i = 0; i <= v.mask; i += 8) {
    const uint64_t e0 = v.slot[i], e1 = v.slot[i + 1], e2 = v.slot[i + 2], e3 = v.slot[i + 3];
    const uint64_t e4 = v.slot[i + 4], e5 = v.slot[i + 5], e6 = v.slot[i + 6], e7 = v.slot[i + 7];
    v.slot[m] = e0;
    m += e0 != 0;
    v.slot[m] = e1;
    m += e1 != 0;
    v.slot[m] = e2;
    m += e2 != 0;
    v.slot[m] = e3;
    m += e3 != 0;
    v.slot[m] = e4;
    m += e4 != 0;
    v.slot[m] = e5;
    m += e5 != 0;
    v.slot[m] = e6;
    m += e6 != 0;
    v.slot[m] = e7;
    m += e7 != 0;
  }
  assert(m == n && 2 * static_cast<uint64_t>(n) <= v.mask + 1);
  // Two entries a step (the table has room for a copy of the last one when
  // n is odd: it is at most half full).
  v.slot[n] = v.slot[n - 1];
  uint64_t low = v.slot[0], high = v.slot[0], all_ones = 0, all_zeros = ~uint64_t{0};
  for (int64_t i = 0; i < n; i += 2) {
    const uint64_t e = v.slot[i], f = v.slot[i + 1];
    low = std::min(low, std::min(e, f));
    high = std::max(high, std::max(e, f));
    all_ones |= e | f;
    all_zeros &= e & f;
  }
  // Work space: the slots behind the entries and the copy of the last one.
  const uint64_t spare = v.mask - static_cast<uint64_t>(n);
  // Areas are aligned alike: the low bits where all addresses agree carry
  // nothing, and what is left of the offsets from the lowest address numbers
  // distinct positions. When a bit per position fits behind the entries
  // (areas lie close together, as heap areas do), the ascending order is
  // read off that bitmap: one pass to set the bits, one to read them.
  const uint64_t varying = all_ones ^ all_zeros;
  const int drop = varying == 0 ? 0 : std::countr_zero(varying);
  const uint64_t positions = ((high - low) >> drop) + 1;
  const uint64_t words = (positions + 63) / 64;
  if (words <= spare) {
    // A small bitmap goes on the stack and the table back to the runtime
    // heap before any area: given back after them, a block this large makes
    // the heap merge every area just freed at once, inside this call.
    uint64_t stack_bits[kStackBitmapWords];
    uint64_t* bits = words <= kStackBitmapWords ? stack_bits : v.slot + n + 1;
    std::memset(bits, 0, static_cast<size_t>(words) * sizeof(uint64_t));
    // Two entries a step, over the copy of the last one when n is odd
    // (setting its bit twice); a bitmap behind the entries starts after
    // that copy.
    for (int64_t i = 0; i < n; i += 2) {
      const uint64_t p = (v.slot[i] - low) >> drop, q = (v.slot[i + 1] - low) >> drop;
      bits[p / 64] |= uint64_t{1} << (p % 64);
      bits[q / 64] |= uint64_t{1} << (q % 64);
    }
    if (bits == stack_bits) dropcontextareas(r);
    for (uint64_t w = 0; w < words; ++w) {
      const uint64_t first = low + ((w * 64) << drop);  // the address of bit 0 of word w
      for (uint64_t b = bits[w]; b != 0; b &= b - 1) {
        if (!visit(first + (static_cast<uint64_t>(std::countr_zero(b)) << drop), data)) {
          dropcontextareas(r);
          return;
        }
      }
    }
    dropcontextareas(r);
    return;
  }
  // Areas spread widely: radix passes, with the counters behind the work
  // half when the table has room (12-bit digits, fewer passes), else on the
  // stack (8-bit digits).
  uint32_t stack_counts[kEmptyingPasses << kEmptyingDigitBits];
  if ((v.mask + 1 - 2 * static_cast<uint64_t>(n)) * sizeof(uint64_t) >= kCounterBytes)
    sort_entries(v.slot, v.slot + n, reinterpret_cast<uint32_t*>(v.slot + 2 * n), n);
  else
    sort_entries(v.slot, v.slot + n, stack_counts, n, kEmptyingDigitBits);
  for (int64_t i = 0; i < n; ++i)
    if (!visit(v.slot[i], data)) break;
  dropcontextareas(r);
}

namespace {

// checkcontextareas for a set in region form.
int check_regions(const AreaSet& s) {
  const uint64_t slots = region_slots(s);
  if (s.table != nullptr || s.region_mask <= 0 || !std::has_single_bit(slots) ||
      s.region_shift != 64 - std::countr_zero(slots) || s.grow_limit != INT64_MAX ||
      s.shrink_below != kRegionFormShrinkBelow)
    return kAreaSetBadShape;
  for (uint64_t w : s.inline_slot)
    if (w != 0) return kAreaSetBadShape;
  int64_t regions = 0, areas = 0, marked = 0;
  for (uint64_t i = 0; i < slots; ++i) {
    const AreaRegion& e = s.regions[i];
    if (e.key == 0) continue;
    ++regions;
    for (uint64_t j = region_home(e.key, s.region_shift); j != i; j = (j + 1) & (slots - 1)) {
      if (s.regions[j].key == 0) return kAreaSetUnreachable;
      if (s.regions[j].key == e.key) return kAreaSetDuplicate;
    }
    int64_t used = 0;
    for (uint64_t w = 0; w < kAreaLeafWords; ++w) {
      if (e.leaf->present[w] != 0 && (e.lines >> (w / kAreaLineWords) & 1) == 0)
        return kAreaSetHiddenLine;
      if ((e.leaf->marked[w] & ~e.leaf->present[w]) != 0) return kAreaSetPoolCount;
      used += std::popcount(e.leaf->present[w]);
      marked += std::popcount(e.leaf->marked[w]);
    }
    if (used != e.used || used == 0) return kAreaSetCountMismatch;
    areas += used;
  }
  if (regions != s.region_count) return kAreaSetCountMismatch;
  if (static_cast<uint64_t>(regions) * 2 > slots) return kAreaSetOverfull;
  if (areas != s.count) return kAreaSetCountMismatch;
  if (marked != s.pool_areas) return kAreaSetPoolCount;
  return kAreaSetSound;
}

}  // namespace

int checkcontextareas(const ContextRecord* r) {
  const AreaSet& s = r->areas;
  if (region_form(s)) return check_regions(s);
  if (s.table != nullptr) {
    const uint64_t slots = static_cast<uint64_t>(s.mask) + 1;
    if (s.mask <= 0 || !std::has_single_bit(slots) || s.shift != 64 - std::countr_zero(slots))
      return kAreaSetBadShape;
  }
  const View v = view(s);
  int64_t occupied = 0, marked = 0;
  for (uint64_t i = 0; i <= v.mask; ++i) {
    const uint64_t e = v.slot[i];
    if (e == 0) continue;
    ++occupied;
    marked += static_cast<int64_t>(e & kPoolMark);
    for (uint64_t j = home(key(e), v.shift); j != i; j = (j + 1) & v.mask) {
      if (v.slot[j] == 0) return kAreaSetUnreachable;
      if (key(v.slot[j]) == key(e)) return kAreaSetDuplicate;
    }
  }
  if (occupied != s.count) return kAreaSetCountMismatch;
  if (!fits(s.count, v.mask + 1)) return kAreaSetOverfull;
  // Limits are set with the table (a zeroed set with no entries has none).
  AreaSet expected = s;
  set_limits(expected);
  if ((s.grow_limit != 0 || s.count != 0) &&
      (s.grow_limit != expected.grow_limit || s.shrink_below != expected.shrink_below))
    return kAreaSetBadShape;
  if (marked != s.pool_areas) return kAreaSetPoolCount;
  return kAreaSetSound;
}

}  // namespace vrx::memory
