// Operations on single keyed areas: allocate (optionally under a key),
// allocate zero-filled, look up by key, release by key or address, and the
// listing of a context's keyed areas.
#include <cstring>

#include "keyed/keyed.h"
#include "vrx_memory.h"

using namespace vrx::keyed;

namespace {

KeyedState& st = keyed_state;

// Makes the named context current unless it already is. Contexts are
// compared in their stored form, so that "pool", "POOL" and "POOL    " do not
// push the same context again on every call (the stack would fill up).
int makecurrent(const char* context_name) {
  // Only the name is asked for: the area count would cost a pass over the
  // context's area list on every call.
  char current[9] = {};
  // handle receives the current context's handle and is then reused as the output of
  // Set_Memory_Context, so its first value does not matter when a switch happens.
  uint64_t handle = 0;
  int rc = Get_Current_Context_Data(current, &handle, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  char wanted[9];
  // storedcontextname writes the 8-character stored form into wanted; only those 8 bytes are
  // compared with the current name, so the terminator in position 8 plays no part.
  storedcontextname(context_name, wanted);
  if (std::memcmp(wanted, current, 8) == 0) return 0;
  // The context is left current after return: callers then allocate from it with plain
  // memory-layer calls, and nothing here pops it again.
  return Set_Memory_Context(context_name, &handle);
}

// One keyed area's trace line; the word count is length / 8 by integer division, so a 100-byte
// area prints as 100 bytes, 12 words.
void printkeyedline(const char* key, const char* context_name, const void* memory,
                    uint64_t length) {
  keyedtrace(kAlways, " Area:\"%s\" context:\"%s\" address:%p, area length:%d bytes, %d words.", key,
             context_name, memory, static_cast<int>(length), static_cast<int>(length / 8));
}

}  // namespace

extern "C" {

// Allocates length bytes in context_name's pool and, when a key is given, records the area under
// it. A non-empty name wins over a handle, and with neither the area comes back unkeyed with
// KEYED_OK. A null retcode is replaced by a local so every path can write through it.
VRX_API void* VRXallocateMemoryFromContext(const char* area_name, int64_t* area_handle,
                                           uint64_t length, const char* context_name,
                                           int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  *retcode = KEYED_OK;
  keyedtrace(1, "VRXallocateMemoryFromContext: ");
  if (!validcontextname(context_name)) {
    *retcode = KEYED_BAD_CONTEXT_NAME;
    return nullptr;
  }
  // Switching first makes Allocate_Memory draw from this context's pool; a failure code from the
  // memory layer is passed through unchanged.
  int rc = makecurrent(context_name);
  if (rc != 0) {
    *retcode = rc;
    return nullptr;
  }
  void* area = Allocate_Memory(length);
  if (area == nullptr) {
    VRXerrnoMemoryMgt();
    *retcode = KEYED_NO_MEMORY;
    return nullptr;
  }
  keyedtrace(2, "   area length: %d bytes, %d words", static_cast<int>(length),
             static_cast<int>(length / 8));
  // With a name, area_handle is handed on to the named insert as given; the handle branch is only
  // reached when no name is given.
  if (namegiven(area_name)) {
    keyedtrace(2, "   an area_name is given: %s", area_name);
    VRXinsertNamedKeyAreaContainer(area_name, area_handle, area, length, context_name, retcode);
  } else if (area_handle != nullptr && *area_handle >= 1) {
    keyedtrace(2, "   an area_handle is given: %d", static_cast<int>(*area_handle));
    VRXinsertIntKeyAreaContainer(*area_handle, area, length, context_name, retcode);
  } else {
    return area;
  }
  // The insert reports through the same retcode; when it fails, the fresh area is given back so no
  // unrecorded area stays in the pool, and null is returned.
  if (*retcode != KEYED_OK) {
    Release_Memory(area);
    return nullptr;
  }
  return area;
}

// Allocates count × size bytes through Alloc_Init_Memory in context_name without recording any
// key, so the area can only be released by address.
VRX_API void* VRXallocinitMemoryFromContext(int64_t count, int64_t size,
                                            const char* context_name, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  *retcode = KEYED_OK;
  keyedtrace(2, "VRXallocinitMemoryFromContext:");
  char current[9] = {};
  uint64_t handle = 0;
  // The current context is read only for the two trace lines; a failure here still ends the call
  // before the name is checked.
  int rc = Get_Current_Context_Data(current, &handle, nullptr, nullptr, nullptr);
  if (rc != 0) {
    *retcode = rc;
    return nullptr;
  }
  keyedtrace(2, "   context_name: \"%s\"", context_name ? context_name : "");
  keyedtrace(2, "   current_context_name: \"%s\"", current);
  if (!validcontextname(context_name)) {
    *retcode = KEYED_BAD_CONTEXT_NAME;
    return nullptr;
  }
  rc = makecurrent(context_name);
  if (rc != 0) {
    *retcode = rc;
    return nullptr;
  }
  // Nothing is recorded for this area, so on success retcode stays KEYED_OK.
  void* area = Alloc_Init_Memory(count, size);
  if (area == nullptr) {
    VRXerrnoMemoryMgt();
    *retcode = KEYED_NO_MEMORY;
  }
  return area;
}

// Looks a keyed area up by name, or by handle when no name is given, and returns its address and
// length; by name, the record's handle is also written back.
VRX_API void VRXgetMemoryDataFromKeyContext(const char* area_name, int64_t* area_handle,
                                            const char* context_name, void** area_memory,
                                            uint64_t* area_length, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  keyedtrace(2, "VRXgetMemoryDataFromKeyContext:");
  *retcode = KEYED_OK;
  // Outputs are cleared first so every early return leaves null and 0 behind.
  if (area_memory) *area_memory = nullptr;
  if (area_length) *area_length = 0;
  if (!validcontextname(context_name)) {
    keyedtrace(kAlways, "VRXGetMemoryDataFromKeyContext: the area context name is not valid: %s.",
               context_name ? context_name : "");
    *retcode = KEYED_BAD_CONTEXT_NAME;
    return;
  }
  const bool by_name = namegiven(area_name);
  // A null area_handle counts as handle 0, so without a name the call ends with KEYED_BAD_KEY.
  const int64_t handle = area_handle ? *area_handle : 0;
  if (by_name) {
    keyedtrace(2, "   an area_name is given: %s", area_name);
  } else if (handle >= 1) {
    keyedtrace(2, "   an area_handle is given: %d", static_cast<int>(handle));
  } else {
    keyedtrace(kAlways,
               "VRXgetMemoryDataFromKeyContext: invalid area name: %s or area handle: %d in "
               "context %s.",
               area_name ? area_name : "", static_cast<int>(handle), context_name);
    *retcode = KEYED_BAD_KEY;
    return;
  }
  int64_t status = KEYED_OK;
  // A null table with KEYED_OK means no keyed area was ever recorded in this context; a failing
  // status from the lookup is passed on as is.
  key_area_context* table = findkeyareacontext(context_name, &status);
  if (status != KEYED_OK) {
    *retcode = status;
    return;
  }
  if (table == nullptr) {
    keyedtrace(2, "VRXgetMemoryDataFromKeyData: no keyed memory areas container exists for context %s.",
               context_name);
    *retcode = KEYED_NO_KEY_TABLE;
    return;
  }
  void* memory = nullptr;
  uint64_t length = 0;
  int rc;
  if (by_name) {
    // An empty list is answered without a search.
    if (table->named_area_container == nullptr) {
      *retcode = KEYED_NAME_NOT_FOUND;
      return;
    }
    named_key_area* record = findnamedrecord(table, area_name);
    if (record == nullptr) {
      keyedtrace(2,
                 "VRXgetMemoryDataFromKeyContext: memory area with area name: %s in context: %s "
                 "does not exists.",
                 area_name, context_name);
      *retcode = KEYED_NAME_NOT_FOUND;
      return;
    }
    int64_t record_handle = 0;
    rc = VRXgetNamedKeyAreaData(record, nullptr,
                                &record_handle, &memory, &length, nullptr, nullptr);
    // The handle is only written back on success, so a failed read leaves the caller's value.
    if (rc == 0 && area_handle) *area_handle = record_handle;
  } else {
    if (table->int_area_container == nullptr) {
      *retcode = KEYED_HANDLE_NOT_FOUND;
      return;
    }
    int_key_area* record = findintrecord(table, handle);
    if (record == nullptr) {
      keyedtrace(2,
                 "VRXgetMemoryDataFromKeyContext: memory area with area_handle: %d in context: %s "
                 "does not exists.",
                 static_cast<int>(handle), context_name);
      *retcode = KEYED_HANDLE_NOT_FOUND;
      return;
    }
    rc = VRXgetIntKeyAreaData(record, nullptr, &memory, &length, nullptr);
  }
  if (rc != 0) {
    keyedtrace(kAlways,
               "VRXgetMemoryDataFromKeyData: an error occured while trying to retrieve an area "
               "memory data in context: %s.",
               context_name);
    *retcode = rc;
    return;
  }
  // Results are published only after the record was read without error.
  if (area_memory) *area_memory = memory;
  if (area_length) *area_length = length;
}

// Releases a keyed area found by name, or by a handle of 1 or more, and otherwise the plain
// address area_memory. For a keyed release the recorded address replaces area_memory, so the given
// address then appears only in trace lines.
VRX_API void VRXreleaseMemoryFromContext(const char* area_name, int64_t area_handle,
                                         const char* context_name, void* area_memory,
                                         int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  *retcode = KEYED_OK;
  if (!validcontextname(context_name)) {
    keyedtrace(kAlways, "VRXreleaseMemoryFromContext: the area context name is not valid: %s.",
               context_name ? context_name : "");
    *retcode = KEYED_BAD_RELEASE_NAME;
    return;
  }
  const bool by_name = namegiven(area_name);
  void* release = area_memory;
  if (by_name || area_handle >= 1) {
    if (by_name)
      keyedtrace(2, "VRXReleaseMemoryFromContext:   an area_name   is given: %s", area_name);
    else
      keyedtrace(2, "VRXReleaseMemoryFromContext:   an area_handle is given: %d",
                 static_cast<int>(area_handle));
    int64_t status = KEYED_OK;
    key_area_context* table = findkeyareacontext(context_name, &status);
    if (status != KEYED_OK) {
      *retcode = status;
      return;
    }
    // No table, or no list of the kind asked for, ends in KEYED_NOTHING_TO_RELEASE and nothing is
    // freed.
    Node* container = table == nullptr       ? nullptr
                      : by_name              ? table->named_area_container
                                             : table->int_area_container;
    if (container == nullptr) {
      keyedtrace(kAlways,
                 "VRXreleaseMemoryFromContext: no keyed memory areas container exists for "
                 "context %s.",
                 context_name);
      keyedtrace(kAlways,
                 "VRXreleaseMemoryFromContext: the memory area will NOT be freed from the given "
                 "memory address: %p.",
                 area_memory);
      *retcode = KEYED_NOTHING_TO_RELEASE;
      return;
    }
    Node* node = by_name ? findnamednode(table, area_name) : findintnode(table, area_handle);
    if (node == nullptr) {
      if (by_name)
        keyedtrace(kAlways,
                   "VRXreleaseMemoryFromContext:  memory area with name: %s in context: %s does "
                   "not exists.",
                   area_name, context_name);
      else
        keyedtrace(kAlways,
                   "VRXreleaseMemoryFromContext: memory area with handle: %d in context: %s does "
                   "not exists.",
                   static_cast<int>(area_handle), context_name);
      keyedtrace(kAlways,
                 "VRXreleaseMemoryFromContext: the memory area will NOT be freed from the given "
                 "memory address: %p.",
                 area_memory);
      *retcode = KEYED_BAD_KEY;
      return;
    }
    uint64_t length = 0;
    char recorded_name[16] = {};
    uint8_t nested = 0;
    // release is overwritten with the recorded area address; recorded_name and nested are only
    // asked for by name, so a handle lookup leaves nested at 0.
    int rc = by_name ? VRXgetNamedKeyAreaData(static_cast<named_key_area*>(node->data),
                                              recorded_name, nullptr, &release, &length, nullptr,
                                              &nested)
                     : VRXgetIntKeyAreaData(static_cast<int_key_area*>(node->data), nullptr,
                                            &release, &length, nullptr);
    if (rc == 0 && nested == 1) {
      // The area is the pool of a nested keyed pool: that pool (and what is
      // nested in it) goes first, as when the parent is released, so that
      // no key table is left listed on memory given back with the area.
      int64_t ignored = 0;
      // Handle 0 makes the pool release find the nested context by its recorded name; its result
      // is not looked at, and the area itself is still freed below.
      VRXreleaseMemoryPool(recorded_name, 0, &ignored);
    }
    if (rc != 0) {
      *retcode = KEYED_BAD_KEY;
    } else {
      // The record's node is unlinked before the memory goes; the head comparison serves only the
      // trace.
      Node* head = by_name ? removenamednode(table, node) : removeintnode(table, node);
      if (head != container)
        keyedtrace(2, "VRXreleaseMemoryFromContext:   new container head node: %p",
                   static_cast<void*>(head));
    }
  }
  keyedtrace(1, "VRXreleaseMemoryFromContext:  context: %s area name: %s handle: %d, memory: %p",
             context_name, area_name ? area_name : "", static_cast<int>(area_handle), release);
  // Reached with KEYED_OK both after a keyed unlink and in the unkeyed case, where area_memory is
  // freed as given.
  if (*retcode == KEYED_OK) Release_Memory(release);
}

// Traces the area counts of a context, then one line per keyed area: integer keyed first, then
// named, each in list order.
VRX_API void VRXprintMemoryAreasFromContext(const char* context_name, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  *retcode = KEYED_OK;
  keyedtrace(2, "VRXprintMemoryAreasFromContext:");
  if (!validcontextname(context_name)) {
    keyedtrace(kAlways, "VRXprintMemoryAreasFromContext: the context name is not valid: %s.",
               context_name ? context_name : "");
    *retcode = KEYED_BAD_RELEASE_NAME;
    return;
  }
  keyedtrace(kAlways, "\nMemory Areas Trace for context: \"%s\"", context_name);
  char name[16];
  // The context is looked up by its name in a 16-byte buffer, with handle 0 passed alongside.
  copyname(name, context_name, kLongContextNameChars);
  uint64_t handle = 0;
  int32_t areas = 0;
  void* pool = nullptr;
  int32_t flags = 0;
  // areas is the memory layer's count of every area in the context, keyed or not.
  int rc = Get_Context_Data(name, &handle, &areas, &pool, &flags);
  if (rc != 0) {
    if (rc == 210) keyedtrace(kAlways, "  Context does not exist.");
    *retcode = rc;
    return;
  }
  int64_t status = KEYED_OK;
  key_area_context* table = findkeyareacontext(context_name, &status);
  if (status != KEYED_OK) {
    *retcode = status;
    return;
  }
  // The keyed counts come from the lists and the first trace line shows the rest: 10 areas with 2
  // integer and 3 named keyed gives 5 internal and user areas.
  const int64_t ints = table ? countnodes(table->int_area_container) : 0;
  const int64_t named = table ? countnodes(table->named_area_container) : 0;
  keyedtrace(kAlways, "   number of internal and user memory areas: %d",
             static_cast<int>(areas - ints - named));
  keyedtrace(kAlways, "   number of integer keyed     memory areas: %d", static_cast<int>(ints));
  keyedtrace(kAlways, "   number of named   keyed     memory areas: %d", static_cast<int>(named));
  keyedtrace(kAlways, "               total number of memory areas: %d", static_cast<int>(areas));
  // A positive count implies table is not null, so the loops use it without a check.
  if (ints > 0) {
    keyedtrace(kAlways, "Integer keyed memory areas:");
    for (Node* n = table->int_area_container; n != nullptr; n = n->next) {
      auto* r = static_cast<int_key_area*>(n->data);
      keyedtrace(kAlways, " Area:\"%d\" context:\"%s\" address:%p, area length:%d bytes, %d words.",
                 static_cast<int>(r->area_handle), r->area_context_name, r->area_memory,
                 static_cast<int>(r->area_length), static_cast<int>(r->area_length / 8));
    }
  }
  if (named > 0) {
    keyedtrace(kAlways, "Named keyed memory areas:");
    for (Node* n = table->named_area_container; n != nullptr; n = n->next) {
      auto* r = static_cast<named_key_area*>(n->data);
      printkeyedline(r->area_name, r->area_context_name, r->area_memory, r->area_length);
    }
  }
  keyedtrace(kAlways, "\n");
}

}  // extern "C"
