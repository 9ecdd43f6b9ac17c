// Boundary-tag sub-allocator working inside one memory pool: fast bins,
// an unsorted bin, exact small bins, sorted large bins and a top chunk.
#include "memory/suballocator.h"

#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

#if defined(VRX_VALGRIND) && VRX_VALGRIND
#include <valgrind/memcheck.h>
#endif
#if defined(VRX_ASAN) && VRX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vrx::memory {
namespace {

// ---------------------------------------------------------------------------
// Memory-checking tools. Outside live blocks every byte of the heap part of
// a pool is kept inaccessible, so reading a freed block or past a block's
// end is reported as for heap blocks. The allocator's own words (sizes,
// list links) are opened for the single access and closed again. In plain
// builds all of this compiles to nothing.
#if defined(VRX_VALGRIND) && VRX_VALGRIND
constexpr bool kTools = true;
inline void tool_open(uintptr_t a, uint64_t n) { VALGRIND_MAKE_MEM_DEFINED(a, n); }
inline void tool_close(uintptr_t a, uint64_t n) { VALGRIND_MAKE_MEM_NOACCESS(a, n); }
inline void tool_pool_created(PoolLayout* l) {
  if (VALGRIND_MEMPOOL_EXISTS(l)) VALGRIND_DESTROY_MEMPOOL(l);
  VALGRIND_CREATE_MEMPOOL_EXT(l, 0, 0, VALGRIND_MEMPOOL_METAPOOL);
}
inline void tool_block_alloc(PoolLayout* l, uintptr_t p, uint64_t n) {
  VALGRIND_MEMPOOL_ALLOC(l, p, n);
}
inline void tool_block_free(PoolLayout* l, uintptr_t p, uint64_t usable) {
  VALGRIND_MEMPOOL_FREE(l, p);
  VALGRIND_MAKE_MEM_NOACCESS(p, usable);
}
inline void tool_block_resize(PoolLayout* l, uintptr_t p, uint64_t n, uint64_t usable) {
  VALGRIND_MEMPOOL_CHANGE(l, p, p, n);
  VALGRIND_MAKE_MEM_DEFINED(p, n);
  VALGRIND_MAKE_MEM_NOACCESS(p + n, usable - n);
}
#elif defined(VRX_ASAN) && VRX_ASAN
constexpr bool kTools = true;
inline void tool_open(uintptr_t a, uint64_t n) { ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(a), n); }
inline void tool_close(uintptr_t a, uint64_t n) { ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(a), n); }
inline void tool_pool_created(PoolLayout*) {}
inline void tool_block_alloc(PoolLayout*, uintptr_t p, uint64_t n) { tool_open(p, n); }
inline void tool_block_free(PoolLayout*, uintptr_t p, uint64_t usable) { tool_close(p, usable); }
inline void tool_block_resize(PoolLayout*, uintptr_t p, uint64_t n, uint64_t usable) {
  tool_open(p, n);
  tool_close(p + n, usable - n);
}
#else
constexpr bool kTools = false;
inline void tool_open(uintptr_t, uint64_t) {}
inline void tool_close(uintptr_t, uint64_t) {}
inline void tool_pool_created(PoolLayout*) {}
inline void tool_block_alloc(PoolLayout*, uintptr_t, uint64_t) {}
inline void tool_block_free(PoolLayout*, uintptr_t, uint64_t) {}
inline void tool_block_resize(PoolLayout*, uintptr_t, uint64_t, uint64_t) {}
#endif

// ---------------------------------------------------------------------------
// Chunk words (see the layout comment in suballocator.h).
constexpr uint64_t kPrevInUse = 1;
constexpr uint64_t kInUnsorted = 2;
constexpr uint64_t kSizeMask = ~uint64_t{15};
constexpr uint64_t kHeaderBytes = 16;     // previous size + size word
constexpr uint64_t kMaxRequest = ~uint64_t{0} - 63;  // 2^64 - 64

inline uint64_t ld(uintptr_t a) {
  if constexpr (kTools) tool_open(a, 8);
  uint64_t v = *reinterpret_cast<const uint64_t*>(a);
  if constexpr (kTools) tool_close(a, 8);
  return v;
}
inline void st(uintptr_t a, uint64_t v) {
  if constexpr (kTools) tool_open(a, 8);
  *reinterpret_cast<uint64_t*>(a) = v;
  if constexpr (kTools) tool_close(a, 8);
}

