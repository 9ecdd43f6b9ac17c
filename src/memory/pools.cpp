// Memory pools: connecting caller-supplied address ranges to contexts,
// disconnecting them with the areas carved from them, and the pool pair.
#include <cinttypes>
#include <cstring>

#include "memory/memory.h"
#include "memory/pools.h"
#include "memory/suballocator.h"
#include "os/os.h"

namespace vrx::memory {
namespace {

// Smallest pool length connectmempool accepts when a length is given (below it, 218); a zero
// length is allowed and means "take the end of the pool already at this start".
constexpr uint64_t kMinPoolBytes = 65536;
constexpr int64_t kDefaultPoolFlags = 5;

// Every function here reads and changes the contexts and the current pool allocator state through
// this shared layer state.
MemoryState& M = memory_state;

// A context has a pool only when both ends are set; disconnectmempool clears both together.
bool has_pool(const ContextRecord* r) { return r->pool_start && r->pool_end; }

bool is_permanent(const ContextRecord* r) {
  return r->name != kBaseName && r->name != kTemporaryName;
}

// Runs the whole-chain check when bounds checking is on; true = corrupted.
bool corrupted() { return M.bounds_check && checkmemorychain(1) != 0; }

// The block the allocation routine returned for an area.
char* area_block(uint64_t area) {
  // With bounds checking the block starts kBoundsOverhead - 8 bytes before the area, otherwise
  // kPlainOverhead bytes before it; both free paths below depend on this offset being right.
  return reinterpret_cast<char*>(area) - (M.bounds_check ? kBoundsOverhead - 8 : kPlainOverhead);
}

// The context whose area list holds `address`, or null.
ContextRecord* find_area_owner(uint64_t address) {
  // Walks every context from the base along next; the first whose area list holds the address is
  // the owner.
  for (ContextRecord* r = &M.base; r; r = r->next) {
    if (findareaentry(r, address) == 1) return r;
  }
  return nullptr;
}

// Bytes of an area's block that lie at or after the area's address: the
// room a nested pool may take. 0 when unknown.
uint64_t area_room(ContextRecord* owner, uint64_t area) {
  // The block's extent comes from the pool allocator only when the owner's flags have
  // kPoolOrderBits and the block lies inside the owner's pool; otherwise the OS heap reports it.
  char* block = area_block(area);
  uint64_t before = static_cast<uint64_t>(reinterpret_cast<char*>(area) - block);
  uint64_t extent;
  if ((owner->flags & kPoolOrderBits) && has_pool(owner) && block >= owner->pool_start &&
      block < owner->pool_end)
    extent = user_mem_block_size(block);
  else
    extent = os::heap_block_extent(block);
  // E.g. an extent of 4096 with the area 16 bytes into its block leaves 4080; an extent not above
  // the offset gives 0, which connectmempool treats as unknown.
  return extent > before ? extent - before : 0;
}

// True when a connected pool starts in [from, to): the room an extension
// from `from` to `to` would add.
bool takes_in_pool(const char* from, const char* to) {
  // Checks every connected pool, including the one being extended; e.g. extending a pool ending at
  // 2000 to 3000 is refused if another pool starts at 2500.
  for (const ContextRecord* c = &M.base; c; c = c->next)
    if (has_pool(c) && c->pool_start >= from && c->pool_start < to) return true;
  return false;
}

// State shared with release_pool_area during one walk: the record being disconnected, its pool
// bounds and caller name, and the first nonzero error in result.
struct DisconnectWalk {
  ContextRecord* record;
  uint64_t low;
  uint64_t high;
  const char* caller;
  int result;
};

// Called for each area entry of the record: areas at or below the pool start are passed over
// (true), and an area at or past the pool end gives false.
bool release_pool_area(uint64_t entry, void* data) {
  auto* w = static_cast<DisconnectWalk*>(data);
  // Entries carry kPoolMark; it is cleared to get the address.
  uint64_t area = entry & ~kPoolMark;
  if (area <= w->low) return true;
  if (area >= w->high) return false;
  char* block = area_block(area);
  uint64_t owner_word;
  if (M.bounds_check) {
    BoundsHeader** prev = nullptr;
    // The header is unlinked before the block is freed; with no header found the area is left
    // unfreed and -2 is kept as the result unless an earlier error was recorded.
    BoundsHeader* h = findboundsheader(reinterpret_cast<void*>(area), &prev);
    if (!h) {
      if (w->result == 0) w->result = MEM_BAD_AREA;
      return true;
    }
    owner_word = h->owner;
    unlinkboundsheader(h, prev);
  } else {
    // Without bounds checking the owner word is the block's first word.
    owner_word = *reinterpret_cast<uint64_t*>(block);
  }
  // An area that is itself a nested pool is first removed from every context using it; that
  // removal changes the current pool state, so this record's pool is selected again before the
  // area is freed into it.
  if (owner_word & kPoolMark) {
    int rc = removemempool(reinterpret_cast<char*>(area), 1, w->caller);
    if (rc && w->result == 0) w->result = rc;
    selectpoolstate(w->record);
  }
  if (M.trace_alloc)
    memtracef("%s (disconnectmempool): Releasing area at %p.", w->caller,
              reinterpret_cast<void*>(area));
  // Freed through the pool pair into this record's pool, which disconnectmempool selected before
  // the walk.
  user_mem_free(block);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pool pair.

void* user_mem_malloc(size_t bytes) {
  auto* l = static_cast<PoolLayout*>(M.current_pool_state);
  if (M.debug_print) {
    memtracef("Entering user_mem_malloc, bytes = %" PRIu64 ", av = %p", static_cast<uint64_t>(bytes),
              static_cast<void*>(l));
    memtracef("  nb = %" PRIu64, suballoc_chunk_size(bytes));
  }
  // With no pool state selected there is nothing to allocate from, so null is returned.
  return l ? suballoc_malloc(l, bytes) : nullptr;
}

void user_mem_free(void* block) {
  auto* l = static_cast<PoolLayout*>(M.current_pool_state);
  if (l) suballoc_free(l, block);
}

void* user_mem_realloc(void* block, size_t bytes) {
  auto* l = static_cast<PoolLayout*>(M.current_pool_state);
  return l ? suballoc_realloc(l, block, bytes) : nullptr;
}

size_t user_mem_block_size(const void* block) { return suballoc_usable_size(block); }

void user_mem_copy_out(void* dest, const void* block, size_t bytes) {
  suballoc_copy_out(dest, block, bytes);
}

void selectpoolstate(const ContextRecord* r) {
  M.current_pool_state = r && has_pool(r) ? pool_layout_at(r->pool_start) : nullptr;
}

// ---------------------------------------------------------------------------
// Inner operations.

int initmempool(ContextRecord* r, int mode) {
  // Mode 1 builds a new allocator over the pool, mode 2 grows it to pool_end, any other mode only
  // selects the existing one; with no pool the current state is cleared.
  if (!has_pool(r)) {
    M.current_pool_state = nullptr;
    return 0;
  }
  PoolLayout* l = pool_layout_at(r->pool_start);
  int rc = 0;
  if (mode == 1) rc = suballoc_create(l, r->pool_end);
  else if (mode == 2) rc = suballoc_extend(l, r->pool_end);
  // On failure the current pool state is left as it was.
  if (rc) return rc;
  M.current_pool_state = l;
  return 0;
}

// Validates arguments, compares the range with the record's own pool and with every pool in use,
// decides init (1 new, 2 extend, 0 reuse), accepts a pool carved from an area, stores the range,
// sets up the allocator and finally gives other sharers of the start the new end.
int connectmempool(ContextRecord* r, char* start, uint64_t bytes, int64_t flags) {
  initcontexts();
  if (corrupted()) return MEM_CORRUPTED;
  // 1. Arguments.
  if (flags < 0 || flags == kPoolInheritBit || flags > 7) return MEM_POOL_FLAGS;
  if (!start) return MEM_POOL_NULL;
  char* end = nullptr;
  if (bytes) {
    if (bytes < kMinPoolBytes) return MEM_POOL_SHORT_BYTES;
    end = start + bytes;
  }
  if (M.debug_print) {
    memtracef("In connectmempool, context (at %p) pool data:", static_cast<void*>(r));
    memtracef("   mem_pool_start = %p, mem_pool_end = %p, flags = %d",
              static_cast<void*>(r->pool_start), static_cast<void*>(r->pool_end),
              static_cast<int>(r->flags));
    memtracef("   New_mem_pool_start = %p, new_mem_pool_end = %p, flags = %d",
              static_cast<void*>(start), static_cast<void*>(end), static_cast<int>(flags));
  }
  // 3. The record's own pool.
  int init = 1;
  // Same start with no length or the same end succeeds unchanged; a shorter end gives 220, a
  // longer one means extending.
  if (has_pool(r)) {
    if (r->pool_start != start) return MEM_POOL_OTHER;
    if (!end || end == r->pool_end) return MEM_OK;
    if (end < r->pool_end) return MEM_POOL_SHRUNK;
    init = 2;
  }
  // 4. Every pool in use.
  bool others_follow = false, enclosing = false, nested = false;
  char* known_end = nullptr;  // the end of the pool already at this start
  // Example with a pool at [1000,2000): new [1000,3000) extends it; [500,2500) encloses it;
  // [500,1500) or [1500,2500) overlap (222); [1500,1800) is nested.
  for (ContextRecord* c = &M.base; c; c = c->next) {
    if (!has_pool(c)) continue;
    if (start == c->pool_start) {
      known_end = c->pool_end;
      if (end) {
        if (end < c->pool_end) return MEM_POOL_SHRUNK;
        if (end > c->pool_end) {
          init = 2;
          if (c != r) others_follow = true;
        } else {
          init = 0;
        }
      } else {
        // A zero length adopts the end of the pool already at this start, and no allocator work is
        // needed.
        end = c->pool_end;
        init = 0;
      }
    } else if (start < c->pool_start) {
      if (end && end > c->pool_start) {
        if (end <= c->pool_end) return MEM_POOL_OVERLAP;
        enclosing = true;
      }
    } else if (start < c->pool_end) {
      if (end && end > c->pool_end) return MEM_POOL_OVERLAP;
      nested = true;
    }
  }
  if (M.debug_print)
    memtracef("In connectmempool, after overlap tests, init_flag = %d, nested_flag = %d, "
              "enclosing_flag = %d.",
              init, nested ? 1 : 0, enclosing ? 1 : 0);
  // 6.
  if (!end) return MEM_POOL_LENGTH_NEEDED;
  // A brand-new pool may not enclose any existing pool.
  if (enclosing && init == 1) return MEM_POOL_ENCLOSES;
  // An extension encloses the pools nested in it; one that would take in a
  // pool lying beyond its present end would hand out that pool's memory.
  if (enclosing && init == 2 && takes_in_pool(known_end, end)) return MEM_POOL_ENCLOSES;
  // 7. A pool carved from an area. A pool that is already in use passed
  // these tests when it was first connected; it is looked up again only to
  // accept it as a nested pool and to keep an extension (nested or not)
  // within the area, which would otherwise outgrow the block it lies in.
  bool valid_nested = false;
  if (init != 0 || nested) {
    uint64_t area = reinterpret_cast<uint64_t>(start);
    if (ContextRecord* owner = find_area_owner(area)) {
      // A new pool may not be carved from an area of the temporary context.
      if (init == 1 && owner->index == kTemporaryIndex) return MEM_POOL_TEMPORARY;
      uint64_t length = static_cast<uint64_t>(end - start);
      if (M.bounds_check) {
        auto* h = reinterpret_cast<BoundsHeader*>(start - sizeof(BoundsHeader));
        // The area's length is its header's word count times 8 bytes.
        if (length > static_cast<uint64_t>(h->words) * 8) return MEM_POOL_TOO_LONG;
        // This mark is what release_pool_area checks to remove the nested pool before freeing its
        // area.
        h->owner |= kPoolMark;
      } else {
        uint64_t room = area_room(owner, area);
        // A room of 0 (unknown) skips the length check.
        if (room && length > room) return MEM_POOL_TOO_LONG;
        *reinterpret_cast<uint64_t*>(start - kPlainOverhead) |= kPoolMark;
      }
      markcontextarea(owner, area, true);
      valid_nested = true;
    }
  }
  // 8.
  if (nested && !valid_nested) return MEM_POOL_NOT_AREA;
  if (M.debug_print) {
    memtracef("In connectmempool, at mempool_ok, flags = %d, init_flag = %d, "
              "other_contexts_flag = %d.",
              static_cast<int>(flags), init, others_follow ? 1 : 0);
    memtracef("    context = %p, currcontext = %p, basecontext = %p.", static_cast<void*>(r),
              static_cast<void*>(M.current), static_cast<void*>(&M.base));
  }
  // 10.
  if (flags == 0) flags = kDefaultPoolFlags;
  if (is_permanent(r)) flags &= ~kPoolInheritBit;
  r->pool_start = start;
  r->pool_end = end;
  r->flags = flags;
  // 11.
  if (init != 0 || r == M.current) {
    // Even with init 0 the current record's pool is selected here; afterwards a non-current record
    // gives the pool state back to the current context.
    int rc = initmempool(r, init);
    if (rc) return rc;
    if (r == M.current)
      setallocfreertns();
    else
      selectpoolstate(M.current);
  }
  // 12.
  if (others_follow)
    for (ContextRecord* c = &M.base; c; c = c->next)
      if (c != r && c->pool_start == start) c->pool_end = end;
  return MEM_OK;
}

// skip=1 omits the corruption check. The record's pool is selected so the walk frees into it; its
// areas strictly inside the pool are freed and their list entries removed, then the pool fields
// are cleared. Returns the walk's first error.
int disconnectmempool(ContextRecord* r, int skip, const char* caller) {
  if (!has_pool(r)) return MEM_OK;
  if (!skip && corrupted()) return MEM_CORRUPTED;
  notifyareasreleased(r, reinterpret_cast<uint64_t>(r->pool_start),
                      reinterpret_cast<uint64_t>(r->pool_end));
  selectpoolstate(r);
  DisconnectWalk w{r, reinterpret_cast<uint64_t>(r->pool_start),
                   reinterpret_cast<uint64_t>(r->pool_end), caller, 0};
  walkcontextareas(r, release_pool_area, &w);
  removecontextareasbetween(r, w.low, w.high);
  r->pool_start = nullptr;
  r->pool_end = nullptr;
  r->flags = 0;
  if (r == M.current)
    setallocfreertns();
  else
    selectpoolstate(M.current);
  return w.result;
}

// Disconnects every context whose pool starts at start, stopping at the first error; a null start
// gives 225.
int removemempool(char* start, int skip, const char* caller) {
  if (!start) return MEM_POOL_NULL_HANDLE0;
  if (!skip && corrupted()) return MEM_CORRUPTED;
  for (ContextRecord* c = &M.base; c; c = c->next) {
    if (c->pool_start != start) continue;
    int rc = disconnectmempool(c, 1, caller);
    if (rc) return rc;
  }
  return MEM_OK;
}

// ---------------------------------------------------------------------------
// Exported operations and their caller-named forms.

int setcontextpool(const char* name, uint64_t* handle, void* pool, uint64_t bytes, int64_t flags,
                   bool only_new) {
  // The handle reads 0 on any early return.
  if (handle) *handle = 0;
  M.fortran_index_base = nullptr;
  initcontexts();
  // The length limit applies only when a pool is given.
  if (pool && bytes > kMaxAreaBytes) return MEM_BAD_LENGTH;
  uint64_t value = makecontextname(name);
  // Only for new permanent contexts: the temporary name gives -1 and an existing context gives 1,
  // both without change.
  if (only_new) {
    if (value == kTemporaryName) return -1;
    if (findcontextbyname(value)) return 1;
  }
  uint64_t h = 0;
  int rc = setcontext(value, 1, &h);
  if (handle) *handle = h;
  // Without a pool only the context is set.
  if (rc || !pool) return rc;
  return connectmempool(M.current, static_cast<char*>(pool), bytes, flags);
}

int addmemorypool(uint64_t handle, void* pool, uint64_t bytes, int64_t flags) {
  M.fortran_index_base = nullptr;
  initcontexts();
  if (bytes > kMaxAreaBytes) return MEM_BAD_LENGTH;
  ContextRecord* r = nullptr;
  int rc = locatecontext(handle, &r);
  // A lookup miss is reported as 210.
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc) return rc;
  return connectmempool(r, static_cast<char*>(pool), bytes, flags);
}

int removememorypool(uint64_t handle, void* pool, const char* caller) {
  M.fortran_index_base = nullptr;
  initcontexts();
  // Handle 0 removes the pool from every context using it, found by address.
  if (handle == 0) return removemempool(static_cast<char*>(pool), 0, caller);
  ContextRecord* r = nullptr;
  int rc = locatecontext(handle, &r);
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc) return rc;
  return disconnectmempool(r, 0, caller);
}

}  // namespace vrx::memory

extern "C" {

VRX_API int Set_Memory_Context_Pool(const char* name, uint64_t* handle, void* pool,
                                    uint64_t bytes, int32_t flags) {
  // The 32-bit flags are widened to the 64-bit form connectmempool checks.
  return vrx::memory::setcontextpool(name, handle, pool, bytes, flags, false);
}

VRX_API int Set_New_Permanent_Context_Pool(const char* name, uint64_t* handle, void* pool,
                                           uint64_t bytes, int32_t flags) {
  return vrx::memory::setcontextpool(name, handle, pool, bytes, flags, true);
}

VRX_API int Add_Memory_Pool(uint64_t handle, void* pool, uint64_t bytes, int32_t flags) {
  return vrx::memory::addmemorypool(handle, pool, bytes, flags);
}

VRX_API int Remove_Memory_Pool(uint64_t handle, void* pool) {
  // Its own name is passed as the caller shown in trace lines.
  return vrx::memory::removememorypool(handle, pool, "Remove_Memory_Pool");
}

}  // extern "C"
