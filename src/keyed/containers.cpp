// Keyed-area bookkeeping: the three record types, their comparison
// routines, the per-context key tables in KeyAreaContextContainer_ST, the
// recording of a keyed area, and the listing of a context's keyed areas.
#include <cstdio>
#include <cstring>

#include "keyed/keyed.h"
#include "memory/memory.h"
#include "vrx_memory.h"

namespace vrx::keyed {

namespace {

// Every routine below reads the context list, trace level and registry state through this alias of
// keyed_state, so what one call changes the next one sees.
KeyedState& st = keyed_state;

// Bytes are compared as unsigned, so characters above 127 sort after ASCII ones; a string that is
// a prefix of another sorts first. For example, with "AB" and "ABC", index 2 holds 0 against 'C',
// and the result is -1.
int32_t compare_text(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

// Compares instead of subtracting, so keys far apart, such as -2^63 and 1, still give -1 rather
// than an overflowed difference.
int32_t compare_handles(int64_t a, int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The area name as it is stored and compared: at most 15 characters.
struct AreaName {
  // Room for the cut name plus its terminating NUL.
  char text[16];
  // A null name becomes empty text. Two names that agree in their first 15 characters build equal
  // keys and so count as one area.
  explicit AreaName(const char* name) { copyname(text, name, kAreaNameChars); }
};

}  // namespace

// Copies at most `chars` characters, stops at the first NUL and always terminates the result, so
// `out` needs chars+1 bytes. A null or empty text gives "". For example, chars=15 with a 17-letter
// name keeps the first 15 letters.
void copyname(char* out, const char* text, size_t chars) {
  size_t n = 0;
  if (text != nullptr)
    while (n < chars && text[n] != '\0') ++n;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// The memory layer builds the stored form. The callers here read it as a NUL-terminated string in
// a 9-byte buffer.
void storedcontextname(const char* name, char out[9]) { memory::makecontextchars(name, out); }

bool validcontextname(const char* name) {
  // A name that is not given is never valid, whatever its stored form would be.
  if (!namegiven(name)) return false;
  char stored[9];
  storedcontextname(name, stored);
  // A stored name that begins with a blank names a new temporary context
  // (" *TEMP* " and " *ANY" included); of those only the base is a context
  // the layer keeps keys for.
  return stored[0] != ' ' || std::memcmp(stored, " *BASE* ", 8) == 0;
}

// ---------------------------------------------------------------------------
// Making and reading records.

named_key_area* VRXmakeNamedKeyArea(const char* area_name, int64_t* area_handle,
                                    void* area_memory, uint64_t area_length,
                                    const char* context_name, int64_t* retcode) {
  // Allocate_Memory takes the record from the memory layer. On failure, VRXerrnoMemoryMgt runs and
  // the caller gets null with KEYED_NO_MEMORY.
  keyedtrace(3, "VRXmakeNamedKeyArea:");
  *retcode = KEYED_OK;
  auto* r = static_cast<named_key_area*>(Allocate_Memory(sizeof(named_key_area)));
  if (r == nullptr) {
    VRXerrnoMemoryMgt();
    *retcode = KEYED_NO_MEMORY;
    return nullptr;
  }
  // Zeroing first leaves every field not set below, and the unused bytes of the name arrays, as 0.
  std::memset(r, 0, sizeof *r);
  copyname(r->area_name, area_name, kAreaNameChars);
  // A named record's handle is always 0, and a caller's handle, when passed, is set to 0 too.
  // Named areas are therefore found by name only.
  r->area_handle = 0;
  if (area_handle != nullptr) *area_handle = 0;
  r->area_memory = area_memory;
  r->area_length = area_length;
  copyname(r->area_context_name, context_name, kContextNameChars);
  r->nested = 0;
  keyedtrace(1, "   area_name  = %s", r->area_name);
  keyedtrace(1, "   area_handle= %d", static_cast<int>(r->area_handle));
  keyedtrace(1, "   area_memory= %p", r->area_memory);
  // Length is traced both in bytes and in 8-byte words; for example, 24 bytes shows as 3 words.
  keyedtrace(1, "   area_length= %d bytes, %d words", static_cast<int>(area_length),
             static_cast<int>(area_length / 8));
  keyedtrace(1, "   area_context_name= %s", r->area_context_name);
  return r;
}

// Unlike the named record, the context name is kept up to kLongContextNameChars.
int_key_area* VRXmakeIntKeyArea(int64_t area_handle, void* area_memory, uint64_t area_length,
                                const char* context_name, int64_t* retcode) {
  keyedtrace(3, "VRXmakeIntKeyArea:");
  *retcode = KEYED_OK;
  auto* r = static_cast<int_key_area*>(Allocate_Memory(sizeof(int_key_area)));
  if (r == nullptr) {
    VRXerrnoMemoryMgt();
    *retcode = KEYED_NO_MEMORY;
    return nullptr;
  }
  std::memset(r, 0, sizeof *r);
  r->area_handle = area_handle;
  r->area_memory = area_memory;
  r->area_length = area_length;
  copyname(r->area_context_name, context_name, kLongContextNameChars);
  keyedtrace(1, "   area_handle= %d", static_cast<int>(r->area_handle));
  keyedtrace(1, "   area_memory= %p", r->area_memory);
  keyedtrace(1, "   area_length= %d", static_cast<int>(r->area_length));
  keyedtrace(1, "   area_context_name= %s", r->area_context_name);
  return r;
}

// `ints` and `names` become the heads of the table's two lists and may be null. insertkeyed passes
// null for both and then sets the one it fills.
key_area_context* VRXmakeKeyAreaContext(const char* context_name, Node* ints, Node* names,
                                        int64_t* retcode) {
  keyedtrace(3, "VRXmakeKeyAreaContext:");
  *retcode = KEYED_OK;
  auto* r = static_cast<key_area_context*>(Allocate_Memory(sizeof(key_area_context)));
  if (r == nullptr) {
    VRXerrnoMemoryMgt();
    *retcode = KEYED_NO_MEMORY;
    return nullptr;
  }
  std::memset(r, 0, sizeof *r);
  copyname(r->area_context_name, context_name, kLongContextNameChars);
  r->int_area_container = ints;
  r->named_area_container = names;
  keyedtrace(3, " key_area_context: %p", static_cast<void*>(r));
  return r;
}

// Every out pointer is optional. On a null record the numeric outs are cleared and -1 returned,
// and the name buffers are left untouched. The name buffers receive whole record fields, so they
// must be at least that large.
int VRXgetNamedKeyAreaData(const named_key_area* r, char* area_name, int64_t* area_handle,
                           void** area_memory, uint64_t* area_length, char* context_name,
                           uint8_t* nested) {
  keyedtrace(3, "VRXgetNamedKeyAreaData:");
  if (r == nullptr) {
    if (area_handle) *area_handle = 0;
    if (area_memory) *area_memory = nullptr;
    if (area_length) *area_length = 0;
    return -1;
  }
  if (area_name) std::memcpy(area_name, r->area_name, sizeof r->area_name);
  if (area_handle) *area_handle = r->area_handle;
  if (area_memory) *area_memory = r->area_memory;
  if (area_length) *area_length = r->area_length;
  if (context_name) std::memcpy(context_name, r->area_context_name, sizeof r->area_context_name);
  if (nested) *nested = r->nested;
  keyedtrace(3, "       named_key_area   : %p", static_cast<const void*>(r));
  keyedtrace(3, "       area_name        : %s", r->area_name);
  keyedtrace(3, "       area_handle      : %d", static_cast<int>(r->area_handle));
  keyedtrace(3, "       area_memory      : %p", r->area_memory);
  keyedtrace(3, "       area_length      : %d", static_cast<int>(r->area_length));
  keyedtrace(3, "       area_context_name: %s", r->area_context_name);
  keyedtrace(3, "       nested           : %d", r->nested);
  return 0;
}

// Same contract as the named reader: optional outs, numeric outs cleared and -1 on a null record.
int VRXgetIntKeyAreaData(const int_key_area* r, int64_t* area_handle, void** area_memory,
                         uint64_t* area_length, char* context_name) {
  keyedtrace(3, "VRXgetIntKeyAreaData:");
  if (r == nullptr) {
    if (area_handle) *area_handle = 0;
    if (area_memory) *area_memory = nullptr;
    if (area_length) *area_length = 0;
    return -1;
  }
  if (area_handle) *area_handle = r->area_handle;
  if (area_memory) *area_memory = r->area_memory;
  if (area_length) *area_length = r->area_length;
  if (context_name) std::memcpy(context_name, r->area_context_name, sizeof r->area_context_name);
  keyedtrace(3, "       int_key_area     : %p", static_cast<const void*>(r));
  keyedtrace(3, "       area_handle      : %d", static_cast<int>(r->area_handle));
  keyedtrace(3, "       area_memory      : %p", r->area_memory);
  keyedtrace(3, "       area_length      : %d", static_cast<int>(r->area_length));
  keyedtrace(3, "       area_context_name: %s", r->area_context_name);
  return 0;
}

// ---------------------------------------------------------------------------
// Comparisons. Names compare as unsigned bytes up to the first difference
// or NUL, area names cut to 15 characters. Handles compare as full 64-bit
// values, so keys of 2^31 and more keep their order. Context tables compare
// by the stored form of the context name: every spelling that names one
// memory context finds the same table.

int32_t VRXcompareNamedKeyArea(const void* a, const void* b) {
  keyedtrace(3, "VRXcompareNamedKeyArea:");
  // A missing record compares as the empty name, which sorts before any named record.
  AreaName ka(a ? static_cast<const named_key_area*>(a)->area_name : "");
  AreaName kb(b ? static_cast<const named_key_area*>(b)->area_name : "");
  keyedtrace(2, "   key_a= %s", ka.text);
  keyedtrace(2, "   key_b= %s", kb.text);
  return compare_text(ka.text, kb.text);
}

// The find form takes a bare name as its first argument and a record as its second. A null record
// sorts before the key, so a walk goes on past it.
int32_t VRXcomparefindNamedKeyArea(const void* name, const void* record) {
  // The heading is the integer routine's: logs carry it this way.
  keyedtrace(3, "VRXcomparefindIntKeyArea:");
  if (record == nullptr) return -1;
  AreaName ka(static_cast<const char*>(name));
  AreaName kb(static_cast<const named_key_area*>(record)->area_name);
  keyedtrace(3, "   key_a= %s", ka.text);
  keyedtrace(3, "   key_b= %s", kb.text);
  return compare_text(ka.text, kb.text);
}

int32_t VRXcompareIntKeyArea(const void* a, const void* b) {
  keyedtrace(3, "VRXcompareIntKeyArea:");
  // A missing record counts as handle 0.
  int64_t ha = a ? static_cast<const int_key_area*>(a)->area_handle : 0;
  int64_t hb = b ? static_cast<const int_key_area*>(b)->area_handle : 0;
  // The trace narrows handles to int, so keys of 2^31 and above log truncated even though the
  // comparison uses all 64 bits.
  keyedtrace(3, "   key_a= %d", static_cast<int>(ha));
  keyedtrace(3, "   key_b= %d", static_cast<int>(hb));
  return compare_handles(ha, hb);
}

int32_t VRXcomparefindIntKeyArea(const void* handle, const void* record) {
  keyedtrace(3, "VRXcomparefindIntKeyArea:");
  if (record == nullptr) return -1;
  // The key arrives as a pointer to int64_t; findintnode passes the address of its own copy.
  int64_t ha = *static_cast<const int64_t*>(handle);
  int64_t hb = static_cast<const int_key_area*>(record)->area_handle;
  keyedtrace(3, "   key_a= %d", static_cast<int>(ha));
  keyedtrace(3, "   key_b= %d", static_cast<int>(hb));
  return compare_handles(ha, hb);
}

int32_t VRXcompareKeyAreaContext(const void* a, const void* b) {
  keyedtrace(3, "VRXcompareKeyAreaContext:");
  char ka[9], kb[9];
  // Two spellings that reduce to one stored form compare 0 here, so they fall on the same table.
  storedcontextname(a ? static_cast<const key_area_context*>(a)->area_context_name : "", ka);
  storedcontextname(b ? static_cast<const key_area_context*>(b)->area_context_name : "", kb);
  keyedtrace(3, "   key_a= %s", ka);
  keyedtrace(3, "   key_b= %s", kb);
  return compare_text(ka, kb);
}

int32_t VRXcomparefindKeyAreaContext(const void* name, const void* record) {
  keyedtrace(3, "VRXcomparefindKeyAreaContext:");
  if (record == nullptr) return -1;
  char ka[9], kb[9];
  // The key is a plain context name and is reduced here, so callers pass names as written.
  storedcontextname(static_cast<const char*>(name), ka);
  storedcontextname(static_cast<const key_area_context*>(record)->area_context_name, kb);
  keyedtrace(3, "   key_a: %s", ka);
  keyedtrace(3, "   key_b: %s", kb);
  return compare_text(ka, kb);
}

// ---------------------------------------------------------------------------
// Lookups: through the side index when it is in use, else by walking.

key_area_context* findkeyareacontext(const char* context_name, int64_t* status) {
  // A failed sync returns null with its code in `status`. That keeps "could not look" apart from
  // "no table", which is null with KEYED_OK.
  int64_t synced = synctables();
  if (status != nullptr) *status = synced;
  if (synced != KEYED_OK) return nullptr;
  // From level 3 on the list is walked, for its comparison trace lines;
  // synctables has left it holding only tables that are there.
  if (st.trace_level >= 3)
    return static_cast<key_area_context*>(
        nodedata(findnode(st.KeyAreaContextContainer_ST, context_name, VRXcomparefindKeyAreaContext)));
  // Below level 3, the registry answers by stored name, with no walk.
  char stored[9];
  storedcontextname(context_name, stored);
  return registeredtable(stored, nullptr);
}

// The side index answers first. When it does not, the named list is walked with the find
// comparison.
Node* findnamednode(key_area_context* table, const char* area_name) {
  if (table == nullptr) return nullptr;
  Node* node = nullptr;
  if (index_find_named(table, area_name, &node, nullptr)) return node;
  return findnode(table->named_area_container, area_name, VRXcomparefindNamedKeyArea);
}

Node* findintnode(key_area_context* table, int64_t area_handle) {
  if (table == nullptr) return nullptr;
  Node* node = nullptr;
  if (index_find_int(table, area_handle, &node, nullptr)) return node;
  // The address of the local copy is the key that VRXcomparefindIntKeyArea dereferences.
  return findnode(table->int_area_container, &area_handle, VRXcomparefindIntKeyArea);
}

named_key_area* findnamedrecord(key_area_context* table, const char* area_name) {
  if (table == nullptr) return nullptr;
  void* record = nullptr;
  // Asking the index for the record skips nodedata. The fallback goes through findnamednode, which
  // asks the index again before walking.
  if (index_find_named(table, area_name, nullptr, &record))
    return static_cast<named_key_area*>(record);
  return static_cast<named_key_area*>(nodedata(findnamednode(table, area_name)));
}

int_key_area* findintrecord(key_area_context* table, int64_t area_handle) {
  if (table == nullptr) return nullptr;
  void* record = nullptr;
  if (index_find_int(table, area_handle, nullptr, &record))
    return static_cast<int_key_area*>(record);
  return static_cast<int_key_area*>(nodedata(findintnode(table, area_handle)));
}

Node* removenamednode(key_area_context* table, Node* node) {
  // `node` must be non-null and belong to this table's named list.
  auto* r = static_cast<named_key_area*>(node->data);
  Node* prev = nullptr;
  // When the index knows the node, it also yields its predecessor, so unlinking needs no search.
  // Otherwise removenode finds the node in the list.
  if (index_remove_named(table, r->area_name, node, &prev))
    table->named_area_container = removenodeafter(table->named_area_container, prev, node);
  else
    table->named_area_container = removenode(table->named_area_container, node);
  // The record is of no use once unlinked; it goes back to its context.
  Release_Memory(r);
  // The new head is both stored in the table and returned; it is null once the last area is gone.
  return table->named_area_container;
}

Node* removeintnode(key_area_context* table, Node* node) {
  auto* r = static_cast<int_key_area*>(node->data);
  Node* prev = nullptr;
  if (index_remove_int(table, r->area_handle, node, &prev))
    table->int_area_container = removenodeafter(table->int_area_container, prev, node);
  else
    table->int_area_container = removenode(table->int_area_container, node);
  // The record goes back to the memory layer after unlinking, as with named records.
  Release_Memory(r);
  return table->int_area_container;
}

void removekeyareacontext(key_area_context* table) {
  // A table that went behind the layer meanwhile is forgotten here, its
  // node given back; a table that is there is unlinked without a walk.
  // A failed synctables leaves tables unlisted, which the registry allows.
  (void)synctables();
  Node* node = nullptr;
  Node* prev = nullptr;
  // A table the registry does not hold is left alone, with nothing dropped from the index or list.
  if (!unregistertable(table, &node, &prev)) return;
  // The table leaves the side index before its listing node is unlinked.
  index_drop_table(table);
  // A null node means the registry had no listing node to give back.
  if (node != nullptr)
    st.KeyAreaContextContainer_ST = removenodeafter(st.KeyAreaContextContainer_ST, prev, node);
}

// ---------------------------------------------------------------------------
// Recording a keyed area. Both kinds follow the same steps; `Kind` holds
// what differs.

namespace {

// Supplies insertkeyed with what is particular to named areas: the key, the caller's handle
// pointer, the trace texts, the lookup, the maker and the index hooks.
struct NamedKind {
  static constexpr bool kNamed = true;
  const char* area_name;
  int64_t* area_handle;
  static constexpr const char* kHeading = "VRXinsertNamedKeyAreaContainer:";
  static constexpr const char* kContainerLine = "   named_area_container: %p";
  static constexpr const char* kRecordLine = "   named_key_area= %p";
  static constexpr const char* kContainerAfterLine = "   named_area_container= %p";
  static constexpr const char* kCountLine = "   number of named keyed areas in %s context: %d";
  // Returns a reference, so insertkeyed can store a new list head straight into the table.
  static Node*& container(key_area_context* t) { return t->named_area_container; }
  void trace_key() const { keyedtrace(3, "   area_name: %s", area_name); }
  Node* find(key_area_context* t) const { return findnamednode(t, area_name); }
  void duplicate(const char* context_name) const {
    keyedtrace(kAlways, "VRXinsterNamedKeyAreaContainer: area name: %s laready exists in context %s.",
               area_name, context_name);
  }
  static constexpr int64_t kDuplicateCode = KEYED_DUPLICATE_NAME;
  void* make(void* memory, uint64_t length, const char* context_name, int64_t* rc) const {
    return VRXmakeNamedKeyArea(area_name, area_handle, memory, length, context_name, rc);
  }
  // Asks the side index for the new node's predecessor. False, including when there is no table
  // yet, sends insertkeyed to the ordered walk with kCompare.
  bool place(const key_area_context* t, Node** prev) const {
    return t != nullptr && index_named_place(t, area_name, prev);
  }
  void add(const key_area_context* t, Node* node, Node* prev) const {
    index_add_named(t, area_name, node, prev);
  }
  static constexpr NodeCompare kCompare = VRXcompareNamedKeyArea;
};

// Supplies the same hooks for handle-keyed areas; the handle is held by value.
struct IntKind {
  static constexpr bool kNamed = false;
  int64_t area_handle;
  static constexpr const char* kHeading = "VRXinsertIntKeyAreaContainer:";
  static constexpr const char* kContainerLine = "   int_area_container: %p";
  static constexpr const char* kRecordLine = "   int_key_area= %p";
  static constexpr const char* kContainerAfterLine = "   int_area_container= %p";
  static constexpr const char* kCountLine = "   number of int keyed areas in %s context: %d";
  static Node*& container(key_area_context* t) { return t->int_area_container; }
  void trace_key() const { keyedtrace(3, "   area_handle: %d", static_cast<int>(area_handle)); }
  Node* find(key_area_context* t) const { return findintnode(t, area_handle); }
  void duplicate(const char* context_name) const {
    keyedtrace(kAlways, "VRXreleaseMemoryDataFromContext: area handle: %d already exits in context %s.",
               static_cast<int>(area_handle), context_name);
  }
  static constexpr int64_t kDuplicateCode = KEYED_DUPLICATE_HANDLE;
  void* make(void* memory, uint64_t length, const char* context_name, int64_t* rc) const {
    return VRXmakeIntKeyArea(area_handle, memory, length, context_name, rc);
  }
  bool place(const key_area_context* t, Node** prev) const {
    return t != nullptr && index_int_place(t, area_handle, prev);
  }
  void add(const key_area_context* t, Node* node, Node* prev) const {
    index_add_int(t, area_handle, node, prev);
  }
  static constexpr NodeCompare kCompare = VRXcompareIntKeyArea;
};

// Steps: look up the context's table; refuse a duplicate key; reserve registry and index room;
// make the record; link its node; and, for a context without a table, make and register one. Each
// failing step returns before any later one runs.
template <class Kind>
void insertkeyed(const Kind& kind, void* area_memory, uint64_t area_length,
                 const char* context_name, int64_t* retcode) {
  keyedtrace(3, "%s", Kind::kHeading);
  *retcode = KEYED_OK;
  keyedtrace(3, "   area_context_name: %s", context_name);
  keyedtrace(3, "   KeyAreaContextContainer_ST: %p", static_cast<void*>(st.KeyAreaContextContainer_ST));
  int64_t status = KEYED_OK;
  // A sync failure goes back as the return code, and nothing has been made.
  key_area_context* table = findkeyareacontext(context_name, &status);
  if (status != KEYED_OK) {
    *retcode = status;
    return;
  }
  keyedtrace(3, "   key_area_context: %p", static_cast<void*>(table));
  // With no table yet, the container is null, and the new node starts a fresh list.
  Node* container = table != nullptr ? Kind::container(table) : nullptr;
  keyedtrace(3, Kind::kContainerLine, static_cast<void*>(container));
  kind.trace_key();

  // On a duplicate, the context's areas are listed for the log and the kind's duplicate code is
  // returned. Nothing has been allocated at this point.
  if (table != nullptr && kind.find(table) != nullptr) {
    kind.duplicate(context_name);
    int64_t listing = 0;
    // The listing's own return code is not passed on; the duplicate code takes its place.
    VRXprintMemoryAreasFromContext(context_name, &listing);
    *retcode = Kind::kDuplicateCode;
    return;
  }

  // Room in the registry and the side index first, so that nothing fails
  // once the lists have changed.
  if ((table == nullptr && reservetable() != KEYED_OK) ||
      !index_reserve(table, Kind::kNamed)) {
    *retcode = KEYED_NO_MEMORY;
    return;
  }
  // The maker sets retcode itself when allocation fails.
  void* record = kind.make(area_memory, area_length, context_name, retcode);
  if (record == nullptr) return;
  keyedtrace(3, Kind::kRecordLine, record);
  keyedtrace(3, Kind::kContainerAfterLine, static_cast<void*>(container));

  // The node goes where the index says, or where the ordered walk finds.
  int32_t error = 0;
  Node* prev = nullptr;
  // For example, if the index names node A as the predecessor, the record is linked as A->next.
  // Otherwise the walk places it by kCompare.
  Node* local = kind.place(table, &prev)
                    ? insertnodeafter(container, prev, record, &error)
                    : insertnode(container, record, Kind::kCompare, &error);
  keyedtrace(3, "   local_area_container: %p", static_cast<void*>(local));
  // A failed link leaves the list as it was; only the record has to be given back.
  if (error != 0) {
    Release_Memory(record);
    *retcode = KEYED_NO_MEMORY;
    return;
  }
  // With no predecessor, the new node is the list head.
  Node* node = prev != nullptr ? prev->next : local;
  keyedtrace(3, Kind::kContainerAfterLine, static_cast<void*>(local));

  if (table != nullptr) {
    // The new head is stored and the node entered in the index at its place.
    Kind::container(table) = local;
    kind.add(table, node, prev);
  } else {
    // The context's first keyed area: its table is made in the context
    // (current now); the node that lists the table belongs to the base
    // context, which stays current afterwards.
    table = VRXmakeKeyAreaContext(context_name, nullptr, nullptr, retcode);
    if (table == nullptr) {
      Release_Memory(record);
      // `local` is the single node just made for the area.
      Release_Memory(local);
      return;
    }
    Kind::container(table) = local;
    uint64_t base_handle = 0;
    // The listing node and registry entry are made in the base context. A failure to switch is
    // returned as the memory layer's code.
    int rc = Set_Memory_Context(" *BASE* ", &base_handle);
    if (rc != 0) {
      // Nothing of this call stays allocated when the area is refused.
      Release_Memory(record);
      Release_Memory(local);
      Release_Memory(table);
      *retcode = rc;
      return;
    }
    char stored[9];
    storedcontextname(context_name, stored);
    Node* before = nullptr;
    // Yields the node after which this stored name belongs in the context list.
    registeredtable(stored, &before);
    // Below level 3, the registry's position is used; from level 3 on, the walk runs for its
    // comparison trace lines.
    Node* contexts =
        st.trace_level < 3
            ? insertnodeafter(st.KeyAreaContextContainer_ST, before, table, &error)
            : insertnode(st.KeyAreaContextContainer_ST, table, VRXcompareKeyAreaContext, &error);
    keyedtrace(3, "   local_context_container: %p", static_cast<void*>(contexts));
    if (error != 0) {
      Release_Memory(record);
      Release_Memory(local);
      Release_Memory(table);
      *retcode = KEYED_NO_MEMORY;
      return;
    }
    st.KeyAreaContextContainer_ST = contexts;
    // The walk places a table where the registry's order does.
    registertable(stored, table, before != nullptr ? before->next : contexts);
    index_add_table(table);
    // The area is indexed only once its table is in the index.
    kind.add(table, node, prev);
  }
  // The count walks the list: only when the line is written.
  if (tracing(1))
    keyedtrace(1, Kind::kCountLine, context_name, static_cast<int>(countnodes(Kind::container(table))));
}

}  // namespace

// The caller's handle pointer reaches VRXmakeNamedKeyArea, which sets it to 0 when a record is
// made.
void VRXinsertNamedKeyAreaContainer(const char* area_name, int64_t* area_handle,
                                    void* area_memory, uint64_t area_length,
                                    const char* context_name, int64_t* retcode) {
  insertkeyed(NamedKind{area_name, area_handle}, area_memory, area_length, context_name, retcode);
}

void VRXinsertIntKeyAreaContainer(int64_t area_handle, void* area_memory, uint64_t area_length,
                                  const char* context_name, int64_t* retcode) {
  // The handle is the key here; duplicates are refused with KEYED_DUPLICATE_HANDLE.
  insertkeyed(IntKind{area_handle}, area_memory, area_length, context_name, retcode);
}

}  // namespace vrx::keyed
