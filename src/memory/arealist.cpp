// The ordered area list of a context: chunks of ascending addresses, with a
// side index of the heap chunks so that lookups never walk the chain.
#include <cassert>
#include <cstring>

#include "memory/memory.h"
#include "os/alloc.h"

namespace vrx::memory {

namespace {

MemoryState& st = memory_state;

// A place in the list: chunk, slot in it, and the chunk's position in the
// side index (-1 for the embedded chunk).
struct Where {
  AreaChunk* chunk;
  int64_t slot;
  int64_t pos;
};

uint64_t key(uint64_t entry) { return entry & ~kPoolMark; }
uint64_t last_key(AreaChunk* c) { return key(chunk_entries(c)[c->count - 1]); }
AreaChunk* embedded(ContextRecord* r) { return &r->areas.head; }

// ---- side index table: one ChunkIndex per record with heap chunks, sorted
// by record address.

int64_t index_slot(const ContextRecord* r) {
  int64_t lo = 0, hi = st.chunk_index_count;
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    if (st.chunk_indexes[mid].record < r) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Position in the table of the record found last: one add or release asks
// for the same record's index several times. Checked before use.
int64_t last_index_slot = 0;

ChunkIndex* find_index(const ContextRecord* r) {
  int64_t i = last_index_slot;
  if (i < st.chunk_index_count && st.chunk_indexes[i].record == r) return &st.chunk_indexes[i];
  i = index_slot(r);
  if (i < st.chunk_index_count && st.chunk_indexes[i].record == r) {
    last_index_slot = i;
    return &st.chunk_indexes[i];
  }
  return nullptr;
}

ChunkIndex* get_or_add_index(ContextRecord* r) {
  int64_t i = index_slot(r);
  if (i < st.chunk_index_count && st.chunk_indexes[i].record == r) return &st.chunk_indexes[i];
  if (st.chunk_index_count == st.chunk_index_capacity) {
    int64_t cap = st.chunk_index_capacity ? st.chunk_index_capacity * 2 : 8;
    void* grown = os::rt_realloc(st.chunk_indexes, static_cast<size_t>(cap) * sizeof(ChunkIndex));
    if (grown == nullptr) return nullptr;
    st.chunk_indexes = static_cast<ChunkIndex*>(grown);
    st.chunk_index_capacity = cap;
  }
  std::memmove(&st.chunk_indexes[i + 1], &st.chunk_indexes[i],
               static_cast<size_t>(st.chunk_index_count - i) * sizeof(ChunkIndex));
  st.chunk_indexes[i] = ChunkIndex{r, nullptr, 0, 0, 0};
  ++st.chunk_index_count;
  return &st.chunk_indexes[i];
}

void drop_index(const ContextRecord* r) {
  int64_t i = index_slot(r);
  if (i >= st.chunk_index_count || st.chunk_indexes[i].record != r) return;
  os::rt_free(st.chunk_indexes[i].slots);
  std::memmove(&st.chunk_indexes[i], &st.chunk_indexes[i + 1],
               static_cast<size_t>(st.chunk_index_count - i - 1) * sizeof(ChunkIndex));
  --st.chunk_index_count;
}

bool index_reserve(ChunkIndex* ix, int64_t extra) {
  if (ix->count + extra <= ix->capacity) return true;
  int64_t cap = ix->capacity ? ix->capacity * 2 : 16;
  while (cap < ix->count + extra) cap *= 2;
  void* grown = os::rt_realloc(ix->slots, static_cast<size_t>(cap) * sizeof(ChunkSlot));
  if (grown == nullptr) return false;
  ix->slots = static_cast<ChunkSlot*>(grown);
  ix->capacity = cap;
  return true;
}

void index_insert(ChunkIndex* ix, int64_t pos, AreaChunk* c) {
  assert(ix->count < ix->capacity && c->count > 0);
  std::memmove(&ix->slots[pos + 1], &ix->slots[pos],
               static_cast<size_t>(ix->count - pos) * sizeof(ChunkSlot));
  ix->slots[pos] = ChunkSlot{last_key(c), c};
  ++ix->count;
}

void index_remove(ChunkIndex* ix, int64_t pos) {
  std::memmove(&ix->slots[pos], &ix->slots[pos + 1],
               static_cast<size_t>(ix->count - pos - 1) * sizeof(ChunkSlot));
  --ix->count;
}

// Re-reads the last address of the chunk at pos (nothing for the embedded
// chunk, pos -1, or an emptied chunk about to be released).
void refresh(ChunkIndex* ix, int64_t pos) {
  if (ix == nullptr || pos < 0) return;
  AreaChunk* c = ix->slots[pos].chunk;
  if (c->count > 0) ix->slots[pos].last = last_key(c);
}

ChunkIndex* index_of(ContextRecord* r) {
  return r->areas.head.next != nullptr ? find_index(r) : nullptr;
}

// ---- chunks

void insert_at(AreaChunk* c, int64_t slot, uint64_t entry) {
  uint64_t* e = chunk_entries(c);
  std::memmove(&e[slot + 1], &e[slot], static_cast<size_t>(c->count - slot) * sizeof(uint64_t));
  e[slot] = entry;
  ++c->count;
}

void remove_at(AreaChunk* c, int64_t slot) {
  uint64_t* e = chunk_entries(c);
  std::memmove(&e[slot], &e[slot + 1], static_cast<size_t>(c->count - slot - 1) * sizeof(uint64_t));
  --c->count;
}

// Moves all entries of `from` to the end of `to` (which has room).
void append_all(AreaChunk* to, AreaChunk* from) {
  std::memcpy(&chunk_entries(to)[to->count], chunk_entries(from),
              static_cast<size_t>(from->count) * sizeof(uint64_t));
  to->count += from->count;
  from->count = 0;
}

// Unlinks heap chunk `c` (at index position pos) and frees it.
void release_chunk(ContextRecord* r, ChunkIndex* ix, AreaChunk* c, int64_t pos) {
  assert(c != embedded(r) && ix->slots[pos].chunk == c);
  (void)r;
  if (c->prev != nullptr) c->prev->next = c->next;
  if (c->next != nullptr) c->next->prev = c->prev;
  index_remove(ix, pos);
  os::rt_free(c);
}

int64_t lower_bound(AreaChunk* c, uint64_t k) {
  const uint64_t* e = chunk_entries(c);
  int64_t lo = 0, hi = c->count;
  while (lo < hi) {
    int64_t mid = (lo + hi) / 2;
    if (key(e[mid]) < k) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Where findareaentry last found an address. A release looks the area up
// and then removes it; the removal reuses this place after checking that it
// still holds the address, so nothing has to be invalidated.
struct LastFound {
  const ContextRecord* record;
  uint64_t key;
  Where at;
};
LastFound last_found{};

// True when the remembered place of `address` in r is still where it is.
bool recall(ContextRecord* r, uint64_t k, Where* at) {
  const LastFound& f = last_found;
  if (f.record != r || f.key != k || f.at.chunk == nullptr) return false;
  AreaChunk* c = f.at.chunk;
  if (f.at.pos < 0) {
    if (c != embedded(r)) return false;
  } else {
    ChunkIndex* ix = r->areas.head.next != nullptr ? find_index(r) : nullptr;
    if (ix == nullptr || f.at.pos >= ix->count || ix->slots[f.at.pos].chunk != c) return false;
  }
  if (f.at.slot >= c->count || key(chunk_entries(c)[f.at.slot]) != k) return false;
  *at = f.at;
  return true;
}

// Finds `address` (found: true) or its insertion point.
bool locate(ContextRecord* r, uint64_t address, Where* at) {
  uint64_t k = key(address);
  AreaChunk* e = embedded(r);
  AreaChunk* c = nullptr;
  int64_t pos = -1;
  if (e->count > 0 && last_key(e) >= k) {
    c = e;
  } else {
    ChunkIndex* ix = e->next != nullptr ? find_index(r) : nullptr;
    if (ix == nullptr || ix->count == 0) {
      *at = Where{e, e->count, -1};
      return false;
    }
    // The chunk is the first whose last address is >= k. Areas of a context
    // tend to be looked up near the previous one (an area is released soon
    // after it was added, allocations ascend), so the slot of the previous
    // search and the end of the list are tried before the binary search.
    const ChunkSlot* slot = ix->slots;
    const int64_t n = ix->count;
    int64_t lo;
    const int64_t h = ix->hint;
    if (slot[n - 1].last < k) {
      lo = n;
    } else if (h < n && slot[h].last >= k && (h == 0 || slot[h - 1].last < k)) {
      lo = h;
    } else {
      lo = 0;
      int64_t hi = n;
      while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        if (slot[mid].last < k) lo = mid + 1;
        else hi = mid;
      }
      ix->hint = lo;
    }
    if (lo == ix->count) {
      AreaChunk* tail = ix->slots[ix->count - 1].chunk;
      *at = Where{tail, tail->count, ix->count - 1};
      return false;
    }
    c = ix->slots[lo].chunk;
    pos = lo;
  }
  int64_t s = lower_bound(c, k);
  if (s < c->count && key(chunk_entries(c)[s]) == k) {
    *at = Where{c, s, pos};
    return true;
  }
  // Below a chunk's first entry: the end of the previous chunk if it has room.
  if (s == 0 && c->prev != nullptr && c->prev->count < c->prev->capacity) {
    *at = Where{c->prev, c->prev->count, pos - 1};
    return false;
  }
  *at = Where{c, s, pos};
  return false;
}

// Merges around chunk c (at pos) after a removal: following chunks into it
// while it is below 3/4 of its capacity and the sum stays below 3/4; then it
// into its predecessors while their sum stays below 3/4 of theirs. An emptied
// heap chunk is released.
void compact(ContextRecord* r, AreaChunk* c, int64_t pos) {
  AreaChunk* e = embedded(r);
  ChunkIndex* ix = e->next != nullptr ? find_index(r) : nullptr;
  if (ix == nullptr) return;
  while (c->count * 4 < c->capacity * 3 && c->next != nullptr) {
    AreaChunk* n = c->next;
    if (n->count != 0 && (c->count + n->count) * 4 >= c->capacity * 3) break;
    append_all(c, n);
    release_chunk(r, ix, n, pos + 1);
  }
  while (c->prev != nullptr && (c->prev->count + c->count) * 4 < c->prev->capacity * 3) {
    AreaChunk* p = c->prev;
    append_all(p, c);
    release_chunk(r, ix, c, pos);
    c = p;
    --pos;
  }
  if (c != e && c->count == 0) release_chunk(r, ix, c, pos);
  else refresh(ix, pos);
  if (ix->count == 0) drop_index(r);
}

// Rewrites a record's side index from its chain (after bulk changes).
void rebuild_index(ContextRecord* r) {
  ChunkIndex* ix = find_index(r);
  if (ix == nullptr) return;
  ix->count = 0;
  for (AreaChunk* c = embedded(r)->next; c != nullptr; c = c->next)
    ix->slots[ix->count++] = ChunkSlot{last_key(c), c};
  if (ix->count == 0) drop_index(r);
}

HeapAreaChunk* new_chunk() {
  HeapAreaChunk* c = st.spare_chunk;
  if (c != nullptr) st.spare_chunk = nullptr;
  else c = static_cast<HeapAreaChunk*>(os::rt_malloc(sizeof(HeapAreaChunk)));
  if (c == nullptr) return nullptr;
  c->head = AreaChunk{nullptr, nullptr, kHeapChunkCapacity, 0};
  return c;
}

}  // namespace

int findareaentry(ContextRecord* r, uint64_t address, AreaPosition* at) {
  Where w;
  bool found = locate(r, address, &w);
  if (found) last_found = LastFound{r, key(address), w};
  if (at != nullptr) *at = AreaPosition{w.chunk, w.slot};
  return found ? 1 : 0;
}

int reservecontextarea(ContextRecord* r) {
  if (st.spare_chunk == nullptr) {
    st.spare_chunk = static_cast<HeapAreaChunk*>(os::rt_malloc(sizeof(HeapAreaChunk)));
    if (st.spare_chunk == nullptr) return MEM_NO_LIST_SPACE;
  }
  ChunkIndex* ix = get_or_add_index(r);
  if (ix == nullptr || !index_reserve(ix, 1)) return MEM_NO_LIST_SPACE;
  return MEM_OK;
}

int addcontextarea(ContextRecord* r, uint64_t address) {
  Where at;
  if (locate(r, address, &at)) return MEM_DUPLICATE_AREA;
  AreaChunk* c = at.chunk;
  int64_t s = at.slot;
  if (c->count < c->capacity) {
    insert_at(c, s, address);
    if (at.pos >= 0 && s == c->count - 1) refresh(index_of(r), at.pos);
    return MEM_OK;
  }
  if (c->count != c->capacity) return MEM_LIST_CHAIN_ERROR;

  // A full chunk whose successor has room passes its last entry on.
  AreaChunk* n = c->next;
  if (n != nullptr && n->count < n->capacity) {
    if (s == c->count) {
      insert_at(n, 0, address);
    } else {
      uint64_t moved = chunk_entries(c)[c->count - 1];
      --c->count;
      insert_at(n, 0, moved);
      insert_at(c, s, address);
    }
    refresh(index_of(r), at.pos);
    return MEM_OK;
  }

  // Otherwise a new heap chunk goes right after it.
  ChunkIndex* ix = get_or_add_index(r);
  if (ix == nullptr) return MEM_NO_LIST_SPACE;
  if (!index_reserve(ix, 1)) {
    if (ix->count == 0) drop_index(r);
    return MEM_NO_LIST_SPACE;
  }
  HeapAreaChunk* fresh = new_chunk();
  if (fresh == nullptr) {
    if (ix->count == 0) drop_index(r);
    return MEM_NO_LIST_SPACE;
  }
  AreaChunk* f = &fresh->head;
  f->prev = c;
  f->next = n;
  if (n != nullptr) n->prev = f;
  c->next = f;

  if (n == nullptr) {
    // At the end of the chain only the overflow moves, so ascending
    // allocations keep every chunk full.
    if (s == c->count) {
      insert_at(f, 0, address);
    } else {
      uint64_t moved = chunk_entries(c)[c->count - 1];
      --c->count;
      insert_at(f, 0, moved);
      insert_at(c, s, address);
    }
  } else {
    // Between two full chunks: split, the upper half moves.
    int64_t half = c->count / 2;
    std::memcpy(chunk_entries(f), &chunk_entries(c)[half],
                static_cast<size_t>(c->count - half) * sizeof(uint64_t));
    f->count = c->count - half;
    c->count = half;
    if (s <= half) insert_at(c, s, address);
    else insert_at(f, s - half, address);
  }
  index_insert(ix, at.pos + 1, f);
  refresh(ix, at.pos);
  return MEM_OK;
}

int removecontextarea(ContextRecord* r, uint64_t address) {
  Where at;
  if (!recall(r, key(address), &at) && !locate(r, address, &at)) return MEM_NOT_FOUND;
  last_found.record = nullptr;
  remove_at(at.chunk, at.slot);
  compact(r, at.chunk, at.pos);
  return MEM_OK;
}

int markcontextarea(ContextRecord* r, uint64_t address, bool pool) {
  Where at;
  if (!locate(r, address, &at)) return MEM_NOT_FOUND;
  uint64_t& entry = chunk_entries(at.chunk)[at.slot];
  entry = pool ? (entry | kPoolMark) : key(entry);
  return MEM_OK;
}

int64_t removecontextareasbetween(ContextRecord* r, uint64_t low, uint64_t high) {
  int64_t removed = 0;
  AreaChunk* e = embedded(r);
  for (AreaChunk* c = e; c != nullptr; c = c->next) {
    uint64_t* v = chunk_entries(c);
    int64_t kept = 0;
    for (int64_t i = 0; i < c->count; ++i) {
      uint64_t k = key(v[i]);
      if (k > low && k < high) ++removed;
      else v[kept++] = v[i];
    }
    c->count = kept;
  }
  if (removed == 0) return 0;
  // Release emptied heap chunks, then merge neighbours below 3/4.
  for (AreaChunk* c = e; c != nullptr;) {
    AreaChunk* n = c->next;
    if (n != nullptr && (n->count == 0 || (c->count * 4 < c->capacity * 3 &&
                                           (c->count + n->count) * 4 < c->capacity * 3))) {
      append_all(c, n);
      c->next = n->next;
      if (n->next != nullptr) n->next->prev = c;
      os::rt_free(n);
      continue;
    }
    c = n;
  }
  rebuild_index(r);
  return removed;
}

int64_t contextareacount(const ContextRecord* r) {
  int64_t n = 0;
  for (const AreaChunk* c = &r->areas.head; c != nullptr; c = c->next) n += c->count;
  return n;
}

void dropcontextareas(ContextRecord* r) {
  AreaChunk* e = embedded(r);
  AreaChunk* c = e->next;
  while (c != nullptr) {
    AreaChunk* n = c->next;
    os::rt_free(c);
    c = n;
  }
  e->next = nullptr;
  e->count = 0;
  drop_index(r);
}

void walkcontextareas(const ContextRecord* r, bool (*visit)(uint64_t entry, void* data),
                      void* data) {
  for (const AreaChunk* c = &r->areas.head; c != nullptr; c = c->next) {
    const uint64_t* v = chunk_entries(const_cast<AreaChunk*>(c));
    for (int64_t i = 0; i < c->count; ++i)
      if (!visit(v[i], data)) return;
  }
}

}  // namespace vrx::memory