inline uint64_t head(uintptr_t c) { return ld(c + 8); }
inline void set_head(uintptr_t c, uint64_t v) { st(c + 8, v); }
inline uint64_t csize(uintptr_t c) { return head(c) & kSizeMask; }
inline bool prev_in_use(uintptr_t c) { return (head(c) & kPrevInUse) != 0; }
inline uint64_t prev_size(uintptr_t c) { return ld(c); }
inline void set_foot(uintptr_t c, uint64_t size) { st(c + size, size); }
inline uintptr_t link_next(uintptr_t c) { return ld(c + 16); }
inline uintptr_t link_prev(uintptr_t c) { return ld(c + 24); }
inline void set_link_next(uintptr_t c, uintptr_t v) { st(c + 16, v); }
inline void set_link_prev(uintptr_t c, uintptr_t v) { st(c + 24, v); }
inline bool in_use(uintptr_t c) { return prev_in_use(c + csize(c)); }
// Large free chunks (256 bytes and more) in a large bin: the first chunk of
// each run of equal sizes (its run head) links the run heads of its bin in a
// ring of ascending sizes, by words 4 and 5; any other chunk of the bin
// keeps 0 there. A place in the bin is then found by stepping over sizes,
// not over every chunk of one size.
inline uintptr_t run_next(uintptr_t c) { return ld(c + 32); }
inline uintptr_t run_prev(uintptr_t c) { return ld(c + 40); }
inline void set_run(uintptr_t c, uintptr_t next, uintptr_t prev) {
  st(c + 32, next);
  st(c + 40, prev);
}
inline void mark_next_in_use(uintptr_t c, uint64_t size) {
  set_head(c + size, head(c + size) | kPrevInUse);
}

// Fast chunks go up to kFastChunkLimit bytes: only the first slots of the
// fast bins are ever used (size / 16 - 2 for sizes 32..80), the rest stay 0.
constexpr uint64_t kFastSlotsUsed = kFastChunkLimit / 16 - 1;
static_assert(kFastSlotsUsed < kFastBinSlots, "an unused fast slot remains");

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline uint64_t round_up(uint64_t v, uint64_t m) { return (v + m - 1) & ~(m - 1); }

// Bin of a free chunk size (not for the unsorted bin).
inline int bin_index(uint64_t size) {
  if (size < kSmallChunkLimit) return static_cast<int>(size / 8);
  int k = std::bit_width(size) - 1;
  int idx = 32 + 4 * (k - 8) + static_cast<int>((size >> (k - 2)) & 3);
  return idx > kBinCount - 1 ? kBinCount - 1 : idx;
}

inline uint64_t top_size(const SubState& s) { return head(s.top) & kSizeMask; }

inline void map_set(SubState& s, int i) { s.binmap[i >> 5] |= 1u << (i & 31); }
inline void map_clear(SubState& s, int i) { s.binmap[i >> 5] &= ~(1u << (i & 31)); }

// ---------------------------------------------------------------------------
// Bin lists. Every bin is a doubly linked list from `first` to `last`; new
// chunks go in front, the small and unsorted bins are taken from the back
// (oldest first), the large bins are kept in ascending size order.

// First run head of large bin i whose size is at least `size`, or 0.
inline uintptr_t first_at_least(const SubState& s, int i, uint64_t size) {
  const uintptr_t first = s.bins[i].first;
  if (!first) return 0;
  uintptr_t h = first;
  do {
    if (csize(h) >= size) return h;
    h = run_next(h);
  } while (h != first);
  return 0;
}

// Takes large chunk c out of the run-head ring: its successor of the same
// size becomes the run head, or the run leaves the ring.
inline void run_unlink(uintptr_t c, uint64_t size) {
  const uintptr_t rn = run_next(c);
  if (!rn) return;  // not a run head
  const uintptr_t rp = run_prev(c);
  const uintptr_t n = link_next(c);
  if (n && csize(n) == size) {
    if (rn == c) {
      set_run(n, n, n);
    } else {
      set_run(n, rn, rp);
      st(rn + 40, n);
      st(rp + 32, n);
    }
  } else if (rn != c) {
    st(rp + 32, rn);
    st(rn + 40, rp);
  }
  set_run(c, 0, 0);
}

// Unlinks c from the list of bin b; the caller keeps the map and the ring.
inline void list_unlink(SubBin& b, uintptr_t c) {
  const uintptr_t n = link_next(c), p = link_prev(c);
  if (p) set_link_next(p, n); else b.first = n;
  if (n) set_link_prev(n, p); else b.last = p;
}

// Unlinks the last chunk c of bin b.
inline void list_pop_last(SubBin& b, uintptr_t c) {
  const uintptr_t p = link_prev(c);
  b.last = p;
  if (p) set_link_next(p, 0); else b.first = 0;
}

