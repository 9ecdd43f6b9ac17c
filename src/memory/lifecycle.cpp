// The life of contexts on the stack: pop, restore, free all areas, delete,
// and the permanent-context push with its existence test.
#include <cinttypes>
#include <cstring>

#include "memory/memory.h"
#include "os/alloc.h"

namespace vrx::memory {

namespace {

MemoryState& st = memory_state;

bool is_cleared(const StackEntry* e) { return e->handle == 0 && e->context == nullptr; }

// Appends `handle` to the record's handle list unless it is there. 0 or 215.
int remember_handle(ContextRecord* r, uint64_t handle) {
  HandleChunk* last = nullptr;
  int64_t left = r->handle_count;
  for (HandleChunk* c = r->handles; c != nullptr; c = c->next) {
    for (int i = 0; i < kHandlesPerChunk && left > 0; ++i, --left)
      if (c->handle[i] == handle) return MEM_OK;
    last = c;
  }
  int used = static_cast<int>(r->handle_count % kHandlesPerChunk);
  if (last == nullptr || used == 0) {
    auto* c = static_cast<HandleChunk*>(os::rt_malloc(sizeof(HandleChunk)));
    if (c == nullptr) return MEM_NO_HANDLE_SPACE;
    std::memset(c, 0, sizeof *c);
    c->prev = last;
    if (last != nullptr) last->next = c;
    else r->handles = c;
    last = c;
    used = 0;
  }
  last->handle[used] = handle;
  ++r->handle_count;
  return MEM_OK;
}

void free_handle_list(ContextRecord* r) {
  HandleChunk* c = r->handles;
  while (c != nullptr) {
    HandleChunk* n = c->next;
    os::rt_free(c);
    c = n;
  }
  r->handles = nullptr;
  r->handle_count = 0;
}

void trace_release(const char* caller, void* area);

struct FreeAllWalk {
  ContextRecord* record;
  const char* caller;
  bool changed;  // a pool area was released: later entries may be gone
};

bool release_listed(uint64_t entry, void* data) {
  FreeAllWalk& w = *static_cast<FreeAllWalk*>(data);
  if (w.changed) {
    entry = contextareaentry(w.record, entry);
    if (entry == 0) return true;
  }
  void* area = reinterpret_cast<void*>(entry & ~kPoolMark);
  releaseunlistedarea(area, w.caller);
  trace_release(w.caller, area);
  if (entry & kPoolMark) w.changed = true;
  return true;
}

// release_listed for a heap-only context without bounds checking, trace or
// pool areas: each block goes straight back to the runtime heap.
bool release_heap_listed(uint64_t entry, void* data) {
  void* area = reinterpret_cast<void*>(entry);
  char* block = static_cast<char*>(area) - kPlainOverhead;
  uint64_t owner_word;
  std::memcpy(&owner_word, block, sizeof owner_word);
  if ((owner_word & kPoolMark) != 0) return release_listed(entry, data);
  os::rt_free(block);
  return true;
}

void trace_release(const char* caller, void* area) {
  if (!st.trace_alloc) return;
  if (st.fortran_index_base != nullptr) {
    int64_t index =
        (static_cast<const char*>(area) - static_cast<const char*>(st.fortran_index_base)) / 8 + 1;
    memtracef("%s (freeallcontextareas): Released area at %p, index is %" PRId64 ".", caller, area,
              index);
  } else {
    memtracef("%s (freeallcontextareas): Released area at %p.", caller, area);
  }
}

}  // namespace

int popcontext(const char* caller) {
  if (st.stackcount < 1 || st.current_handle == kBaseHandle) return MEM_STACK_EMPTY;
  if (stackentry(st.stackcount - 1) == nullptr) return MEM_STACK_CHAIN_ERROR;

  // Find the entry that becomes current before anything changes, so that a
  // missing block leaves the stack and the current context as they are.
  int64_t k = st.stackcount - 1;
  StackEntry* e = nullptr;
  for (; k >= 0; --k) {
    e = stackentry(k);
    if (e == nullptr) return MEM_STACK_CHAIN_ERROR;
    if (!is_cleared(e)) break;
  }
  if (k < 0) return MEM_STACK_EMPTY;

  ContextRecord* cur = st.current;
  if (cur->index == kTemporaryIndex) {
    freeallcontextareas(cur, caller);
    unlinkcontext(cur);
    os::rt_free(cur);
  } else if (st.bounds_check) {
    int rc = remember_handle(cur, st.current_handle);
    if (rc != MEM_OK) return rc;
  }

  st.stackcount = k;
  st.current_handle = e->handle;
  st.current = e->context;
  e->handle = 0;
  e->context = nullptr;
  setallocfreertns();
  return MEM_OK;
}

int restorecontext(uint64_t handle, const char* caller) {
  if (handle == st.current_handle) return MEM_OK;
  int64_t p = handle == kBaseHandle ? 0 : handle_position(handle);
  if (st.stackcount - p < 1) return MEM_RESTORE_NOT_FOUND;
  StackEntry* e = stackentry(p);
  if (e == nullptr) return MEM_STACK_CHAIN_ERROR;
  if (e->handle != handle) return MEM_RESTORE_NOT_FOUND;
  if (st.bounds_check && handle != kBaseHandle) {
    ContextRecord* r = e->context;
    if (r == nullptr || r->magic != st.init_time || r->index != handle_index(handle))
      return MEM_STACK_ENTRY_ERROR;
  }
  // Pop until entry p is the one taken: a pop that skips cleared entries
  // counts for several levels.
  while (st.stackcount > p) {
    int rc = popcontext(caller);
    if (rc != MEM_OK) return rc;
  }
  return MEM_OK;
}

void setareasreleasedhook(AreasReleasedHook hook) { st.areas_released = hook; }

void freeallcontextareas(ContextRecord* r, const char* caller) {
  notifyareasreleased(r, 0, kAllAreasHigh);
  // A named context whose pool is one of its own areas first has that pool
  // removed from every context using it.
  if (r->name != kTemporaryName && r->pool_start != nullptr &&
      findareaentry(r, reinterpret_cast<uint64_t>(r->pool_start)) == 1)
    removemempool(r->pool_start, 0, caller);

  // Releasing in mode 0 leaves the set alone, so the walk goes over it in
  // ascending order as it stands; only the release of a pool area changes
  // sets (it disconnects pools and releases the areas inside), after which
  // each later entry is looked up again before it is released. Ascending
  // releases also hand the blocks back in address order, which the runtime
  // heap absorbs far faster than a scattered order.
  FreeAllWalk walk{r, caller, false};
  const bool heap_only = !st.bounds_check && st.trace_alloc == 0 && r->areas.pool_areas == 0 &&
                         (r->flags & kPoolOrderBits) == 0;
  releasecontextareas(r, heap_only ? release_heap_listed : release_listed, &walk);

  if (st.stackcount == 0 && r == &st.base && st.current == &st.base) {
    StackLinks* link = st.stack.link.next;
    while (link != nullptr) {
      StackLinks* n = link->next;
      os::rt_free(link);
      link = n;
    }
    st.stack.link.next = nullptr;
  }
}

int freeallareas(uint64_t handle, const char* caller) {
  ContextRecord* r = nullptr;
  int rc = locatecontext(handle, &r);
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc != MEM_OK) return rc;
  freeallcontextareas(r, caller);
  return MEM_OK;
}

