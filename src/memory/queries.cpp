// The read-only queries of the memory layer: context existence and
// generated names, the data, handles and areas of a context, and the pools
// with their users, sizes and relations.
#include "memory/queries.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "memory/conversions.h"

namespace vrx::memory {

namespace {

// Short alias for the process-wide memory_state; the queries in this namespace only read through
// it.
MemoryState& st = memory_state;

// Entry i of a caller's 64-bit output array; the array may be typed as
// pointers or integers by the caller, so it is written bytewise.
void store_word(void* array, int64_t i, int64_t value) {
  // Entry i starts at byte i * 8, so i = 3 fills bytes 24 to 31 whatever element type the caller
  // declared.
  std::memcpy(static_cast<char*>(array) + i * 8, &value, 8);
}

// A record counts as having a pool only when both ends are set; one end alone is treated as no
// pool by every listing below.
bool has_pool(const ContextRecord* r) { return r->pool_start != nullptr && r->pool_end != nullptr; }

// The pool start a record reports: only a pool that is in use for
// allocation (flags' low bits) counts.
void* reported_pool(const ContextRecord* r) {
  // A record whose flags have none of kPoolOrderBits set reports a null pool even when both pool
  // ends are filled in.
  return (r->flags & kPoolOrderBits) != 0 && has_pool(r) ? r->pool_start : nullptr;
}

// Fills only the outputs that are non-null, so callers ask for just the fields they want. The area
// count and the flags are narrowed to 32 bits. The name is the display name, so the base and
// temporary contexts get their fixed display texts rather than their stored name.
void contextdata(ContextRecord* r, char* name, uint64_t* handle, int32_t* areas, void** pool,
                 int32_t* flags) {
  if (name) displayname(r, name);
  if (handle) *handle = getcontexthandle(r);
  if (areas) *areas = static_cast<int32_t>(contextareacount(r));
  if (pool) *pool = reported_pool(r);
  if (flags) *flags = static_cast<int32_t>(r->flags);
}

// Walk state handed through walkcontextareas's void pointer to visit_area.
struct AreaWalk {
  int64_t total;  // areas of the context, as the debug lines report it
  // Null gives byte addresses and byte lengths; otherwise word indexes relative to base and
  // lengths in words.
  const void* base;
  // Already clamped to zero or more by getcontextareas.
  int64_t max;
  int64_t* addresses;
  int64_t* lengths;
  // Areas visited so far; it is also the next output slot, and it keeps counting past max so the
  // caller learns the full count.
  int64_t seen;
};

// Called once per area of the context and returns true for each, so every area is counted.
bool visit_area(uint64_t entry, void* data) {
  AreaWalk& w = *static_cast<AreaWalk*>(data);
  // Clears the kPoolMark bit to recover the area's address from the walk entry.
  char* area = reinterpret_cast<char*>(entry & ~kPoolMark);
  int64_t bytes = 0;
  // The length is known only under bounds checking: the BoundsHeader just below the area holds it
  // in words, so words = 4 gives 32 bytes. Without bounds checking it stays 0.
  if (st.bounds_check) bytes = reinterpret_cast<BoundsHeader*>(area - sizeof(BoundsHeader))->words * 8;
  if (st.debug_print)
    memtracef("In getcontextareas, areascnt = %" PRId64 ", iloc = %" PRId64
              ", areaaddr = %p, areasize = %" PRId64,
              w.total, w.seen, static_cast<void*>(area), bytes);
  // Areas past max are counted but not stored.
  if (w.seen < w.max) {
    if (w.addresses)
      store_word(w.addresses, w.seen,
                 w.base ? word_index(area, w.base) : reinterpret_cast<intptr_t>(area));
    if (w.lengths) w.lengths[w.seen] = w.base ? bytes / kWordBytes : bytes;
  }
  ++w.seen;
  return true;
}

// True when an earlier record of the chain carries the same pool.
bool pool_listed_before(const ContextRecord* r) {
  // Scans from the base record up to r, so r must be reachable from st.base through next. A pool
  // is matched on both ends, and the cost grows with the square of the chain length across a full
  // listing.
  for (const ContextRecord* p = &st.base; p != r; p = p->next)
    if (has_pool(p) && p->pool_start == r->pool_start && p->pool_end == r->pool_end) return true;
  return false;
}

}  // namespace

// Plain entries are 9 bytes apart (eight characters and the NUL), so i = 2 writes bytes 18 to 26.
void storeplainname(void* names, int64_t i, const char name[9]) {
  std::memcpy(static_cast<char*>(names) + 9 * i, name, 9);
}

void storefortranname(void* names, int64_t i, const char name[9]) {
  // Fortran entries take two 64-bit words each; store_fortran_name does the conversion.
  store_fortran_name(name, static_cast<int64_t*>(names) + 2 * i);
}

int getcontextareas(const char* name, uint64_t handle, const void* base, int64_t max,
                    int64_t* addresses, int64_t* lengths, int64_t* count) {
  initcontexts();
  // The count is required and is checked before any lookup; initcontexts has already run, so the
  // state is set up even on this error.
  if (!count) return MEM_NULL_COUNT;
  *count = 0;
  ContextRecord* r = nullptr;
  int rc = findcontext(name, handle, &r);
  // The lookup's not-found is turned into the public context-not-found code, and any other failure
  // is passed through unchanged.
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc != MEM_OK) return rc;
  int64_t total = contextareacount(r);
  if (st.debug_print)
    memtracef("In getcontextareas, areascnt = %" PRId64 ", base = %p", total, base);
  // A negative max is treated as 0: nothing is stored, but the walk still counts every area.
  AreaWalk walk{total, base, max > 0 ? max : 0, addresses, lengths, 0};
  walkcontextareas(r, visit_area, &walk);
  *count = walk.seen;
  return MEM_OK;
}