inline void list_push_front(SubBin& b, uintptr_t c) {
  const uintptr_t f = b.first;
  set_link_next(c, f);
  set_link_prev(c, 0);
  if (f) set_link_prev(f, c); else b.last = c;
  b.first = c;
}

// Takes c (of `size` bytes) out of sized bin i, clearing the map bit when
// the bin empties.
inline void bin_remove(SubState& s, int i, uintptr_t c, uint64_t size) {
  if (i >= 32) run_unlink(c, size);
  list_unlink(s.bins[i], c);
  if (!s.bins[i].first) map_clear(s, i);
}

// Puts a large free chunk (its head already without kInUnsorted) in bin i.
// The bin is ascending: the chunk goes before the first chunk at least as
// large, which is the head of its run; the new chunk heads that run now.
void large_place(SubState& s, int i, uintptr_t c, uint64_t size) {
  SubBin& b = s.bins[i];
  const uintptr_t first = b.first;
  if (!first) {
    set_link_next(c, 0);
    set_link_prev(c, 0);
    b.first = c;
    b.last = c;
    set_run(c, c, c);
    map_set(s, i);
    return;
  }
  const uintptr_t at = first_at_least(s, i, size);
  if (!at) {
    const uintptr_t l = b.last;
    set_link_next(c, 0);
    set_link_prev(c, l);
    set_link_next(l, c);
    b.last = c;
  } else {
    const uintptr_t p = link_prev(at);
    set_link_next(c, at);
    set_link_prev(c, p);
    set_link_prev(at, c);
    if (p) set_link_next(p, c); else b.first = c;
  }
  if (at && csize(at) == size) {
    const uintptr_t rn = run_next(at), rp = run_prev(at);
    if (rn == at) {
      set_run(c, c, c);
    } else {
      set_run(c, rn, rp);
      st(rn + 40, c);
      st(rp + 32, c);
    }
    set_run(at, 0, 0);
  } else {
    // A new size: into the ring before `at`, or last (before the first).
    const uintptr_t rn = at ? at : first;
    const uintptr_t rp = run_prev(rn);
    set_run(c, rn, rp);
    st(rp + 32, c);
    st(rn + 40, c);
  }
}

// Puts a free chunk (its head already without kInUnsorted) in its sized bin.
inline void bin_place(SubState& s, uintptr_t c, uint64_t size) {
  const int i = bin_index(size);
  if (size < kSmallChunkLimit) [[likely]] {
    list_push_front(s.bins[i], c);
    map_set(s, i);
    return;
  }
  large_place(s, i, c, size);
}

// Takes a free (non-fast) chunk with head word h out of whichever bin
// holds it.
inline void unlink_free(SubState& s, uintptr_t c, uint64_t h) {
  if (h & kInUnsorted) {
    list_unlink(s.bins[kUnsortedBin], c);
    return;
  }
  const uint64_t size = h & kSizeMask;
  bin_remove(s, bin_index(size), c, size);
}

inline void put_unsorted(SubState& s, uintptr_t c, uint64_t size, uint64_t prev_bit) {
  set_head(c, size | prev_bit | kInUnsorted);
  set_foot(c, size);
  list_push_front(s.bins[kUnsortedBin], c);
}

// Merges chunk c (head word h, `size` bytes) that is being freed with its
// free neighbours and the top, and bins the result. Returns the size of
// the merged chunk.
inline uint64_t merge_and_bin(SubState& s, uintptr_t c, uint64_t size, uint64_t h) {
  const uintptr_t next = c + size;
  uint64_t prev_bit = h & kPrevInUse;
  if (!prev_bit) {
    const uint64_t ps = prev_size(c);
    c -= ps;
    size += ps;
    const uint64_t ph = head(c);
    unlink_free(s, c, ph);
    prev_bit = ph & kPrevInUse;
  }
  if (next == s.top) [[unlikely]] {
    size += top_size(s);
    s.top = c;
    set_head(c, size | prev_bit);
    return size;
  }
  const uint64_t nh = head(next);
  const uint64_t nsize = nh & kSizeMask;
  if (!prev_in_use(next + nsize)) {
    unlink_free(s, next, nh);
    size += nsize;
  } else {
    set_head(next, nh & ~kPrevInUse);
  }
  put_unsorted(s, c, size, prev_bit);
  return size;
}

