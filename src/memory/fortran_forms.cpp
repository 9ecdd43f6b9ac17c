// Upper-case forms of the memory layer for Fortran callers: scalars by
// reference as 64-bit integers, names and message texts packed into words,
// lengths in words, areas and pools as word indexes into a base array (or
// pointer variables in the P forms), the status through the last argument.
// Besides converting arguments, the area forms check word lengths (with
// statuses of their own) and write their own trace lines; everything else
// is the value forms and the internal routines they share.
#include <cinttypes>
#include <cstring>

#include "common/line_sink.h"
#include "memory/conversions.h"
#include "memory/pools.h"
#include "memory/queries.h"

using namespace vrx::memory;

namespace {

MemoryState& st = memory_state;

int64_t value_of(const int64_t* p) { return p ? *p : 0; }
// Maximum entry counts and pool flags are read from the low 32 bits.
int32_t low32_of(const int64_t* p) {
  if (!p) return 0;
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void set(int64_t* p, int64_t v) {
  if (p) *p = v;
}
void* pointer_of(const int64_t* p) { return reinterpret_cast<void*>(value_of(p)); }
int64_t pointer_value(const void* a) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(a)); }
int64_t index_or_zero(const void* area, const void* base) {
  return area ? word_index(area, base) : 0;
}
// The area an index names; index 0 (what FFREE leaves behind) names none.
void* area_of_index(const void* base, int64_t index) {
  return index != 0 ? word_address(base, index) : nullptr;
}
// Count and element length of the zero-filled forms: 0, or status 2
// (count below 1), 3 (element length below 1) or 228 (product too large).
int zeroed_words(int64_t count, int64_t element, int64_t* total) {
  if (count < 1) return FCALLC_BAD_COUNT;
  if (element <= 0) return FCALLC_BAD_ELEMENT;
  if (count > MAXIMUM_MEMORY_SIZE_WORDS / element) return MEM_BAD_LENGTH;
  *total = count * element;
  return MEM_OK;
}

bool bad_words(int64_t words) { return words < 1 || words > MAXIMUM_MEMORY_SIZE_WORDS; }

// Entry of every form that takes a base for its areas.
void enter_with_base(const void* base) {
  initcontexts();
  st.fortran_index_base = base;
}
void enter_clearing_base() {
  initcontexts();
  st.fortran_index_base = nullptr;
}

// allocmemory for `words` words (zero-filled when asked); the area or null.
int allocate_words(int64_t words, int zero, void** area) {
  int rc = allocmemory(static_cast<uint64_t>(words) * kWordBytes, zero);
  *area = rc == MEM_OK ? st.last_area : nullptr;
  return rc;
}

// As Realloc_Memory for a length of at least one word: a null area is a
// new allocation.
int reallocate_words(void* area, int64_t words, const char* caller, void** result) {
  uint64_t bytes = static_cast<uint64_t>(words) * kWordBytes;
  int rc = area ? reallocmemory(area, bytes, caller) : allocmemory(bytes, 0);
  *result = rc == MEM_OK ? st.last_area : nullptr;
  return rc;
}

// Context data as the FICRCTX/FISPCTX family returns it: the pool as a word
// index relative to `base` (-1 when none) or, with a null base, as a pointer.
void store_context_data(const char name[9], uint64_t handle, int32_t areas, void* pool,
                        int32_t flags, int64_t* name_out, int64_t* handle_out,
                        int64_t* areas_out, const void* base, bool as_index, int64_t* pool_out,
                        int64_t* flags_out) {
  store_fortran_name(name, name_out);
  set(handle_out, static_cast<int64_t>(handle));
  set(areas_out, areas);
  if (as_index)
    set(pool_out, pool ? word_index(pool, base) : -1);
  else
    set(pool_out, pointer_value(pool));
  set(flags_out, flags);
}

void current_context_data(int64_t* name, int64_t* h, int64_t* areas, const void* base,
                          bool as_index, int64_t* pool, int64_t* flags, int64_t* status) {
  char text[9];
  uint64_t handle = 0;
  int32_t count = 0, fl = 0;
  void* start = nullptr;
  int rc = Get_Current_Context_Data(text, &handle, &count, &start, &fl);
  if (rc == MEM_OK)
    store_context_data(text, handle, count, start, fl, name, h, areas, base, as_index, pool, flags);
  set(status, rc);
}