int listmempools(const void* base, int64_t max, int64_t* starts, int64_t* lengths, void* names,
                 NameStore store, uint64_t* handles, int64_t* count) {
  initcontexts();
  if (!count) return MEM_NULL_COUNT;
  int64_t n = 0;
  for (ContextRecord* r = &st.base; r != nullptr; r = r->next) {
    // Skipping pools already seen makes each pool appear once, reported with the first context in
    // chain order that carries it.
    if (!has_pool(r) || pool_listed_before(r)) continue;
    // With max of 0 or less nothing is stored, yet n still counts every pool.
    if (n < max) {
      int64_t bytes = r->pool_end - r->pool_start;
      if (starts)
        store_word(starts, n, base ? word_index(r->pool_start, base)
                                   : reinterpret_cast<intptr_t>(r->pool_start));
      if (lengths) lengths[n] = base ? bytes / kWordBytes : bytes;
      // Names are stored only when both the buffer and a store routine are given.
      if (names && store) {
        char display[9];
        displayname(r, display);
        store(names, n, display);
      }
      if (handles) handles[n] = getcontexthandle(r);
    }
    ++n;
  }
  *count = n;
  return MEM_OK;
}

// Contexts are matched on the pool's start alone. For example, two contexts starting at the same
// address with lengths 4096 and 8192 give count 2 and largest 8192.
int mempooldata(const void* pool, int64_t* largest, int64_t max, void* names, NameStore store,
                uint64_t* handles, int32_t* flags32, int64_t* flags64, int64_t* count) {
  initcontexts();
  if (!count) return MEM_NULL_COUNT;
  int64_t n = 0;
  int64_t most = 0;
  // A null pool skips the loop, giving count 0 and largest 0.
  for (ContextRecord* r = &st.base; pool != nullptr && r != nullptr; r = r->next) {
    if (!has_pool(r) || r->pool_start != pool) continue;
    int64_t bytes = r->pool_end - r->pool_start;
    if (bytes > most) most = bytes;
    if (n < max) {
      if (names && store) {
        char display[9];
        displayname(r, display);
        store(names, n, display);
      }
      if (handles) handles[n] = getcontexthandle(r);
      // The 32-bit flag form is a narrowing of the 64-bit flags.
      if (flags32) flags32[n] = static_cast<int32_t>(r->flags);
      if (flags64) flags64[n] = r->flags;
    }
    ++n;
  }
  if (largest) *largest = most;
  *count = n;
  return MEM_OK;
}

// Same matching as mempooldata. The result is 0 for a null pool or for a start that no context
// uses.
int64_t mempoolsize(const void* pool) {
  initcontexts();
  int64_t most = 0;
  for (ContextRecord* r = &st.base; pool != nullptr && r != nullptr; r = r->next)
    if (has_pool(r) && r->pool_start == pool && r->pool_end - r->pool_start > most)
      most = r->pool_end - r->pool_start;
  return most;
}

}  // namespace vrx::memory