// Empties the fast bins into the ordinary bins, merging neighbours.
[[gnu::noinline]] void consolidate(SubState& s) {
  s.fast_word &= ~kStateHasFast;
  for (uint64_t i = 0; i < kFastSlotsUsed; ++i) {
    uintptr_t c = s.fast_bins[i];
    if (!c) continue;
    s.fast_bins[i] = 0;
    do {
      const uintptr_t n = link_next(c);
      const uint64_t h = head(c);
      merge_and_bin(s, c, h & kSizeMask, h);
      c = n;
    } while (c);
  }
}

[[gnu::cold]] void set_up(PoolLayout& l) {
  SubState& s = l.state;
  std::memset(&s, 0, sizeof s);
  s.fast_word = kFastChunkLimit;
  s.contiguous = 1;
  s.granularity = kPoolGranule;
  s.top = l.heap_start;  // the initial empty top
  set_head(s.top, kPrevInUse);
}

// Moves the break so that the top holds at least `need` + 32 bytes.
bool grow_top(PoolLayout& l, uint64_t need) {
  SubState& s = l.state;
  uint64_t have = top_size(s);
  if (have >= need + kChunkMinimum) return true;
  uint64_t want = need + kChunkMinimum - have;
  if (want > l.limit - l.brk) return false;
  want = round_up(want, s.granularity);
  l.brk += want;
  s.obtained += want;
  if (s.obtained > s.max_obtained) s.max_obtained = s.obtained;
  if (s.obtained > s.max_total) s.max_total = s.obtained;
  set_head(s.top, (have + want) | (head(s.top) & kPrevInUse));
  return true;
}

// Hands out `nb` bytes from the start of free chunk c (already out of its
// bin, head word without kInUnsorted); a remainder of 32 bytes or more
// goes to the unsorted bin.
inline uintptr_t take(SubState& s, uintptr_t c, uint64_t size, uint64_t nb) {
  const uint64_t prev_bit = head(c) & kPrevInUse;
  if (size - nb >= kChunkMinimum) {
    set_head(c, nb | prev_bit);
    put_unsorted(s, c + nb, size - nb, kPrevInUse);
  } else {
    mark_next_in_use(c, size);
  }
  return c;
}

inline uintptr_t take_top(SubState& s, uint64_t nb) {
  const uintptr_t c = s.top;
  const uint64_t h = head(c);
  set_head(c, nb | (h & kPrevInUse));
  s.top = c + nb;
  set_head(s.top, ((h & kSizeMask) - nb) | kPrevInUse);
  return c;
}

// Lowest non-empty bin at or above `from` (4..96), or 0 when there is none
// (bin 0 is never mapped). The map words are read one by one as the
// 32-bit words they are stored as: one wider read right after a store to
// a map word would wait for that store to reach the cache.
inline int next_mapped(const SubState& s, int from) {
  int w = from >> 5;
  if (w >= 3) return 0;
  uint32_t bits = s.binmap[w] & (~0u << (from & 31));
  while (!bits) {
    if (++w == 3) return 0;
    bits = s.binmap[w];
  }
  return w * 32 + std::countr_zero(bits);
}

// Everything after the fast and exact small bins: sorting the unsorted
// bin, best fit in the sized bins, the top, and moving the break (only
// when `may_grow` is set).
[[gnu::noinline]] uintptr_t allocate_slow(PoolLayout& l, uint64_t nb, bool may_grow) {
  SubState& s = l.state;
  if (s.fast_word == 0) [[unlikely]] set_up(l);
  const bool small = nb < kSmallChunkLimit;
  const int idx = bin_index(nb);
  if (!small && (s.fast_word & kStateHasFast)) consolidate(s);
  for (;;) {
    if (s.fast_word & kStateHasFreed) {
      // Sort the unsorted bin, oldest first, stopping at an exact fit.
      SubBin& unsorted = s.bins[kUnsortedBin];
      while (const uintptr_t c = unsorted.last) {
        const uint64_t h = head(c);
        const uint64_t size = h & kSizeMask;
        list_pop_last(unsorted, c);
        set_head(c, h & ~kInUnsorted);
        if (size == nb) {
          mark_next_in_use(c, size);
          return c;
        }
        bin_place(s, c, size);
      }
      if (!small) {
        if (const uintptr_t c = first_at_least(s, idx, nb)) {
          const uint64_t size = csize(c);
          bin_remove(s, idx, c, size);
          return take(s, c, size, nb);
        }
      }
      if (const int bin = next_mapped(s, small ? idx : idx + 1)) {
        const uintptr_t c = s.bins[bin].first;
        const uint64_t size = csize(c);
        bin_remove(s, bin, c, size);
        return take(s, c, size, nb);
      }
    }
    if (top_size(s) >= nb + kChunkMinimum) return take_top(s, nb);
    if (s.fast_word & kStateHasFast) {
      consolidate(s);
      continue;
    }
    if (!may_grow || !grow_top(l, nb)) return 0;
    return take_top(s, nb);
  }
}

