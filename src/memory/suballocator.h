// Boundary-tag sub-allocator that carves chunks out of one memory pool.
// It sees only the pool's layout record and its address range, never contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::memory {

// Bytes of the layout kept at a pool's state address (3 words + state).
inline constexpr size_t kPoolLayoutBytes = 1728;
// The heap start, the break and the limit are multiples of this many bytes;
// the break moves up in steps of it.
inline constexpr uint64_t kPoolGranule = 1024;
// Result of suballoc_create / suballoc_extend when the pool cannot hold the
// layout plus one granule of heap.
inline constexpr int kPoolTooSmall = 3;

// Chunk geometry (bytes). A chunk starts on a 16-byte boundary:
//   word 0  size of the previous chunk, valid only while that one is free
//   word 1  size word: chunk size (a multiple of 16) | flag bits
//             bit 0  the previous chunk is in use (or is a fast chunk)
//             bit 1  this free chunk sits in the unsorted bin
//             bits 2-3 always 0
//   word 2.. caller's bytes while in use; while free: next and previous
//            chunk of its bin list (word 3 unused by fast chunks)
// A chunk of size s gives the caller s - 8 bytes: the first word of the
// following chunk is part of them while this chunk is in use.
inline constexpr uint64_t kChunkMinimum = 32;
inline constexpr uint64_t kFastChunkLimit = 80;
inline constexpr uint64_t kSmallChunkLimit = 256;
inline constexpr uint64_t kConsolidateThreshold = 131072;
inline constexpr int kBinCount = 96;
inline constexpr int kUnsortedBin = 1;
inline constexpr int kFastBinSlots = 10;

// Word 0 of the state: the fast-chunk limit (80) with two flags in its low
// bits; the whole word is 0 until the state is set up on first allocation.
inline constexpr uint64_t kStateHasFreed = 1;   // some chunk has been freed
inline constexpr uint64_t kStateHasFast = 2;    // fast bins are not empty

// One bin: the first and last chunk of a null-terminated doubly linked
// list (0 when empty). Small bins hold one size; large bins keep their
// chunks in ascending size order.
struct SubBin {
  uint64_t first;
  uint64_t last;
};

// The sub-allocator's state record (1704 bytes). Bins 0, 2 and 3 are
// unused, bin 1 is the unsorted bin, bins 4..31 hold exact small sizes
// (index = size / 8), bins 32..95 the large sizes.
struct SubState {
  uint64_t fast_word;                    // 80 | kStateHasFreed | kStateHasFast
  uint64_t fast_bins[kFastBinSlots];     // LIFO lists by size / 16 - 2
  uint64_t top;                          // the chunk that reaches the break
  uint64_t spare;                        // unused, keeps the record at 1704 bytes
  SubBin bins[kBinCount];
  uint32_t binmap[3];                    // bit i set iff bin i is not empty
  uint32_t contiguous;                   // 1: the heap is one contiguous run
  uint64_t granularity;                  // break step, 1024
  uint64_t obtained;                     // bytes between heap start and break
  uint64_t max_obtained;                 // highest value of `obtained`
  uint64_t max_total;                    // highest total obtained (no other source)
  uint64_t reserved[2];
};
static_assert(sizeof(SubState) == 1704, "state record is 1704 bytes");

// What a pool carries at its state address (its start rounded up to 8).
struct PoolLayout {
  uint64_t heap_start;   // first multiple of 1024 at or above state address + 1728
  uint64_t brk;          // end of the memory handed to the sub-allocator so far
  uint64_t limit;        // pool end rounded down to a multiple of 1024
  SubState state;
};
static_assert(sizeof(PoolLayout) == kPoolLayoutBytes, "pool layout is 1728 bytes");

// Statistics of one pool.
struct SubStats {
  uint64_t obtained;
  uint64_t max_obtained;
  uint64_t max_total;
};

// State address of a pool starting at `pool_start`: rounded up to 8.
VRX_INTERNAL PoolLayout* pool_layout_at(const void* pool_start);