int deletecontext(uint64_t handle, const char* caller) {
  if (handle == kBaseHandle || handle == kNoHandle) return MEM_DELETE_BASE;
  ContextRecord* r = nullptr;
  int rc = locatecontext(handle, &r);
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc != MEM_OK) return rc;
  if (r == &st.base) return MEM_DELETE_BASE;

  if (r == st.current) {
    if (r->index == kTemporaryIndex) return popcontext(caller);
    while (st.current == r) {
      rc = popcontext(caller);
      if (rc != MEM_OK) return rc;
    }
  }
  freeallcontextareas(r, caller);
  for (int64_t k = 0; k < st.stackcount; ++k) {
    StackEntry* e = stackentry(k);
    if (e != nullptr && e->context == r) {
      e->handle = 0;
      e->context = nullptr;
    }
  }
  free_handle_list(r);

  if (st.debug_print)
    memtracef("Checking context (at %p) to adjust permcontextindex = %d, context index = %d.",
              static_cast<void*>(r), static_cast<int>(st.permcontextindex),
              static_cast<int>(r->index));
  if (r->index < kTemporaryIndex && r->index == st.permcontextindex - 1) {
    int64_t newindex = 1;
    for (ContextRecord* o = st.base.next; o != nullptr; o = o->next) {
      if (o == r) continue;
      if (st.debug_print)
        memtracef("Checking context at %p, index = %d, newindexval = %d.", static_cast<void*>(o),
                  static_cast<int>(o->index), static_cast<int>(newindex));
      if (o->index < kTemporaryIndex && o->index + 1 > newindex) {
        newindex = o->index + 1;
        if (st.debug_print) memtracef("Updating newpermindexval to %d.", static_cast<int>(newindex));
      }
    }
    st.permcontextindex = newindex;
    if (st.debug_print)
      memtracef("Updating permcontextindex to %d.", static_cast<int>(st.permcontextindex));
  }
  unlinkcontext(r);
  os::rt_free(r);
  return MEM_OK;
}

}  // namespace vrx::memory

using namespace vrx::memory;

extern "C" {

VRX_API int Set_New_Permanent_Context(const char* name, uint64_t* handle) {
  if (handle != nullptr) *handle = 0;
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  uint64_t value = makecontextname(name);
  if (value == kTemporaryName) return -1;
  if (value != kBaseName && findcontextbyname(value) != nullptr) return 1;
  return setcontext(value, 0, handle);
}

VRX_API int Pop_Memory_Context(void) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  return popcontext("Pop_Memory_Context");
}

VRX_API int Restore_Memory_Context(uint64_t handle) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  return restorecontext(handle, "Restore_Memory_Context");
}

VRX_API int Free_All_Areas(uint64_t handle) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  return freeallareas(handle, "Free_All_Areas");
}

VRX_API int Delete_Memory_Context(uint64_t handle) {
  initcontexts();
  memory_state.fortran_index_base = nullptr;
  return deletecontext(handle, "Delete_Memory_Context");
}

}  // extern "C"