void named_context_data(int64_t* name, int64_t* h, int64_t* areas, const void* base,
                        bool as_index, int64_t* pool, int64_t* flags, int64_t* status) {
  char text[9];
  fortran_name_text(name, text);
  uint64_t handle = static_cast<uint64_t>(value_of(h));
  int32_t count = 0, fl = 0;
  void* start = nullptr;
  int rc = Get_Context_Data(text, &handle, &count, &start, &fl);
  if (rc == MEM_OK)
    store_context_data(text, handle, count, start, fl, name, h, areas, base, as_index, pool, flags);
  set(status, rc);
}

void pool_data(const void* pool, int64_t* largest, int64_t* max, int64_t* names,
               int64_t* handles, int64_t* flags, int64_t* count, int64_t* status) {
  int64_t most = 0, n = 0;
  mempooldata(pool, &most, low32_of(max), names, storefortranname,
              reinterpret_cast<uint64_t*>(handles), nullptr, flags, &n);
  set(largest, most / kWordBytes);
  set(count, n);
  set(status, MEM_OK);
}

void check_memory(const void* base, bool as_index, int64_t* area, int64_t* offset,
                  int64_t* name, int64_t* h, int64_t* status) {
  void* found = nullptr;
  int64_t bytes = 0;
  char text[9];
  uint64_t handle = 0;
  int rc = checkmemory(&found, &bytes, text, &handle);
  set(area, as_index ? index_or_zero(found, base) : pointer_value(found));
  // Rounded down to whole words.
  set(offset, bytes >= 0 ? bytes / kWordBytes : -((-bytes + kWordBytes - 1) / kWordBytes));
  store_fortran_name(text, name);
  set(h, static_cast<int64_t>(handle));
  set(status, rc);
}


// Pool lengths are words: 0 or more (0 = the length already known for that
// pool start); the pool layer's "less than 65,536 bytes" is reported in
// words.
bool bad_pool_words(int64_t words) { return words < 0 || words > MAXIMUM_MEMORY_SIZE_WORDS; }
int pool_status(int rc) { return rc == MEM_POOL_SHORT_BYTES ? MEM_POOL_SHORT_WORDS : rc; }

// SMCNTXP and SMCNTXPP: push (without pool inheritance), then connect the
// pool unless the length is negative or the pool null.
int push_with_pool(const char* form, const int64_t* name, void* pool, int64_t words,
                   int64_t flags, uint64_t* handle) {
  enter_clearing_base();
  if (st.debug_print) memtracef("In %s, arealeng = %" PRId64 ".", form, words);
  if (pool && words > MAXIMUM_MEMORY_SIZE_WORDS) {
    if (st.debug_print)
      memtracef(std::strcmp(form, "SMCNTXP") == 0
                    ? "   arealeng = %" PRId64 " too large (MAXIMUM_MEMORY_SIZE_WORDS = %" PRId64 ")."
                    : "   arealeng = %" PRId64 "too large (MAXIMUM_MEMORY_SIZE_WORDS = %" PRId64 ").",
                words, MAXIMUM_MEMORY_SIZE_WORDS);
    return MEM_BAD_LENGTH;
  }
  char text[9];
  fortran_name_text(name, text);
  int rc = setcontext(makecontextname(text), 1, handle);
  if (st.debug_print) memtracef("In %s, after setcontext, jret = %ld.", form, static_cast<long>(rc));
  if (rc != MEM_OK || !pool || words < 0) return rc;
  const uint64_t bytes = static_cast<uint64_t>(words) * kWordBytes;
  if (st.debug_print)
    memtracef("In %s, calling connectmempool, arealeng = %" PRId64 ".", form,
              static_cast<int64_t>(bytes));
  return pool_status(connectmempool(st.current, static_cast<char*>(pool), bytes, flags));
}

// FSNPCTXP and FSNPCTXPP: the existence test first, then as the value form.
int push_new_with_pool(const int64_t* name, void* pool, int64_t words, int64_t flags,
                       uint64_t* handle) {
  if (bad_pool_words(words)) {
    enter_clearing_base();
    return MEM_BAD_LENGTH;
  }
  char text[9];
  fortran_name_text(name, text);
  return pool_status(setcontextpool(text, handle, pool, static_cast<uint64_t>(words) * kWordBytes,
                                    flags, true));
}