// Lays a fresh layout at `layout` for a pool ending at `pool_end`
// (exclusive): zeroes the 1728 bytes, sets heap start, break and limit.
// Returns 0, or kPoolTooSmall (nothing written) when the limit lies less
// than 1024 bytes above the heap start.
VRX_INTERNAL int suballoc_create(PoolLayout* layout, const void* pool_end);

// Moves the limit of an existing layout to a new pool end; only the limit
// changes. Returns 0 or kPoolTooSmall (nothing written).
VRX_INTERNAL int suballoc_extend(PoolLayout* layout, const void* pool_end);

// Chunk size for a request: (bytes + 23) rounded down to 16, at least 32;
// 0 for requests of 2^64 - 64 bytes or more (which always fail).
VRX_INTERNAL uint64_t suballoc_chunk_size(uint64_t bytes);

// A 16-byte aligned block of at least `bytes` bytes, or null when the pool
// cannot supply it. Sets the state up on first use.
VRX_INTERNAL void* suballoc_malloc(PoolLayout* layout, uint64_t bytes);

// Returns a block to the pool. Null, foreign and already freed blocks
// (as far as cheap checks can tell) are ignored.
VRX_INTERNAL void suballoc_free(PoolLayout* layout, void* block);

// Resizes a block, in place when the neighbouring chunk or the top allows,
// else by allocating, copying and freeing. Null on failure (the old block
// stays as it was); a null block behaves like suballoc_malloc.
VRX_INTERNAL void* suballoc_realloc(PoolLayout* layout, void* block, uint64_t bytes);

// Bytes of a live block that the caller may use (chunk size - 8).
VRX_INTERNAL uint64_t suballoc_usable_size(const void* block);

// Copies `bytes` bytes out of a live block of this pool into `dest`; unlike
// memcpy it may read the block's slack beyond the size it was asked for
// (which memory-checking builds keep inaccessible).
VRX_INTERNAL void suballoc_copy_out(void* dest, const void* block, uint64_t bytes);

VRX_INTERNAL SubStats suballoc_stats(const PoolLayout* layout);

// Findings of suballoc_check, one code per invariant.
enum : int {
  kCheckSound = 0,
  kCheckLayoutWords = 1,          // heap start, break or limit misaligned or out of order
  kCheckBreakBeforeSetUp = 2,     // break moved before set-up
  kCheckStateWord = 3,            // state word or granularity wrong
  kCheckTop = 4,                  // top does not reach the break
  kCheckStatistics = 5,           // statistics disagree with the break
  kCheckChunkSize = 6,            // chunk with a bad size
  kCheckPrevInUseBit = 7,         // previous-in-use bit wrong
  kCheckAdjacentFree = 8,         // two free chunks side by side
  kCheckFooter = 9,               // free chunk footer differs from its size
  kCheckUsedFlaggedUnsorted = 10, // chunk in use flagged unsorted
  kCheckFreeBeforeTop = 11,       // free chunk before the top
  kCheckBinMap = 12,              // bin map bit disagrees with its list
  kCheckBinEnds = 13,             // bin ends inconsistent
  kCheckBinLink = 14,             // broken bin link
  kCheckWrongBin = 15,            // chunk in a bin it does not belong to
  kCheckLargeBinOrder = 16,       // large bin out of order
  kCheckOverBinned = 17,          // bins hold more chunks than are free
  kCheckFastBinChunk = 18,        // bad fast-bin chunk
  kCheckFastBinCount = 19,        // fast bins hold more chunks than are in use
  kCheckFastFlag = 20,            // fast chunks but the state word says none
  kCheckFirstChunkPrev = 21,      // first chunk claims a free predecessor
  kCheckBinLast = 22,             // bin last pointer not the list end
  kCheckUnbinnedFree = 23,        // free chunk in no bin
  kCheckSizeRing = 24,            // large-bin size ring broken
};

// Walks every chunk and every bin and verifies the boundary-tag invariants.
// Returns 0 when all hold; otherwise the code of the first that fails and a one-line
// description in `why` (cut to `why_size` bytes, NUL-terminated).
VRX_INTERNAL int suballoc_check(const PoolLayout* layout, char* why, size_t why_size);

}  // namespace vrx::memory
