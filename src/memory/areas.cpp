// Areas: the allocation routine table, the two area layouts with the bounds
// chain, allocate/resize/release, and the byte-oriented exported operations.
#include <cassert>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "memory/areaset.h"
#include "memory/memory.h"
#include "memory/pools.h"
#include "memory/queries.h"
#include "memory/suballocator.h"
#include "os/alloc.h"
#include "os/os.h"

namespace vrx::memory {

namespace {
void* heap_allocate(size_t bytes);
void heap_release(void* block);
}  // namespace

const AllocRow heap_row{heap_allocate, heap_release};
const AllocRow pool_row{user_mem_malloc, user_mem_free};

namespace {

MemoryState& st = memory_state;

void* heap_allocate(size_t bytes) { return os::rt_malloc(bytes); }
void heap_release(void* block) { os::rt_free(block); }

// A runtime heap block resized to a size it already holds, with less than
// this to give back, stays as it is. The heap would split off a remainder
// too small to serve much that later requests then sort and merge again,
// and programs that fill a buffer and trim it to its length shrink by a few
// bytes at a time. The slack kept is under this much a block; a larger
// shrink gives its memory back.
constexpr size_t kKeptShrinkBytes = 1024;

bool keeps_heap_block(const void* block, size_t size) {
  const size_t have = os::heap_block_extent(block);
  return size <= have && have - size < kKeptShrinkBytes;
}

bool overlaps_reserved(const char* block, size_t bytes) {
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  uintptr_t end = start + bytes - 1;
  for (int i = 0; i < st.reserved_count; ++i)
    if (start <= st.reserved[i].end && end >= st.reserved[i].start) return true;
  return false;
}

// Tries every row; the block and the row that gave it.
void* allocate_from_rows(size_t bytes, const AllocRow** row) {
  // The common table, the heap row alone, without the indirect call.
  if (st.alloc_free_rtns_count == 1 && st.alloc_rtns[0].allocate == heap_allocate) {
    *row = &st.alloc_rtns[0];
    return os::rt_malloc(bytes);
  }
  for (int i = 0; i < st.alloc_free_rtns_count; ++i) {
    void* block = st.alloc_rtns[i].allocate(bytes);
    if (block != nullptr) {
      *row = &st.alloc_rtns[i];
      return block;
    }
  }
  return nullptr;
}

int allocmemory_nobounds(uint64_t bytes, int zero) {
  if (st.debug_print)
    memtracef("In allocmemory_nobounds, bytes = %" PRId64 ", areabytes = %" PRId64 ".",
              static_cast<int64_t>(bytes), static_cast<int64_t>(bytes + kPlainOverhead));
  const AllocRow* row = nullptr;
  char* block = static_cast<char*>(allocate_from_rows(bytes + kPlainOverhead, &row));
  if (block == nullptr) {
    st.last_area = nullptr;
    return MEM_ALLOC_FAILED;
  }
  char* area = block + kPlainOverhead;
  int rc = addcontextarea(st.current, reinterpret_cast<uint64_t>(area));
  if (rc != MEM_OK) {
    row->release(block);
    st.last_area = nullptr;
    return rc;
  }
  uint64_t owner = reinterpret_cast<uint64_t>(st.current);
  std::memcpy(block, &owner, sizeof owner);
  st.last_area = area;
  if (zero) std::memset(area, 0, bytes);
  return MEM_OK;
}

int allocmemory_bounds(uint64_t bytes, int zero) {
  int64_t w = static_cast<int64_t>((bytes + 7) / 8);
  if (w < 1) w = 1;  // a header with length 0 would read as corrupted
  size_t areabytes = static_cast<size_t>(w) * 8 + kBoundsOverhead;
  st.last_area = nullptr;
  if (st.debug_print)
    memtracef("In allocmemory_bounds, bytes = %" PRId64 ", areabytes = %" PRId64 ".",
              static_cast<int64_t>(bytes), static_cast<int64_t>(areabytes));
  const AllocRow* row = nullptr;
  char* block = static_cast<char*>(allocate_from_rows(areabytes, &row));
  if (block == nullptr) return MEM_ALLOC_FAILED;
  if (overlaps_reserved(block, areabytes)) {
    row->release(block);
    return MEM_BAD_AREA;
  }
  char* area = block + sizeof(BoundsHeader);
  int rc = addcontextarea(st.current, reinterpret_cast<uint64_t>(area));
  if (rc != MEM_OK) {
    row->release(block);
    return rc;
  }
  auto* h = reinterpret_cast<BoundsHeader*>(block);
  h->next = nullptr;
  h->words = w;
  h->owner = reinterpret_cast<uint64_t>(st.current);
  h->front_guard = st.front_guard;
  reinterpret_cast<uint64_t*>(area)[w] = st.back_guard;
  *st.bounds_tail = h;
  st.bounds_tail = &h->next;
  ++st.bounds_count;
  st.last_area = area;
  if (zero) std::memset(area, 0, bytes);
  return MEM_OK;
}

// Without bounds checking an area is trusted only when a context lists it
// (the current context first, then the others) and its owner word names that
// context. A second release of the same area, or a stray pointer, is refused
// without reading or freeing memory the library no longer owns.
// `slot` receives the area's slot in the owner's set.
ContextRecord* listing_owner(void* area, uint64_t* owner_word, int64_t* slot) {
  uint64_t address = reinterpret_cast<uint64_t>(area);
  ContextRecord* owner = nullptr;
  int64_t at = findareaslot(st.current, address);
  if (at >= 0) {
    owner = st.current;
  } else {
    for (ContextRecord* r = &st.base; r != nullptr && owner == nullptr; r = r->next)
      if (r != st.current && (at = findareaslot(r, address)) >= 0) owner = r;
  }
  if (owner == nullptr) return nullptr;
  std::memcpy(owner_word, static_cast<char*>(area) - kPlainOverhead, sizeof *owner_word);
  *slot = at;
  return owner_record(*owner_word) == owner ? owner : nullptr;
}

// True when `block` was carved from `owner`'s pool: the owner allocates
// from a pool (flags' low bits) and the block lies in [pool start, end).
bool in_owner_pool(const ContextRecord* owner, const void* block) {
  const char* b = static_cast<const char*>(block);
  // One unsigned comparison for start <= b < end.
  return (owner->flags & kPoolOrderBits) != 0 && owner->pool_start != nullptr &&
         owner->pool_end != nullptr &&
         static_cast<uintptr_t>(b - owner->pool_start) <
             static_cast<uintptr_t>(owner->pool_end - owner->pool_start);
}

// Gives a block back to where it came from: the owner's pool (its pool
// state selected for the call, the current context's selected again after)
// or the runtime heap.
void free_block(ContextRecord* owner, void* area, void* block) {
  if (in_owner_pool(owner, area)) {
    selectpoolstate(owner);
    user_mem_free(block);
    selectpoolstate(st.current);
    return;
  }
  os::rt_free(block);
}

}  // namespace

void setallocfreertns() {
  ContextRecord* c = st.current;
  if (st.debug_print)
    memtracef("Entering setallocfreertns, currcontext = %p, flags = %" PRId64 ".",
              static_cast<void*>(c), c->flags);
  // The low two flag bits choose the rows: 0 heap only; 1 pool then heap;
  // 2 heap then pool; 3 pool only.
  switch (c->flags & kPoolOrderBits) {
    case 0:
      st.alloc_rtns[0] = heap_row;
      st.alloc_free_rtns_count = 1;
      break;
    case 1:
      st.alloc_rtns[0] = pool_row;
      st.alloc_rtns[1] = heap_row;
      st.alloc_free_rtns_count = 2;
      break;
    case 2:
      st.alloc_rtns[0] = heap_row;
      st.alloc_rtns[1] = pool_row;
      st.alloc_free_rtns_count = 2;
      break;
    default:
      st.alloc_rtns[0] = pool_row;
      st.alloc_free_rtns_count = 1;
      break;
  }
  selectpoolstate(c);
  refreshshortpaths();
  if (st.debug_print)
    memtracef("Leaving setallocfreertns, alloc_free_rtns_count = %d, alloc_rtns[0] = %p "
              "(user_mem_malloc = %p).",
              st.alloc_free_rtns_count, reinterpret_cast<void*>(st.alloc_rtns[0].allocate),
              reinterpret_cast<void*>(&user_mem_malloc));
}

void refreshshortpaths() {
  uint32_t paths = 0;
  if (st.init_time != 0 && (st.bounds_check | st.debug_print | st.trace_alloc) == 0) {
    paths = kShortRelease;
    if (st.alloc_free_rtns_count == 1 && st.alloc_rtns[0].allocate == heap_allocate)
      paths |= kShortHeap;
    if (st.alloc_free_rtns_count == 1 && st.alloc_rtns[0].allocate == user_mem_malloc)
      paths |= kShortPool;
  }
  st.short_paths = paths;
}

int allocmemory(uint64_t bytes, int zero) {
  initcontexts();
  if (bytes > kMaxAreaBytes) {
    st.last_area = nullptr;
    return MEM_ALLOC_FAILED;
  }
  if (st.bounds_check) {
    if (checkmemorychain(1) != 0) {
      st.last_area = nullptr;
      return MEM_CORRUPTED;
    }
    return allocmemory_bounds(bytes, zero);
  }
  return allocmemory_nobounds(bytes, zero);
}

BoundsHeader* findboundsheader(const void* area, BoundsHeader*** prev) {
  if (area == nullptr) return nullptr;
  const uintptr_t target = reinterpret_cast<uintptr_t>(area) - sizeof(BoundsHeader);
  BoundsHeader** link = &st.bounds_head;
  for (BoundsHeader* h = st.bounds_head; h != nullptr; link = &h->next, h = h->next) {
    if (reinterpret_cast<uintptr_t>(h) != target) continue;
    if (h->words < 1 || h->words > MAXIMUM_MEMORY_SIZE_WORDS || h->front_guard != st.front_guard ||
        reinterpret_cast<const uint64_t*>(area)[h->words] != st.back_guard)
      return nullptr;
    if (prev != nullptr) *prev = link;
    return h;
  }
  return nullptr;
}

void unlinkboundsheader(BoundsHeader* h, BoundsHeader** prev) {
  *prev = h->next;
  if (st.bounds_tail == &h->next) st.bounds_tail = prev;
  h->next = nullptr;
  --st.bounds_count;
}

uint64_t* areaownerword(void* area) {
  char* a = static_cast<char*>(area);
  if (st.bounds_check) return &reinterpret_cast<BoundsHeader*>(a - sizeof(BoundsHeader))->owner;
  return reinterpret_cast<uint64_t*>(a - kPlainOverhead);
}

int releasearea(void* area, int mode, const char* caller) {
  initcontexts();
  // With bounds checking the chain check also finds the area's header.
  BoundsHeader** prev = nullptr;
  if (st.bounds_check && checkmemorychainfor(1, area, &prev) != 0) return MEM_CORRUPTED;
  if (st.trace_alloc > 1) memtracef("%s: Releasing area at %p.", caller, area);
  if (area == nullptr) return MEM_OK;

  uint64_t owner_word = 0;
  ContextRecord* owner = nullptr;
  BoundsHeader* h = nullptr;
  int64_t slot = -1;  // the area's place in its owner's set, while unchanged
  void* block;
  if (st.bounds_check) {
    if (prev == nullptr) return MEM_BAD_AREA;
    h = *prev;
    owner_word = h->owner;
    owner = owner_record(owner_word);
    block = h;
  } else {
    if (mode == 1) {
      owner = listing_owner(area, &owner_word, &slot);
      if (owner == nullptr) return MEM_BAD_AREA;
    } else {
      std::memcpy(&owner_word, static_cast<char*>(area) - kPlainOverhead, sizeof owner_word);
      owner = owner_record(owner_word);
    }
    block = static_cast<char*>(area) - kPlainOverhead;
  }

  // An area in use as a pool is first disconnected from every context using
  // it; on failure it stays allocated and listed.
  if (owner_word & kPoolMark) {
    int rc = removemempool(static_cast<char*>(area), 1, caller);
    if (rc != MEM_OK) return rc;
    // Releasing the areas inside the pool unlinked other headers and
    // changed sets.
    if (h != nullptr && (h = findboundsheader(area, &prev)) == nullptr) return MEM_BAD_AREA;
    slot = -1;
  }

  if (mode == 1) {
    if (slot >= 0)
      removeareaslot(owner, slot);
    else
      removecontextarea(owner, reinterpret_cast<uint64_t>(area));
  }
  if (h != nullptr) unlinkboundsheader(h, prev);
  free_block(owner, area, block);
  return MEM_OK;
}

namespace {
inline void release_unlisted(void* area, const char* caller) {
  if (!st.bounds_check && st.trace_alloc <= 1 && area != nullptr) {
    char* block = static_cast<char*>(area) - kPlainOverhead;
    uint64_t owner_word;
    std::memcpy(&owner_word, block, sizeof owner_word);
    if ((owner_word & kPoolMark) == 0) {
      free_block(owner_record(owner_word), area, block);
      return;
    }
  }
  releasearea(area, 0, caller);
}
}  // namespace

void releaseunlistedarea(void* area, const char* caller) { release_unlisted(area, caller); }

int reallocmemory(void* area, uint64_t bytes, const char* caller) {
  initcontexts();
  BoundsHeader** prev = nullptr;
  if (st.bounds_check && checkmemorychainfor(1, area, &prev) != 0) return MEM_CORRUPTED;
  if (st.trace_alloc > 1)
    memtracef("%s: New length is %" PRId64 ", original area at %p.", caller,
              static_cast<int64_t>(bytes), area);
  if (bytes > kMaxAreaBytes) return MEM_ALLOC_FAILED;

  uint64_t owner_word = 0;
  ContextRecord* owner = nullptr;
  BoundsHeader* h = nullptr;
  char* block;
  size_t new_size;
  int64_t new_words = 0;
  if (st.bounds_check) {
    if (prev == nullptr) return MEM_BAD_AREA;
    h = *prev;
    new_words = static_cast<int64_t>((bytes + 7) / 8);
    if (new_words < 1) new_words = 1;
    if (h->words == new_words) {
      st.last_area = area;
      return MEM_OK;
    }
    owner_word = h->owner;
    owner = owner_record(owner_word);
    block = reinterpret_cast<char*>(h);
    new_size = static_cast<size_t>(new_words) * 8 + kBoundsOverhead;
  } else {
    int64_t slot = -1;
    owner = listing_owner(area, &owner_word, &slot);
    if (owner == nullptr) return MEM_BAD_AREA;
    block = static_cast<char*>(area) - kPlainOverhead;
    new_size = bytes + kPlainOverhead;
  }
  if (owner_word & kPoolMark) return MEM_POOL_RESIZE;

  // The owner's list must take the new address without allocating once the
  // block has moved: reserve first, so a failure changes nothing.
  int rc = reservecontextarea(owner);
  if (rc != MEM_OK) return rc;

  // Primary routine: a block inside its owner's pool is resized by the pool
  // allocator on the owner's pool state, any other block by the runtime.
  // With the current context's flags 1 or 2 the other allocator is the
  // fallback: a fresh block there gets a copy of the old one, which is then
  // released. A runtime block that already holds the new size with little
  // to give back stays as it is (keeps_heap_block).
  BoundsHeader saved{};
  if (h != nullptr) saved = *h;
  const bool from_pool = in_owner_pool(owner, area);
  const int64_t order = st.current->flags & kPoolOrderBits;
  const bool owner_has_pool = (owner->flags & kPoolOrderBits) != 0 &&
                              owner->pool_start != nullptr && owner->pool_end != nullptr;
  const bool fallback = (order == 1 || order == 2) && (from_pool || owner_has_pool);
  bool moved_in_pool = from_pool;
  if (from_pool || fallback) selectpoolstate(owner);
  char* moved = from_pool ? static_cast<char*>(user_mem_realloc(block, new_size))
                : keeps_heap_block(block, new_size)
                    ? block
                    : static_cast<char*>(os::rt_realloc(block, new_size));
  if (moved == nullptr && fallback) {
    size_t old_size;
    if (h != nullptr)
      old_size = static_cast<size_t>(saved.words) * 8 + kBoundsOverhead;
    else if (from_pool)
      old_size = user_mem_block_size(block);
    else
      old_size = copyablelength(block, new_size);
    size_t copy = old_size < new_size ? old_size : new_size;
    moved = static_cast<char*>(from_pool ? os::rt_malloc(new_size) : user_mem_malloc(new_size));
    if (moved != nullptr) {
      if (from_pool)
        user_mem_copy_out(moved, block, copy);
      else
        std::memcpy(moved, block, copy);
      if (from_pool)
        user_mem_free(block);
      else
        os::rt_free(block);
      moved_in_pool = !from_pool;
    }
  }
  if (from_pool || fallback) selectpoolstate(st.current);
  if (moved == nullptr) {
    st.last_area = nullptr;
    return MEM_ALLOC_FAILED;
  }

  char* new_area;
  if (h != nullptr) {
    new_area = moved + sizeof(BoundsHeader);
    if (std::memcmp(moved, &saved, sizeof saved) != 0 || overlaps_reserved(moved, new_size)) {
      *prev = saved.next;
      if (st.bounds_tail == reinterpret_cast<BoundsHeader**>(block)) st.bounds_tail = prev;
      --st.bounds_count;
      removecontextarea(owner, reinterpret_cast<uint64_t>(area));
      if (moved_in_pool) {
        selectpoolstate(owner);
        user_mem_free(moved);
        selectpoolstate(st.current);
      } else {
        os::rt_free(moved);
      }
      st.last_area = nullptr;
      return MEM_BAD_AREA;
    }
    auto* nh = reinterpret_cast<BoundsHeader*>(moved);
    *prev = nh;
    if (st.bounds_tail == reinterpret_cast<BoundsHeader**>(block)) st.bounds_tail = &nh->next;
    nh->words = new_words;
    reinterpret_cast<uint64_t*>(new_area)[new_words] = st.back_guard;
  } else {
    new_area = moved + kPlainOverhead;
  }
  st.last_area = new_area;
  if (new_area != area) {
    removecontextarea(owner, reinterpret_cast<uint64_t>(area));
    addcontextarea(owner, reinterpret_cast<uint64_t>(new_area));
  }
  return MEM_OK;
}

size_t copyablelength(const void* block, size_t size) {
  if (block == nullptr) return 0;
  uint64_t from = reinterpret_cast<uint64_t>(block) + 16;
  uint64_t nearest = 0;
  for (ContextRecord* r = &st.base; r != nullptr; r = r->next) {
    uint64_t e = nextcontextarea(r, from);  // first entry strictly above `from`
    if (e == 0) continue;
    if (e > from && (nearest == 0 || e < nearest)) nearest = e;
  }
  if (nearest != 0) {
    size_t distance = static_cast<size_t>(nearest - reinterpret_cast<uint64_t>(block));
    return distance < size ? distance : size;
  }
  // No area above: the readable extent, which the heap knows exactly. (A
  // probe stepping down a page at a time from the end of the page holding
  // byte `size` stops at a page boundary and loses the block's tail when a
  // boundary falls inside the block.)
  size_t readable = os::heap_block_extent(block);
  return readable < size ? readable : size;
}

// ---- API message queue -----------------------------------------------------

void addapimessage(const char* program, const char* function, int code1, int code2) {
  if (st.api_message_count >= kApiMessageRecords) return;
  ApiMessage& m = st.api_messages[st.api_message_count++];
  std::snprintf(m.program, sizeof m.program, "%s", program ? program : "");
  std::snprintf(m.function, sizeof m.function, "%s", function ? function : "");
  m.code1 = code1;
  m.code2 = code2;
  m.text[0] = '\0';
  if (st.api_message_count == kApiMessageRecords) {
    // The last record says the queue is full.
    m.code1 = 1;
    m.code2 = 12;
  }
}

void appendapimessage(const char* format, ...) {
  if (st.api_message_count == 0) return;
  ApiMessage& m = st.api_messages[st.api_message_count - 1];
  char text[kApiTextChars + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);

  constexpr size_t kIndent = 22;
  constexpr size_t kPiece = 55;
  static const char kFull[] = "Too many messages!";
  // Room for the closing "Too many messages!" line is always kept, so the
  // text says it was cut instead of silently ending.
  constexpr size_t kFullLine = 1 + kIndent + sizeof kFull - 1;
  constexpr size_t kLimit = static_cast<size_t>(kApiTextChars);
  size_t used = std::strlen(m.text);
  if (used >= kFullLine && std::strcmp(m.text + used - (sizeof kFull - 1), kFull) == 0) return;
  auto add_line = [&](const char* piece, size_t n) {
    m.text[used++] = '\n';
    std::memset(&m.text[used], ' ', kIndent);
    used += kIndent;
    std::memcpy(&m.text[used], piece, n);
    used += n;
    m.text[used] = '\0';
  };
  const char* t = text;
  size_t left = std::strlen(t);
  while (left > 0) {
    size_t n = left;
    if (left >= kPiece) {
      // Break after the last blank at or before the 56th character.
      n = kPiece;
      for (size_t i = kPiece + 1; i-- > 0;)
        if (t[i] == ' ') {
          n = i + 1;
          break;
        }
    }
    if (used + 1 + kIndent + n + kFullLine >= kLimit) {
      add_line(kFull, sizeof kFull - 1);
      return;
    }
    add_line(t, n);
    t += n;
    left -= n;
  }
}

}  // namespace vrx::memory