// The handle output of the pool-connecting pushes: as with the value forms,
// a push that succeeded stays made when the pool is refused afterwards, so
// its handle is returned with the refusal (the caller pops or deletes it);
// a push that failed leaves the output alone. setcontext leaves `handle` 0
// unless it pushed.
void store_pushed_handle(int64_t* h, uint64_t handle) {
  if (handle != 0) set(h, static_cast<int64_t>(handle));
}

int add_pool(uint64_t handle, void* pool, int64_t words, int64_t flags) {
  if (bad_pool_words(words)) {
    enter_clearing_base();
    return MEM_BAD_LENGTH;
  }
  return pool_status(addmemorypool(handle, pool, static_cast<uint64_t>(words) * kWordBytes, flags));
}

// ---- Addressing of areas -------------------------------------------------
// FMALLC/FMALLCP, FCALLC/FCALLCP, FRALLC/FRALLCP and FFREE/FFREEP differ
// only in how the caller's variable names an area: a word index into a base
// array (and the base becomes the FORTRAN index base for diagnostics), or a
// pointer variable (and the FORTRAN index base is cleared).

struct AreaVariable {
  const char* form;  // name of the form, which opens its trace lines
  const void* base;  // base array of an index form; null in a P form
  bool by_index;
  int64_t* slot;     // the caller's index or pointer variable
};

AreaVariable index_variable(const char* form, const void* base, int64_t* index) {
  return AreaVariable{form, base, true, index};
}
AreaVariable pointer_variable(const char* form, int64_t* pointer) {
  return AreaVariable{form, nullptr, false, pointer};
}

void enter(const AreaVariable& v) {
  if (v.by_index)
    enter_with_base(v.base);
  else
    enter_clearing_base();
}

// The area the variable names now (index 0 or pointer 0: none).
void* named_area(const AreaVariable& v) {
  return v.by_index ? area_of_index(v.base, value_of(v.slot)) : pointer_of(v.slot);
}

// What the variable holds for `area` (0 for none).
int64_t naming_value(const AreaVariable& v, const void* area) {
  return v.by_index ? index_or_zero(area, v.base) : pointer_value(area);
}

// ", index is <value>" after an address in an index form's trace line;
// nothing in a P form's.
struct IndexNote {
  char text[48];
};
IndexNote index_note(const AreaVariable& v, int64_t value) {
  IndexNote note{};
  if (v.by_index) vrx::common::format_line(note.text, sizeof note.text, ", index is %" PRId64, value);
  return note;
}

// FMALLC/FCALLC and their P forms: `refusal` is the status of the length
// check (0 = passed); a new area of `words` words, zero-filled with `zero`.
// The variable is 0 unless the allocation succeeded.
void allocate_into(const AreaVariable& v, int64_t words, int zero, int refusal,
                   int64_t* status) {
  enter(v);
  set(v.slot, 0);
  if (refusal != MEM_OK) {
    set(status, refusal);
    return;
  }
  void* area = nullptr;
  int rc = allocate_words(words, zero, &area);
  const int64_t value = naming_value(v, area);
  if (rc == MEM_OK) set(v.slot, value);
  if (st.trace_alloc)
    memtracef("%s: leng = %" PRId64 " words, area at %p%s.", v.form, words, area,
              index_note(v, value).text);
  set(status, rc);
}

// FRALLC/FRALLCP: resizes the area the variable names (none: allocates) to
// `words` words; the variable changes only on success.
void reallocate_into(const AreaVariable& v, int64_t words, int64_t* status) {
  enter(v);
  if (words < 1 || words > MAXIMUM_MEMORY_SIZE_WORDS) {
    set(status, words < 1 ? int{FRALLC_BAD_LENGTH} : int{MEM_BAD_LENGTH});
    return;
  }
  const int64_t old_value = value_of(v.slot);
  void* old_area = named_area(v);
  void* area = nullptr;
  int rc = reallocate_words(old_area, words, v.form, &area);
  const int64_t value = naming_value(v, area);
  if (rc == MEM_OK) set(v.slot, value);
  if (st.trace_alloc)
    memtracef("%s: Initial area at %p%s, new leng = %" PRId64 " words, new area at %p%s.",
              v.form, old_area, index_note(v, old_value).text, words, area,
              index_note(v, value).text);
  set(status, rc);
}