// A chunk of `nb` bytes; the break moves only when `may_grow` is set. The
// two cheap cases stay inline: a fast chunk of the size, or the oldest
// chunk of its exact small bin. A state not yet set up is all zero, so
// both find their bins empty and leave the set-up to allocate_slow.
inline uintptr_t allocate_chunk(PoolLayout& l, uint64_t nb, bool may_grow) {
  SubState& s = l.state;
  if (nb < kSmallChunkLimit) [[likely]] {
    // Fast chunks use only the first kFastSlotsUsed slots; the others stay
    // 0, so every small size above the fast limit looks at an empty slot
    // and the size needs no test of its own here.
    const uint64_t fast = nb / 16 - 2;
    uint64_t& slot = s.fast_bins[fast < kFastSlotsUsed ? fast : kFastBinSlots - 1];
    if (const uintptr_t c = slot) {
      slot = link_next(c);
      return c;
    }
    const int idx = static_cast<int>(nb / 8);
    SubBin& b = s.bins[idx];
    if (const uintptr_t c = b.last) {
      const uintptr_t p = link_prev(c);
      b.last = p;
      if (p) {
        set_link_next(p, 0);
      } else {
        b.first = 0;
        map_clear(s, idx);
      }
      mark_next_in_use(c, nb);
      return c;
    }
  }
  return allocate_slow(l, nb, may_grow);
}

// Cheap sanity test of a block handed back by a caller: inside the heap,
// aligned, a plausible size, and marked in use by its successor. Gives
// the chunk's head word, or 0 for a block to ignore. A state not yet set
// up has a top of 0, so every block fails the range test there.
inline uint64_t live_head(const PoolLayout& l, uintptr_t c) {
  const uintptr_t top = l.state.top;
  if ((c & 15) != 0 || c < l.heap_start || c >= top) return 0;
  const uint64_t h = head(c);
  const uint64_t size = h & kSizeMask;
  if (size < kChunkMinimum || size > top - c || !prev_in_use(c + size)) return 0;
  return h;
}

// Frees a chunk bigger than a fast chunk: merging, binning, and emptying
// the fast bins once the merged chunk is large.
[[gnu::noinline]] void free_large(SubState& s, uintptr_t c, uint64_t size, uint64_t h) {
  const uint64_t merged = merge_and_bin(s, c, size, h);
  if (merged >= kConsolidateThreshold && (s.fast_word & kStateHasFast)) consolidate(s);
}

// Frees chunk c of `size` bytes with head word h.
inline void free_chunk(SubState& s, uintptr_t c, uint64_t size, uint64_t h) {
  if (size <= kFastChunkLimit) {
    uint64_t& slot = s.fast_bins[size / 16 - 2];
    const uintptr_t f = slot;
    s.fast_word |= kStateHasFreed;
    if (f == c) [[unlikely]] return;  // freed twice in a row
    set_link_next(c, f);
    slot = c;
    s.fast_word |= kStateHasFast;
    return;
  }
  s.fast_word |= kStateHasFreed;
  free_large(s, c, size, h);
}

inline void free_chunk(SubState& s, uintptr_t c, uint64_t size) {
  free_chunk(s, c, size, head(c));
}
void fail(char* why, size_t n, const char* fmt, uint64_t a, uint64_t b) {
  if (why && n) std::snprintf(why, n, fmt, static_cast<unsigned long long>(a),
                              static_cast<unsigned long long>(b));
}

// Finishes a resize that moved: the new chunk `c` gets the old content.
void* move_block(PoolLayout* l, uintptr_t c, void* block, uint64_t bytes, uint64_t old) {
  void* moved = reinterpret_cast<void*>(c + kHeaderBytes);
  tool_block_alloc(l, addr(moved), bytes);
  if constexpr (kTools) tool_open(addr(block), old - 8);
  std::memcpy(moved, block, old - 8);
  tool_block_free(l, addr(block), old - 8);
  free_chunk(l->state, addr(block) - kHeaderBytes, old);
  return moved;
}

}  // namespace

// ---------------------------------------------------------------------------

PoolLayout* pool_layout_at(const void* pool_start) {
  return reinterpret_cast<PoolLayout*>(round_up(addr(pool_start), 8));
}