using namespace vrx::memory;

namespace {

// errno of an inner allocation code: positive = no memory, -1/-2 = bad address.
int alloc_errno(int rc) { return rc > 0 ? ENOMEM : EFAULT; }

void* checked_result(int rc) {
  if (rc == MEM_OK) return memory_state.last_area;
  errno = alloc_errno(rc);
  return nullptr;
}

// Plain areas: initialised, no bounds checking, debug or trace output. The
// exported allocate (when the current context allocates from one source,
// the runtime heap or its pool) and release then take the short paths
// below, which do exactly what the general routines do in that case;
// memory_state.short_paths says when they apply.

inline void check_current_set() {
#ifdef VRX_CHECKING
  assert(checkcontextareas(st.current) == kAreaSetSound);
#endif
}

// A block from the current pool (user_mem_malloc without its debug lines,
// which are off here).
inline void* pool_allocate(size_t bytes) {
  auto* l = static_cast<PoolLayout*>(st.current_pool_state);
  return l != nullptr ? suballoc_malloc(l, bytes) : nullptr;
}

// A block back to the current pool (user_mem_free, called directly).
inline void pool_release(void* block) {
  auto* l = static_cast<PoolLayout*>(st.current_pool_state);
  if (l != nullptr) suballoc_free(l, block);
}

// The ends of allocate_plain beyond its fast path, out of line so that the
// fast path keeps nothing in saved registers across its one call.
__attribute__((noinline, cold)) void* plain_no_memory() {
  st.last_area = nullptr;
  errno = ENOMEM;
  return nullptr;
}

// The set must grow (or its limits are not yet set): the general add, and
// on its failure the block goes back and nothing is listed.
__attribute__((noinline)) void* list_plain_slowly(char* block, bool from_pool) {
  char* area = block + kPlainOverhead;
  ContextRecord* c = st.current;
  const int rc = addcontextarea(c, reinterpret_cast<uint64_t>(area));
  check_current_set();
  if (rc != MEM_OK) {
    if (from_pool)
      user_mem_free(block);
    else
      vrx::os::rt_free(block);
    st.last_area = nullptr;
    errno = alloc_errno(rc);
    return nullptr;
  }
  const uint64_t owner = reinterpret_cast<uint64_t>(c);
  std::memcpy(block, &owner, sizeof owner);
  st.last_area = area;
  return area;
}

// allocmemory for plain areas of 1..kMaxAreaBytes bytes: the area, or null
// with errno set.
inline void* allocate_plain(uint64_t bytes, bool from_pool) {
  char* block = static_cast<char*>(from_pool ? pool_allocate(bytes + kPlainOverhead)
                                             : vrx::os::rt_malloc(bytes + kPlainOverhead));
  if (block == nullptr) return plain_no_memory();
  char* area = block + kPlainOverhead;
  ContextRecord* c = st.current;
  const int rc = areaset::add_plain_in_place(c->areas, reinterpret_cast<uint64_t>(area));
  // -1: the set must grow first; a duplicate (the heap handed out a block
  // still listed) is refused as the general add refuses it.
  if (rc != MEM_OK) return list_plain_slowly(block, from_pool);
  check_current_set();
  const uint64_t owner = reinterpret_cast<uint64_t>(c);
  std::memcpy(block, &owner, sizeof owner);
  st.last_area = area;
  return area;
}

// Gives the block of a plain area the current context `c` has just
// unlisted back to where it came from; last, so that it is a tail call.
// The current context's pool state is the selected one, so a block of its
// pool goes back without selecting; `heap_only` (the context has no pool
// rows) says without looking that the block is a runtime heap block.
inline void free_plain_block(ContextRecord* c, void* area, bool heap_only) {
  char* block = static_cast<char*>(area) - kPlainOverhead;
  // in_owner_pool in one comparison: a context's pool start and end are set
  // together (and its order bits then never 0) and cleared together, so
  // without a pool the range is empty.
  const bool in_pool = static_cast<uintptr_t>(static_cast<char*>(area) - c->pool_start) <
                       static_cast<uintptr_t>(c->pool_end - c->pool_start);
  assert(in_pool == in_owner_pool(c, area));
  if (!heap_only && in_pool)
    pool_release(block);
  else
    vrx::os::rt_free(block);
}

// The set is due to shrink after the release: out of line, as it calls.
__attribute__((noinline)) void shrink_then_free(ContextRecord* c, void* area, bool heap_only) {
  shrinkcontextareas(c);
  check_current_set();
  free_plain_block(c, area, heap_only);
}

// A region left empty by the release, or a set due to shrink: out of line.
__attribute__((noinline)) void region_release_slowly(ContextRecord* c, void* area, bool heap_only,
                                                     AreaRegion* emptied) {
  if (emptied != nullptr) releaseemptyregion(c->areas, emptied);
  if (areaset::wants_shrink(c->areas)) shrinkcontextareas(c);
  check_current_set();
  free_plain_block(c, area, heap_only);
}

// release_plain for a set in region form.
inline bool release_plain_region(ContextRecord* c, void* area, bool heap_only) {
  AreaSet& s = c->areas;
  areaset::RegionSpot at;
  if (!areaset::find_spot(s, reinterpret_cast<uint64_t>(area), at) || areaset::spot_marked(s, at))
    return false;
  uint64_t owner_word;
  std::memcpy(&owner_word, static_cast<char*>(area) - kPlainOverhead, sizeof owner_word);
  if (owner_word != reinterpret_cast<uint64_t>(c)) return false;
  const bool emptied = areaset::erase_spot(s, at);
  st.fortran_index_base = nullptr;
  if (emptied || areaset::wants_shrink(s)) {
    region_release_slowly(c, area, heap_only, emptied ? at.region : nullptr);
    return true;
  }
  check_current_set();
  free_plain_block(c, area, heap_only);
  return true;
}

void release_general(void* area);

// Release_Memory of an area while the current context's set is in table
// form: the short path when it applies, else the general one. Out of line
// and entered by a jump: its probe and shift loops want registers that the
// region form's path then need not save, and it still ends in a jump to
// the routine that takes the block back.
[[gnu::noinline]] void release_in_table(ContextRecord* c, void* area, bool heap_only) {
  const areaset::View v = areaset::view(c->areas);
  uint64_t slot;
  if (!areaset::find_unmarked(v, reinterpret_cast<uint64_t>(area), slot)) return release_general(area);
  uint64_t owner_word;
  std::memcpy(&owner_word, static_cast<char*>(area) - kPlainOverhead, sizeof owner_word);
  if (owner_word != reinterpret_cast<uint64_t>(c)) return release_general(area);
  // The entry is unmarked, so the pool-mark count stays as it is. (An area
  // used as a pool has the mark on its owner word as on its entry, both set
  // together and never cleared, and takes the general path.)
  areaset::erase_at(v, slot);
  --c->areas.count;
  st.fortran_index_base = nullptr;
  if (areaset::wants_shrink(c->areas)) return shrink_then_free(c, area, heap_only);
  check_current_set();
  free_plain_block(c, area, heap_only);
}

enum class Resized { kNotOwned, kFailed, kDone };

// The resize of a listed plain area's block, where it lies (its pool or the
// runtime heap): kNotOwned (nothing done) when its owner word does not name
// `c`; kFailed, with errno ENOMEM, when memory runs short (the area stays
// as it was); else kDone with the area's new address.
inline Resized resize_owned_block(ContextRecord* c, void* area, uint64_t bytes, bool heap_only,
                                  char*& new_area) {
  char* block = static_cast<char*>(area) - kPlainOverhead;
  uint64_t owner_word;
  std::memcpy(&owner_word, block, sizeof owner_word);
  if (owner_word != reinterpret_cast<uint64_t>(c)) return Resized::kNotOwned;
  const size_t size = bytes + kPlainOverhead;
  char* moved;
  if (!heap_only && in_owner_pool(c, area))
    moved = static_cast<char*>(user_mem_realloc(block, size));
  else if (keeps_heap_block(block, size))
    moved = block;
  else
    moved = static_cast<char*>(vrx::os::rt_realloc(block, size));
  if (moved == nullptr) {
    st.last_area = nullptr;
    errno = ENOMEM;
    return Resized::kFailed;
  }
  new_area = moved + kPlainOverhead;
  return Resized::kDone;
}

// resize_plain for a set in region form. The moved area may lie in a region
// the set does not list yet: it goes the general way unless the set holds a
// spare leaf and room for one more region, which makes listing it
// allocation-free (the general way reserves them).
__attribute__((noinline)) bool resize_plain_region(ContextRecord* c, void* area, uint64_t bytes,
                                                   bool heap_only, void** result) {
  AreaSet& s = c->areas;
  if (s.spare_leaf == nullptr || !areaset::region_table_has_room(s)) return false;
  areaset::RegionSpot at;
  if (!areaset::find_spot(s, reinterpret_cast<uint64_t>(area), at) || areaset::spot_marked(s, at))
    return false;
  char* new_area;
  switch (resize_owned_block(c, area, bytes, heap_only, new_area)) {
    case Resized::kNotOwned:
      return false;
    case Resized::kFailed:
      *result = nullptr;
      return true;
    case Resized::kDone:
      break;
  }
  if (new_area != area) {
    // Listing the new address places at most a region entry, which moves
    // no other, so the old spot stays valid for the erase.
    const int rc = addcontextarea(c, reinterpret_cast<uint64_t>(new_area));
    assert(rc == MEM_OK);
    (void)rc;
    if (areaset::erase_spot(s, at)) releaseemptyregion(s, at.region);
    check_current_set();
  }
  st.last_area = new_area;
  *result = new_area;
  return true;
}

// reallocmemory for a plain area of the current context (listed there, its
// owner word naming it without the pool mark) of 1..kMaxAreaBytes bytes,
// when the context allocates from one source: the block is resized where it
// lies (its pool or the runtime heap) and, when it moved, its entry
// replaced; with one source there is no fallback to copy to. Returns false
// (nothing done) for anything else, which takes the general path. The set
// keeps its count, so replacing the entry never needs a larger table.
inline bool resize_plain(void* area, uint64_t bytes, bool heap_only, void** result) {
  ContextRecord* c = st.current;
  if (areaset::region_form(c->areas)) return resize_plain_region(c, area, bytes, heap_only, result);
  const areaset::View v = areaset::view(c->areas);
  const int64_t slot = areaset::find_slot(v, reinterpret_cast<uint64_t>(area));
  if (slot < 0) return false;
  char* new_area;
  switch (resize_owned_block(c, area, bytes, heap_only, new_area)) {
    case Resized::kNotOwned:
      return false;
    case Resized::kFailed:
      *result = nullptr;
      return true;
    case Resized::kDone:
      break;
  }
  if (new_area != area) {
    areaset::erase_at(v, static_cast<uint64_t>(slot));
    --c->areas.count;
    areaset::add_in_place(c->areas, reinterpret_cast<uint64_t>(new_area));
    check_current_set();
  }
  st.last_area = new_area;
  *result = new_area;
  return true;
}

// The exported allocate and release beyond the short paths (kept out of
// line, so the short paths save and restore no more registers than they use).
__attribute__((noinline)) void* allocate_general(uint64_t bytes) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  if (bytes > kMaxAreaBytes) {
    errno = ENOMEM;
    return nullptr;
  }
  if (bytes == 0) return nullptr;
  void* area = checked_result(allocmemory(bytes, 0));
  if (memory_state.trace_alloc)
    memtracef("Allocate_Memory: arealeng = %" PRId64 " bytes, area at %p.",
              static_cast<int64_t>(bytes), area);
  return area;
}