// FFREE/FFREEP: releases the area the variable names and clears the
// variable on success.
void release_from(const AreaVariable& v, int64_t* status) {
  enter(v);
  const int64_t value = value_of(v.slot);
  void* area = named_area(v);
  // The inner steps name the operation wrapped, as for Release_Memory.
  int rc = releasearea(area, 1, "Release_Memory");
  if (rc == MEM_OK) set(v.slot, 0);
  if (st.trace_alloc)
    memtracef("%s: Released area at %p%s.", v.form, area, index_note(v, value).text);
  set(status, rc);
}

}  // namespace

extern "C" {

// ---- Context stack -------------------------------------------------------

VRX_API void SMCNTX(int64_t* name, int64_t* h, int64_t* status) {
  char text[9];
  fortran_name_text(name, text);
  uint64_t handle = 0;
  int rc = Set_Memory_Context(text, &handle);
  if (rc == MEM_OK) set(h, static_cast<int64_t>(handle));
  set(status, rc);
}

VRX_API void FSNPCTX(int64_t* name, int64_t* h, int64_t* status) {
  char text[9];
  fortran_name_text(name, text);
  uint64_t handle = 0;
  int rc = Set_New_Permanent_Context(text, &handle);
  if (rc == MEM_OK) set(h, static_cast<int64_t>(handle));
  set(status, rc);
}

VRX_API void PMCNTX(int64_t* status) {
  enter_clearing_base();
  set(status, popcontext("PMCNTX"));
}

VRX_API void RMCNTX(int64_t* h, int64_t* status) {
  enter_clearing_base();
  set(status, restorecontext(static_cast<uint64_t>(value_of(h)), "RMCNTX"));
}

VRX_API void DMCNTX(int64_t* h, int64_t* status) {
  enter_clearing_base();
  set(status, deletecontext(static_cast<uint64_t>(value_of(h)), "DMCNTX"));
}

VRX_API void FRMALL(int64_t* h, int64_t* status) {
  enter_clearing_base();
  set(status, freeallareas(static_cast<uint64_t>(value_of(h)), "FRMALL"));
}

// ---- Pools -----------------------------------------------------------------

VRX_API void SMCNTXP(int64_t* name, int64_t* h, void* pool, int64_t* words, int64_t* flags,
                     int64_t* status) {
  uint64_t handle = 0;
  int rc = push_with_pool("SMCNTXP", name, pool, value_of(words), low32_of(flags), &handle);
  store_pushed_handle(h, handle);
  set(status, rc);
}

VRX_API void SMCNTXPP(int64_t* name, int64_t* h, int64_t* pool, int64_t* words, int64_t* flags,
                      int64_t* status) {
  uint64_t handle = 0;
  int rc = push_with_pool("SMCNTXPP", name, pointer_of(pool), value_of(words), low32_of(flags),
                          &handle);
  store_pushed_handle(h, handle);
  set(status, rc);
}

VRX_API void FSNPCTXP(int64_t* name, int64_t* h, void* pool, int64_t* words, int64_t* flags,
                      int64_t* status) {
  uint64_t handle = 0;
  int rc = push_new_with_pool(name, pool, value_of(words), low32_of(flags), &handle);
  store_pushed_handle(h, handle);
  set(status, rc);
}

VRX_API void FSNPCTXPP(int64_t* name, int64_t* h, int64_t* pool, int64_t* words, int64_t* flags,
                       int64_t* status) {
  uint64_t handle = 0;
  int rc = push_new_with_pool(name, pointer_of(pool), value_of(words), low32_of(flags), &handle);
  store_pushed_handle(h, handle);
  set(status, rc);
}

VRX_API void FADMPL(int64_t* h, void* pool, int64_t* words, int64_t* flags, int64_t* status) {
  set(status, add_pool(static_cast<uint64_t>(value_of(h)), pool, value_of(words), low32_of(flags)));
}

VRX_API void FADMPLP(int64_t* h, int64_t* pool, int64_t* words, int64_t* flags,
                     int64_t* status) {
  set(status, add_pool(static_cast<uint64_t>(value_of(h)), pointer_of(pool), value_of(words),
                       low32_of(flags)));
}

VRX_API void FRMMPL(int64_t* h, void* pool, int64_t* status) {
  set(status, removememorypool(static_cast<uint64_t>(value_of(h)), pool, "FRMMPL"));
}

VRX_API void FRMMPLP(int64_t* h, int64_t* pool, int64_t* status) {
  set(status, removememorypool(static_cast<uint64_t>(value_of(h)), pointer_of(pool), "FRMMPLP"));
}

// ---- Areas -----------------------------------------------------------------

VRX_API void FMALLC(void* base, int64_t* index, int64_t* words, int64_t* status) {
  const int64_t w = value_of(words);
  allocate_into(index_variable("FMALLC", base, index), w, 0,
                bad_words(w) ? int{MEM_BAD_LENGTH} : int{MEM_OK}, status);
}

VRX_API void FMALLCP(int64_t* pointer, int64_t* words, int64_t* status) {
  const int64_t w = value_of(words);
  allocate_into(pointer_variable("FMALLCP", pointer), w, 0,
                bad_words(w) ? int{MEM_BAD_LENGTH} : int{MEM_OK}, status);
}

VRX_API void FCALLC(void* base, int64_t* index, int64_t* count, int64_t* element,
                    int64_t* status) {
  int64_t w = 0;
  int rc = zeroed_words(value_of(count), value_of(element), &w);
  allocate_into(index_variable("FCALLC", base, index), w, 1, rc, status);
}

VRX_API void FCALLCP(int64_t* pointer, int64_t* count, int64_t* element, int64_t* status) {
  int64_t w = 0;
  int rc = zeroed_words(value_of(count), value_of(element), &w);
  allocate_into(pointer_variable("FCALLCP", pointer), w, 1, rc, status);
}

VRX_API void FRALLC(void* base, int64_t* index, int64_t* words, int64_t* status) {
  reallocate_into(index_variable("FRALLC", base, index), value_of(words), status);
}

VRX_API void FRALLCP(int64_t* pointer, int64_t* words, int64_t* status) {
  reallocate_into(pointer_variable("FRALLCP", pointer), value_of(words), status);
}

VRX_API void FFREE(void* base, int64_t* index, int64_t* status) {
  release_from(index_variable("FFREE", base, index), status);
}

VRX_API void FFREEP(int64_t* pointer, int64_t* status) {
  release_from(pointer_variable("FFREEP", pointer), status);
}

// ---- Queries ---------------------------------------------------------------

VRX_API void FCTXEST(int64_t* name, int64_t* result) {
  char text[9];
  fortran_name_text(name, text);
  set(result, Context_Exists(text));
}

VRX_API void FGCTXNM(int64_t* prefix, int64_t* name) {
  char text[5] = {0, 0, 0, 0, 0};
  if (prefix) std::memcpy(text, prefix, 4);
  char made[9];
  Gen_Context_Name(text, made);
  store_fortran_name(made, name);
}

VRX_API void FICRCTX(int64_t* name, int64_t* h, int64_t* areas, void* base, int64_t* pool,
                     int64_t* flags, int64_t* status) {
  current_context_data(name, h, areas, base, true, pool, flags, status);
}

VRX_API void FICRCTXP(int64_t* name, int64_t* h, int64_t* areas, int64_t* pool,
                      int64_t* flags, int64_t* status) {
  current_context_data(name, h, areas, nullptr, false, pool, flags, status);
}

VRX_API void FISPCTX(int64_t* name, int64_t* h, int64_t* areas, void* base, int64_t* pool,
                     int64_t* flags, int64_t* status) {
  named_context_data(name, h, areas, base, true, pool, flags, status);
}

VRX_API void FISPCTXP(int64_t* name, int64_t* h, int64_t* areas, int64_t* pool,
                      int64_t* flags, int64_t* status) {
  named_context_data(name, h, areas, nullptr, false, pool, flags, status);
}

VRX_API void FGCTXHD(int64_t* name, int64_t* max, int64_t* handles, int64_t* count,
                     int64_t* status) {
  char text[9];
  fortran_name_text(name, text);
  int32_t n = 0;
  int rc = Get_Context_Handles(text, low32_of(max), reinterpret_cast<uint64_t*>(handles),
                               count ? &n : nullptr);
  if (count) *count = n;
  set(status, rc);
}

VRX_API void FGCTXAR(int64_t* name, int64_t* h, void* base, int64_t* max, int64_t* indexes,
                     int64_t* lengths, int64_t* count, int64_t* status) {
  char text[9];
  fortran_name_text(name, text);
  int rc = getcontextareas(text, static_cast<uint64_t>(value_of(h)), base, low32_of(max),
                           indexes, lengths, count);
  set(status, rc);
}

VRX_API void FLSMPL(void* base, int64_t* max, int64_t* indexes, int64_t* lengths,
                    int64_t* names, int64_t* handles, int64_t* count, int64_t* status) {
  int64_t n = 0;
  int rc = listmempools(base, low32_of(max), indexes, lengths, names, storefortranname,
                        reinterpret_cast<uint64_t*>(handles), count ? &n : nullptr);
  if (rc == MEM_OK) set(count, n);
  set(status, rc);
}

VRX_API void FIMEMPL(void* pool, int64_t* largest, int64_t* max, int64_t* names,
                     int64_t* handles, int64_t* flags, int64_t* count, int64_t* status) {
  pool_data(pool, largest, max, names, handles, flags, count, status);
}

VRX_API void FIMEMPLP(int64_t* pool, int64_t* largest, int64_t* max, int64_t* names,
                      int64_t* handles, int64_t* flags, int64_t* count, int64_t* status) {
  pool_data(pointer_of(pool), largest, max, names, handles, flags, count, status);
}

VRX_API void FIMEMPZ(void* pool, int64_t* words, int64_t* status) {
  set(words, mempoolsize(pool) / kWordBytes);
  set(status, MEM_OK);
}

VRX_API void FIMEMPZP(int64_t* pool, int64_t* words, int64_t* status) {
  set(words, mempoolsize(pointer_of(pool)) / kWordBytes);
  set(status, MEM_OK);
}

VRX_API void FIMEMPNS(void* pool1, void* pool2, int64_t* result) {
  set(result, Is_Memory_Pool_Nested(pool1, pool2));
}

VRX_API void FIMEMPNSP(int64_t* pool1, int64_t* pool2, int64_t* result) {
  set(result, Is_Memory_Pool_Nested(pointer_of(pool1), pointer_of(pool2)));
}

// ---- Messages and the trace unit --------------------------------------------

VRX_API void FGMEMS(int64_t* code, int64_t* words, int64_t* nwords, int64_t* needed,
                    int64_t* status) {
  int64_t n = (nwords != nullptr && words != nullptr && *nwords > 0) ? *nwords : 0;
  if (n > 0) std::memset(words, ' ', static_cast<size_t>(n) * sizeof(int64_t));
  if (needed != nullptr) *needed = 0;
  if (status != nullptr) *status = 1;
  if (code == nullptr || *code < kFirstMessageCode || *code > kLastMessageCode) return;
  const char* text = Get_Mem_Error_Message(static_cast<int>(*code));
  int64_t len = static_cast<int64_t>(std::strlen(text));
  int64_t need = (len + 3) / 4;
  if (needed != nullptr) *needed = need;
  if (status != nullptr) *status = 0;
  for (int64_t i = 0; i < need && i < n; ++i) {
    int64_t chars = len - 4 * i < 4 ? len - 4 * i : 4;
    std::memcpy(reinterpret_cast<char*>(&words[i]), text + 4 * i, static_cast<size_t>(chars));
  }
}

VRX_API void FSMTUN(int64_t* unit) {
  memory_state.trace_sink.kind = vrx::common::SinkKind::fortran_unit;
  memory_state.trace_unit = unit != nullptr ? *unit : -1;
}

// ---- Diagnostics -----------------------------------------------------------

VRX_API void FMCHCK(void* base, int64_t* index, int64_t* offset, int64_t* name, int64_t* h,
                    int64_t* status) {
  enter_with_base(base);
  check_memory(base, true, index, offset, name, h, status);
}

VRX_API void FMCHCKP(int64_t* area, int64_t* offset, int64_t* name, int64_t* h,
                     int64_t* status) {
  enter_clearing_base();
  check_memory(nullptr, false, area, offset, name, h, status);
}

VRX_API void FMALST(void* base, int64_t* h, int64_t* status) {
  enter_with_base(base);
  set(status, printcontextareas(static_cast<uint64_t>(value_of(h))));
}

VRX_API void FMCTRC(void) { Print_Stack_Trace(); }

}  // extern "C"