using namespace vrx::memory;

namespace {

// Prefix of generated names: up to three characters of the made name,
// ending before its first blank; "MEM" when that leaves nothing.
void generated_prefix(const char* text, char prefix[4]) {
  // The made name is uppercased and blank-padded, so "ab" gives "AB", "abcdef" gives "ABC", and a
  // text with a leading blank gives an empty prefix, which then becomes "MEM".
  char chars[9];
  makecontextchars(text, chars);
  int n = 0;
  while (n < 3 && chars[n] != ' ') {
    prefix[n] = chars[n];
    ++n;
  }
  prefix[n] = '\0';
  if (n == 0) std::memcpy(prefix, "MEM", 4);
}

}  // namespace

extern "C" {

// Returns -1 when the text makes the temporary name (null, empty, or a leading blank), 0 for the
// base name or an unknown name, and 1 when a named context exists.
VRX_API int Context_Exists(const char* name) {
  initcontexts();
  uint64_t value = makecontextname(name);
  if (value == kTemporaryName) return -1;
  if (value == kBaseName) return 0;
  return findcontextbyname(value) != nullptr ? 1 : 0;
}

VRX_API void Gen_Context_Name(const char* prefix, char* name) {
  initcontexts();
  char head[4];
  generated_prefix(prefix, head);
  // The digits fill the name out to eight characters: prefix "AB" leaves 6, so counter 42 gives
  // "AB000042".
  const int digits = 8 - static_cast<int>(std::strlen(head));
  // Bounded by the number of contexts: at most 1020 candidates can be taken.
  for (;;) {
    char candidate[32];
    // The counter advances for every candidate, including ones already taken, so it is never
    // reused.
    unsigned long counter = static_cast<unsigned long>(memory_state.generated_name_counter++);
    // The precision zero-pads the counter to exactly the number of digits.
    std::snprintf(candidate, sizeof candidate, "%s%*.*lu", head, digits, digits, counter);
    // A counter that outgrows its digits still gives eight characters.
    candidate[8] = '\0';
    // A candidate already used by a context is skipped, and the next counter value is tried.
    if (findcontextbyname(makecontextname(candidate)) != nullptr) continue;
    // The caller's buffer receives 9 bytes: eight characters and the NUL.
    if (name) std::memcpy(name, candidate, 9);
    return;
  }
}

VRX_API int Get_Current_Context_Data(char* name, uint64_t* handle, int32_t* areas, void** pool,
                                     int32_t* flags) {
  initcontexts();
  // The current context always exists, so this form cannot fail.
  contextdata(memory_state.current, name, handle, areas, pool, flags);
  return MEM_OK;
}

VRX_API int Get_Context_Data(char* name, uint64_t* handle, int32_t* areas, void** pool,
                             int32_t* flags) {
  initcontexts();
  ContextRecord* r = nullptr;
  // The name buffer is both the lookup key and the output. A null handle pointer is looked up as
  // handle 0.
  int rc = findcontext(name, handle ? *handle : 0, &r);
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc != MEM_OK) return rc;
  contextdata(r, name, handle, areas, pool, flags);
  return MEM_OK;
}

VRX_API int Get_Context_Handles(const char* name, int32_t max, uint64_t* handles,
                                int32_t* count) {
  initcontexts();
  if (!count) return MEM_NULL_COUNT;
  *count = 0;
  ContextRecord* r = nullptr;
  // The lookup uses the name alone; kNoHandle keeps findcontext from using any handle.
  int rc = findcontext(name, kNoHandle, &r);
  if (rc == MEM_NOT_FOUND) return MEM_CONTEXT_NOT_FOUND;
  if (rc != MEM_OK) return rc;
  int32_t n = 0;
  // Each stack entry saves the handle and context that were current before a push; every entry
  // that saved r contributes its handle.
  for (int64_t k = 0; k < memory_state.stackcount; ++k) {
    StackEntry* e = stackentry(k);
    // A stack block missing from the chain stops the listing with an error.
    if (e == nullptr) return MEM_STACK_CHAIN_ERROR;
    if (e->context != r) continue;
    if (n < max && handles) handles[n] = e->handle;
    ++n;
  }
  // Mirrors the last two fallbacks of getcontexthandle: the first recorded handle under bounds
  // checking, otherwise the index shifted left by 11.
  if (n == 0) {
    // Not on the stack: the handle it would be found by.
    n = 1;
    if (max > 0 && handles)
      handles[0] = memory_state.bounds_check && r->handle_count > 0 && r->handles
                       ? r->handles->handle[0]
                       : static_cast<uint64_t>(r->index) << 11;
  }
  *count = n;
  return MEM_OK;
}