int suballoc_create(PoolLayout* l, const void* pool_end) {
  uint64_t heap_start = round_up(addr(l) + kPoolLayoutBytes, kPoolGranule);
  uint64_t limit = addr(pool_end) & ~(kPoolGranule - 1);
  if (limit < heap_start || limit - heap_start < kPoolGranule) return kPoolTooSmall;
  std::memset(l, 0, kPoolLayoutBytes);
  l->heap_start = heap_start;
  l->brk = heap_start;
  l->limit = limit;
  tool_pool_created(l);
  tool_close(heap_start, limit - heap_start);
  return 0;
}

int suballoc_extend(PoolLayout* l, const void* pool_end) {
  uint64_t limit = addr(pool_end) & ~(kPoolGranule - 1);
  if (limit < l->heap_start || limit - l->heap_start < kPoolGranule) return kPoolTooSmall;
  if (limit > l->limit) tool_close(l->limit, limit - l->limit);
  l->limit = limit;
  return 0;
}

uint64_t suballoc_chunk_size(uint64_t bytes) {
  if (bytes >= kMaxRequest) return 0;
  uint64_t nb = (bytes + 23) & kSizeMask;
  return nb < kChunkMinimum ? kChunkMinimum : nb;
}

namespace {

inline void* malloc_unchecked(PoolLayout* l, uint64_t bytes) {
  if (bytes >= kMaxRequest) [[unlikely]] return nullptr;
  uint64_t nb = (bytes + 23) & kSizeMask;
  if (nb < kChunkMinimum) nb = kChunkMinimum;
  const uintptr_t c = allocate_chunk(*l, nb, true);
  if (!c) [[unlikely]] return nullptr;
  tool_block_alloc(l, c + kHeaderBytes, bytes);
  return reinterpret_cast<void*>(c + kHeaderBytes);
}

inline void free_unchecked(PoolLayout* l, void* block) {
  // A null block lies 16 bytes below address 0, which wraps above every
  // top: the range test ignores it with the foreign blocks.
  const uintptr_t c = addr(block) - kHeaderBytes;
  const uint64_t h = live_head(*l, c);
  if (!h) return;
  const uint64_t size = h & kSizeMask;
  tool_block_free(l, addr(block), size - 8);
  free_chunk(l->state, c, size, h);
}

[[gnu::noinline]] void* realloc_unchecked(PoolLayout* l, void* block, uint64_t bytes) {
  if (!block) return malloc_unchecked(l, bytes);
  uint64_t nb = suballoc_chunk_size(bytes);
  uintptr_t c = addr(block) - kHeaderBytes;
  const uint64_t h = nb ? live_head(*l, c) : 0;
  if (!h) return nullptr;
  SubState& s = l->state;
  const uint64_t old = h & kSizeMask;
  uint64_t prev_bit = h & kPrevInUse;
  uint64_t size = old;
  if (old < nb) {
    // Free room after the chunk: a free successor, the top after it (or
    // right after the chunk).
    uintptr_t next = 0;
    uint64_t after = 0, near = 0;
    bool to_top = false;
    enum { kMove, kForward, kForwardTop } plan = kMove;
    auto survey = [&] {
      next = c + old;
      after = 0;
      to_top = next == s.top;
      if (!to_top && !in_use(next)) {
        after = csize(next);
        to_top = next + after == s.top;
      }
      near = old + after;  // room from the chunk on, without the top
      plan = kMove;
      if (near >= nb)
        plan = kForward;
      else if (to_top && near + top_size(s) >= nb + kChunkMinimum)
        plan = kForwardTop;
    };
    survey();
    if (plan == kMove && to_top) {
      // Growing in place would move the break: use free room elsewhere
      // first, so that the break follows the live bytes.
      uintptr_t moved = allocate_chunk(*l, nb, false);
      if (moved) return move_block(l, moved, block, bytes, old);
      // Merging fast chunks may have changed the neighbours, and a fast
      // chunk right below this one is free now: read its flag again.
      prev_bit = head(c) & kPrevInUse;
      survey();
      if (plan == kMove && to_top && grow_top(*l, nb - near)) plan = kForwardTop;
    }
    if (plan == kMove) {
      uintptr_t moved = allocate_chunk(*l, nb, true);
      if (!moved) return nullptr;
      return move_block(l, moved, block, bytes, old);
    }
    if (after) {
      unlink_free(s, next, head(next));
    }
    if (plan == kForwardTop) {
      uint64_t total = near + top_size(s);
      set_head(c, nb | prev_bit);
      s.top = c + nb;
      set_head(s.top, (total - nb) | kPrevInUse);
      tool_block_resize(l, addr(block), bytes, nb - 8);
      return block;
    }
    size = near;
    set_head(c, size | prev_bit);
    mark_next_in_use(c, size);
  }
  // The chunk now holds `size` >= nb bytes: give back what is not needed.
  if (size - nb >= kChunkMinimum) {
    uintptr_t rem = c + nb;
    tool_close(rem + 8, size - nb - 8);
    set_head(c, nb | prev_bit);
    set_head(rem, (size - nb) | kPrevInUse);
    free_chunk(s, rem, size - nb);  // its successor still says "in use"
    size = nb;
  }
  tool_block_resize(l, addr(block), bytes, size - 8);
  return block;
}

// Checking builds verify every invariant after each operation.
#ifdef VRX_CHECKING
void checked(const PoolLayout* l) {
  char why[160];
  const int finding = suballoc_check(l, why, sizeof why);
  if (finding != kCheckSound) std::fprintf(stderr, "suballocator check %d: %s\n", finding, why);
  assert(finding == kCheckSound);
}
#else
inline void checked(const PoolLayout*) {}
#endif

}  // namespace