__attribute__((noinline)) void release_general(void* area) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  releasearea(area, 1, "Release_Memory");
  if (memory_state.trace_alloc) memtracef("Release_Memory: Released area at %p.", area);
}

// A copy of text in a new area of the current context (bytes with its NUL).
char* duplicate(const char* text) {
  size_t n = std::strlen(text) + 1;
  int rc = allocmemory(n, 0);
  char* area = static_cast<char*>(checked_result(rc));
  if (area != nullptr) std::memcpy(area, text, n);
  return area;
}

}  // namespace

extern "C" {

VRX_API void* Allocate_Memory(uint64_t bytes) {
  const uint32_t paths = memory_state.short_paths;
  if ((paths & (kShortHeap | kShortPool)) != 0 && bytes - 1 < kMaxAreaBytes) {
    memory_state.fortran_index_base = nullptr;
    return allocate_plain(bytes, (paths & kShortPool) != 0);
  }
  return allocate_general(bytes);
}

VRX_API void* Alloc_Init_Memory(int64_t count, int64_t size) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  if (count < 0 || size < 0) {
    errno = ENOMEM;
    return nullptr;
  }
  if (count == 0 || size == 0) return nullptr;
  if (static_cast<uint64_t>(count) > kMaxAreaBytes / static_cast<uint64_t>(size)) {
    errno = EINVAL;
    return nullptr;
  }
  uint64_t bytes = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
  void* area = checked_result(allocmemory(bytes, 1));
  if (memory_state.trace_alloc)
    memtracef("Alloc_Init_Memory: arealeng = %" PRId64 " bytes, area at %p.",
              static_cast<int64_t>(bytes), area);
  return area;
}