VRX_API int Get_Context_Areas(const char* name, uint64_t handle, int32_t max, void** addresses,
                              int64_t* lengths, int32_t* count) {
  // initcontexts still runs before the missing-count code is returned, as it does in the internal
  // forms.
  if (!count) {
    initcontexts();
    return MEM_NULL_COUNT;
  }
  int64_t n = 0;
  // A null base asks for byte addresses. The caller's pointer array is filled bytewise through
  // store_word.
  int rc = getcontextareas(name, handle, nullptr, max, reinterpret_cast<int64_t*>(addresses),
                           lengths, &n);
  *count = static_cast<int32_t>(n);
  return rc;
}

VRX_API int List_Memory_Pools(int32_t max, void** starts, int64_t* lengths, char* names,
                              uint64_t* handles, int32_t* count) {
  if (!count) {
    initcontexts();
    return MEM_NULL_COUNT;
  }
  int64_t n = 0;
  // Names go out as plain 9-byte entries.
  int rc = listmempools(nullptr, max, reinterpret_cast<int64_t*>(starts), lengths, names,
                        storeplainname, handles, &n);
  *count = static_cast<int32_t>(n);
  return rc;
}

VRX_API int Get_Memory_Pool_Data(void* pool, int64_t* largest, int32_t max, char* names,
                                 uint64_t* handles, int32_t* flags, int32_t* count) {
  if (!count) {
    initcontexts();
    return MEM_NULL_COUNT;
  }
  int64_t n = 0;
  // Only the 32-bit flag array is filled in this form.
  int rc = mempooldata(pool, largest, max, names, storeplainname, handles, flags, nullptr, &n);
  *count = static_cast<int32_t>(n);
  return rc;
}

VRX_API void Get_Memory_Pool_Size(void* pool, int64_t* length) {
  // mempoolsize initialises the state itself; with a null length the size is computed and then
  // dropped.
  int64_t bytes = mempoolsize(pool);
  if (length) *length = bytes;
}

VRX_API int Is_Memory_Pool_Nested(void* pool1, void* pool2) {
  initcontexts();
  if (pool1 == nullptr || pool2 == nullptr) return MEM_POOL_NULL;
  // Equal starts answer "same start" whatever the lengths are.
  if (pool1 == pool2) return POOL_SAME_START;
  const int64_t l1 = mempoolsize(pool1);
  const int64_t l2 = mempoolsize(pool2);
  // A length of 0 means no context uses that start address.
  if (l1 == 0) return l2 != 0 ? POOL_FIRST_UNUSED : POOL_NEITHER_USED;
  if (l2 == 0) return POOL_SECOND_UNUSED;
  const uintptr_t p1 = reinterpret_cast<uintptr_t>(pool1);
  const uintptr_t p2 = reinterpret_cast<uintptr_t>(pool2);
  const uintptr_t e1 = p1 + static_cast<uintptr_t>(l1);
  const uintptr_t e2 = p2 + static_cast<uintptr_t>(l2);
  // The second pool starts lower. If it ends at or before the first's start (touching counts as
  // apart), they are disjoint; if it ends past the first's end, it encloses it; otherwise they
  // overlap. For example, p1 = 0x1000 and p2 = 0x800 with length 0x800 ends exactly at 0x1000,
  // giving disjoint.
  if (p2 < p1) {
    if (e2 <= p1) return POOL_DISJOINT;
    if (e2 > e1) return POOL_ENCLOSES;
    return MEM_POOL_OVERLAP;
  }
  // The second pool starts higher and ends inside the first. For example, p1 = 0x1000 with length
  // 0x1000 and p2 = 0x1800 with length 0x400 ends at 0x1C00, which is within.
  if (e2 <= e1) return POOL_WITHIN;
  // A second pool that starts exactly where the first ends counts as
  // overlapping (callers releasing keyed pools rely on that answer), although
  // the reverse order answers disjoint.
  if (p2 > e1) return POOL_DISJOINT;
  return MEM_POOL_OVERLAP;
}

}  // extern "C"