void* suballoc_malloc(PoolLayout* l, uint64_t bytes) {
  void* block = malloc_unchecked(l, bytes);
  checked(l);
  return block;
}

void suballoc_free(PoolLayout* l, void* block) {
  free_unchecked(l, block);
  checked(l);
}

void* suballoc_realloc(PoolLayout* l, void* block, uint64_t bytes) {
  void* moved = realloc_unchecked(l, block, bytes);
  checked(l);
  return moved;
}

uint64_t suballoc_usable_size(const void* block) {
  return csize(addr(block) - kHeaderBytes) - 8;
}

void suballoc_copy_out(void* dest, const void* block, uint64_t bytes) {
  if constexpr (kTools) tool_open(addr(block), bytes);
  std::memcpy(dest, block, bytes);
}

SubStats suballoc_stats(const PoolLayout* l) {
  return SubStats{l->state.obtained, l->state.max_obtained, l->state.max_total};
}

int suballoc_check(const PoolLayout* l, char* why, size_t n) {
  const SubState& s = l->state;
  if (why && n) why[0] = '\0';
  if (l->heap_start % kPoolGranule || l->brk % kPoolGranule || l->limit % kPoolGranule ||
      l->brk < l->heap_start || l->limit < l->brk) {
    fail(why, n, "layout words out of order: break %llx limit %llx", l->brk, l->limit);
    return kCheckLayoutWords;
  }
  if (s.fast_word == 0) {
    if (l->brk != l->heap_start) {
      fail(why, n, "break %llx moved before set-up (heap start %llx)", l->brk, l->heap_start);
      return kCheckBreakBeforeSetUp;
    }
    return kCheckSound;
  }
  if ((s.fast_word & kSizeMask) != kFastChunkLimit || s.granularity != kPoolGranule) {
    fail(why, n, "state word %llx / granularity %llx wrong", s.fast_word, s.granularity);
    return kCheckStateWord;
  }
  if (s.top < l->heap_start || s.top > l->brk || (s.top & 15) ||
      s.top + top_size(s) != l->brk || !prev_in_use(s.top)) {
    fail(why, n, "top %llx does not reach the break %llx", s.top, l->brk);
    return kCheckTop;
  }
  if (s.obtained != l->brk - l->heap_start || s.max_obtained < s.obtained ||
      s.max_total < s.max_obtained) {
    fail(why, n, "statistics %llx / %llx disagree with the break", s.obtained, s.max_obtained);
    return kCheckStatistics;
  }
  // Walk the chunks from the heap start to the top.
  uint64_t free_walked = 0, used_walked = 0;
  bool prev_free = false;
  for (uintptr_t c = l->heap_start; c < s.top;) {
    uint64_t size = csize(c);
    if (size < kChunkMinimum || c + size > s.top) {
      fail(why, n, "chunk %llx has a bad size %llx", c, size);
      return kCheckChunkSize;
    }
    if (prev_in_use(c) == prev_free) {
      fail(why, n, "chunk %llx: previous-in-use bit wrong (previous free: %llu)", c, prev_free);
      return kCheckPrevInUseBit;
    }
    if (c == l->heap_start && !prev_in_use(c)) {
      fail(why, n, "first chunk %llx claims a free predecessor", c, 0);
      return kCheckFirstChunkPrev;
    }
    bool used = prev_in_use(c + size);
    if (!used) {
      if (prev_free) {
        fail(why, n, "two free chunks side by side at %llx (size %llx)", c, size);
        return kCheckAdjacentFree;
      }
      if (prev_size(c + size) != size) {
        fail(why, n, "free chunk %llx: footer differs from size %llx", c, size);
        return kCheckFooter;
      }
      ++free_walked;
    } else {
      if (head(c) & kInUnsorted) {
        fail(why, n, "chunk %llx in use but flagged unsorted (size %llx)", c, size);
        return kCheckUsedFlaggedUnsorted;
      }
      ++used_walked;
    }
    prev_free = !used;
    c += size;
  }
  if (prev_free) {
    fail(why, n, "free chunk before the top %llx (break %llx)", s.top, l->brk);
    return kCheckFreeBeforeTop;
  }
  // Every bin: links consistent, members free, right bin, map bit right.
  uint64_t binned = 0;
  for (int i = 1; i < kBinCount; ++i) {
    const SubBin& b = s.bins[i];
    bool mapped = (s.binmap[i >> 5] >> (i & 31)) & 1;
    if (i != kUnsortedBin && mapped != (b.first != 0)) {
      fail(why, n, "bin %llu: map bit %llu disagrees with its list", i, mapped);
      return kCheckBinMap;
    }
    if ((b.first == 0) != (b.last == 0) || (i > 1 && i < 4 && b.first)) {
      fail(why, n, "bin %llu: ends %llx inconsistent", i, b.first);
      return kCheckBinEnds;
    }
    uintptr_t prev = 0;
    uint64_t last_size = 0;
    for (uintptr_t c = b.first; c; prev = c, c = link_next(c)) {
      if (c < l->heap_start || c >= s.top || (c & 15) || link_prev(c) != prev) {
        fail(why, n, "bin %llu: broken link at %llx", i, c);
        return kCheckBinLink;
      }
      uint64_t size = csize(c);
      bool flagged = (head(c) & kInUnsorted) != 0;
      bool belongs = !in_use(c) && size >= kChunkMinimum &&
                     (i == kUnsortedBin ? flagged : (!flagged && bin_index(size) == i));
      if (!belongs) {
        fail(why, n, "bin %llu holds a chunk that does not belong there: %llx", i, c);
        return kCheckWrongBin;
      }
      if (i >= 32 && size < last_size) {
        fail(why, n, "large bin %llu out of order at %llx", i, c);
        return kCheckLargeBinOrder;
      }
      if (i >= 32) {
        // Run heads ring in ascending order; other chunks keep 0.
        const bool heads = prev == 0 || csize(prev) != size;
        const uintptr_t rn = run_next(c);
        bool ok = heads ? rn != 0 : rn == 0 && run_prev(c) == 0;
        if (ok && heads) {
          uintptr_t want = c;  // the next run head in list order, else the first
          while ((want = link_next(want)) != 0 && csize(want) == size) {
          }
          if (!want) want = b.first;
          ok = rn == want && run_prev(rn) == c;
        }
        if (!ok) {
          fail(why, n, "large bin %llu: size ring broken at %llx", i, c);
          return kCheckSizeRing;
        }
      }
      last_size = size;
      if (++binned > free_walked) {
        fail(why, n, "bins hold more chunks than the heap has free (%llu > %llu)", binned,
             free_walked);
        return kCheckOverBinned;
      }
    }
    if (prev != b.last) {
      fail(why, n, "bin %llu: last pointer %llx is not the list's end", i, b.last);
      return kCheckBinLast;
    }
  }
  if (binned != free_walked) {
    fail(why, n, "%llu free chunks but %llu binned", free_walked, binned);
    return kCheckUnbinnedFree;
  }
  // Fast bins: chunks of the bin's size, still marked in use.
  uint64_t fast = 0;
  for (int i = 0; i < kFastBinSlots; ++i) {
    for (uintptr_t c = s.fast_bins[i]; c; c = link_next(c)) {
      if (c < l->heap_start || c >= s.top || (c & 15) || csize(c) != uint64_t(i + 2) * 16 ||
          !in_use(c)) {
        fail(why, n, "fast bin %llu holds a bad chunk %llx", i, c);
        return kCheckFastBinChunk;
      }
      if (++fast > used_walked) {
        fail(why, n, "fast bins hold more chunks (%llu) than are in use (%llu)", fast,
             used_walked);
        return kCheckFastBinCount;
      }
    }
  }
  if (fast && !(s.fast_word & kStateHasFast)) {
    fail(why, n, "fast chunks exist (%llu) but the state word %llx says none", fast,
         s.fast_word);
    return kCheckFastFlag;
  }
  return kCheckSound;
}

}  // namespace vrx::memory