VRX_API void* Realloc_Memory(void* area, uint64_t bytes) {
  const uint32_t paths = memory_state.short_paths;
  void* resized;
  if ((paths & (kShortHeap | kShortPool)) != 0 && area != nullptr && bytes - 1 < kMaxAreaBytes &&
      resize_plain(area, bytes, (paths & kShortHeap) != 0, &resized)) {
    memory_state.fortran_index_base = nullptr;
    return resized;
  }
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  if (bytes == 0) {
    if (area == nullptr) errno = EINVAL;
    else releasearea(area, 1, "Realloc_Memory");
    return nullptr;
  }
  if (bytes > kMaxAreaBytes) {
    errno = EINVAL;
    return nullptr;
  }
  void* result = nullptr;
  if (area == nullptr) {
    result = checked_result(allocmemory(bytes, 0));
  } else {
    int rc = reallocmemory(area, bytes, "Realloc_Memory");
    if (rc == MEM_OK) {
      result = memory_state.last_area;
    } else {
      errno = rc == MEM_BAD_AREA ? EINVAL
              : rc == MEM_CORRUPTED ? EFAULT
              : rc == MEM_POOL_RESIZE ? EACCES
                                       : ENOMEM;
    }
  }
  if (memory_state.trace_alloc)
    memtracef("%s: leng = %" PRId64 " bytes, origarea at %p, newarea at %p.", "Realloc_Memory",
              static_cast<int64_t>(bytes), area, result);
  return result;
}

// releasearea(area, 1) for an area of the current context that is not a
// pool takes a short path; anything else the general one. A null area
// takes the general path too (0 would match an empty slot).
VRX_API void Release_Memory(void* area) {
  const uint32_t paths = memory_state.short_paths;
  if ((paths & kShortRelease) != 0 && area != nullptr) {
    const bool heap_only = (paths & kShortHeap) != 0;
    ContextRecord* c = memory_state.current;
    if (!areaset::region_form(c->areas)) return release_in_table(c, area, heap_only);
    if (release_plain_region(c, area, heap_only)) return;
  }
  release_general(area);
}

VRX_API char* Duplicate_String(const char* text) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  if (text == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return duplicate(text);
}

VRX_API char* Get_Temporary_Name(const char* directory, const char* prefix) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  char* name = vrx::os::temp_name(directory, prefix, &memory_state.temp_name_counter);
  if (name == nullptr) return nullptr;
  char* area = duplicate(name);
  vrx::os::rt_free(name);
  return area;
}

VRX_API void* utaloc(int32_t bytes) {
  // A negative count becomes a huge unsigned length and fails.
  void* area = Allocate_Memory(static_cast<uint64_t>(static_cast<int64_t>(bytes)));
  if (area == nullptr && errno == EFAULT) {
    // The message carries what Check_Memory reports: an inconsistent chain
    // has no area, so its address and offset are 0.
    void* bad = nullptr;
    int64_t offset = 0;
    char name[9];
    uint64_t handle = 0;
    if (checkmemory(&bad, &offset, name, &handle) != MEM_OK) {
      addapimessage("APILIB", "UTALOC", 2, 4);
      appendapimessage(" Detected a corrupted Memory Area.");
      appendapimessage(" Bad address=0x%x, offset=%d, context name = %s, context_handle = %d",
                       static_cast<unsigned>(reinterpret_cast<uintptr_t>(bad)),
                       static_cast<int>(offset), name, static_cast<int>(handle));
    }
    errno = EFAULT;
  }
  return area;
}

VRX_API void utfree(void* area) { Release_Memory(area); }

}  // extern "C"
