// Keyed pools: a permanent context with a pool of its own, its default
// length (VRX_DEFAULTMEMORY), pools nested in an area of a parent pool, the
// length query, and the release of a pool with every pool nested in it.
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "keyed/keyed.h"
#include "os/os.h"
#include "vrx_memory.h"

using namespace vrx::keyed;

namespace {

// VRX_DEFAULTMEMORY is read as a plain byte count: at most 32 characters of
// optional leading white space, an optional sign and decimal digits to the
// end, within the signed 64-bit range. Anything else counts as absent.
bool defaultmemoryvalue(int64_t* value) {
  // buf is larger than the 32 characters accepted, so a longer value shows up as n > 32 and is
  // rejected rather than cut short.
  char buf[64];
  // n is taken as the value's length; zero or less means unset, empty or unreadable.
  long n = vrx::os::env_get("VRX_DEFAULTMEMORY", buf, sizeof buf);
  if (n <= 0 || n > 32) return false;
  const char* p = buf;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  uint64_t magnitude = 0;
  // A negative value may reach magnitude 2^63 so the lowest int64_t can be given; a positive one
  // stops at 2^63 − 1.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Checks magnitude × 10 + digit ≤ limit without overflowing. For a positive value with
    // magnitude 922337203685477580, digit 7 gives (limit − 7) / 10 = 922337203685477580 and
    // passes; digit 8 gives 922337203685477579 and the value is rejected.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Trailing characters, such as a unit letter or a trailing blank, make the whole value count as
  // absent.
  if (*p != '\0') return false;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Returns KEYED_LENGTH_FROM_ENV when the variable holds at least kDefaultPoolBytes; a smaller,
// negative or malformed value falls back to kDefaultPoolBytes with KEYED_LENGTH_DEFAULTED.
int64_t defaultlength(int64_t* length) {
  keyedtrace(2, "VRXgetMemoryPoolDefaultLength: ");
  int64_t value = 0;
  if (defaultmemoryvalue(&value) && value >= kDefaultPoolBytes) {
    *length = value;
    return KEYED_LENGTH_FROM_ENV;
  }
  *length = kDefaultPoolBytes;
  return KEYED_LENGTH_DEFAULTED;
}

void releaseline(const char* name, uint64_t handle) {
  // The handle is traced in both decimal and hexadecimal, each cut to 32 bits.
  keyedtrace(0, "VRXreleaseMemoryPool: context: %s, context_handle: %d, %x.", name,
             static_cast<int>(handle), static_cast<unsigned>(handle));
}

// Marks the parent's named area that serves as the pool of `context_name`.
void VRXsetNestedFlag(const char* context_name, const char* parent_name) {
  keyedtrace(3, "VRXsetNestedFlag:");
  // The allocation of the area just brought the tables up to date, so the
  // lookup cannot fail here.
  key_area_context* table = findkeyareacontext(parent_name);
  // The nested pool's area was allocated in the parent under the nested context's name, so that
  // name finds its record; the flag set here is what VRXcheckIfNestedContext and the keyed release
  // test.
  Node* node = findnamednode(table, context_name);
  if (node == nullptr) return;
  static_cast<named_key_area*>(node->data)->nested = 1;
  keyedtrace(0, "nested set to true for context: %s, within context: %s", context_name,
             parent_name);
}

// For one named area of the context being released (whose pool is
// `parent_pool`): when it is the pool of a nested context, releases that
// context first, which in turn releases what is nested in it.
void VRXcheckIfNestedContext(const named_key_area* record, void* parent_pool) {
  keyedtrace(3, "VRXcheckIfNestedContext:");
  char area_name[16];
  int64_t handle = 0;
  void* memory = nullptr;
  uint64_t length = 0;
  char context_name[9];
  uint8_t nested = 0;
  if (VRXgetNamedKeyAreaData(record, area_name, &handle, &memory, &length, context_name,
                             &nested) != 0)
    return;
  int relation = 0;
  // The pool relation is computed only for the warning below; whether the context is released
  // depends solely on the flag.
  if (Context_Exists(area_name) != 0) {
    char name[16];
    std::memcpy(name, area_name, sizeof name);
    uint64_t h = 0;
    int32_t areas = 0;
    void* pool = nullptr;
    int32_t flags = 0;
    if (Get_Context_Data(name, &h, &areas, &pool, &flags) == 0 && pool != nullptr)
      relation = Is_Memory_Pool_Nested(parent_pool, pool);
  }
  // A named area whose name matches a context but is not flagged nested is left to go with the
  // parent pool.
  if (nested != 1) return;
  keyedtrace(0, "VRXcheckIfNestedContext: a nested context if found - release it");
  keyedtrace(0, " Area:\"%s\" context:\"%s\" address:%p, area length:%d bytes or %d words",
             area_name, context_name, memory, static_cast<int>(length),
             static_cast<int>(length / 8));
  if (relation != 0)
    keyedtrace(0,
               "VRXhechIfNestedContext: Warning - memory pool was allocated in operating system - "
               "not within its parent context memory pool.");
  int64_t ignored = 0;
  // Recursion: the nested release walks its own named areas the same way before its own pool goes.
  VRXreleaseMemoryPool(area_name, static_cast<uint64_t>(handle), &ignored);
}

// The stored name (8 characters, blank-padded, NUL-terminated), handle and
// pool of the context named by `context_name` (a null name is the blank
// name: the context is then found by `context_handle`). 0 or the memory
// layer's code.
int contextpool(const char* context_name, uint64_t context_handle, char (&name)[16],
                uint64_t* handle, void** pool) {
  // name gets the blank-padded stored form; handle is passed by address, and callers use *handle
  // afterwards for the memory-layer calls.
  copyname(name, context_name, kLongContextNameChars);
  *handle = context_handle;
  *pool = nullptr;
  int32_t areas = 0;
  int32_t flags = 0;
  return Get_Context_Data(name, handle, &areas, pool, &flags);
}

}  // namespace

extern "C" {

// Returns the same code it writes to *retcode, telling whether the length came from the
// environment or the default.
VRX_API int64_t VRXgetMemoryPoolDefaultLength(int64_t* length, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_length = 0, local_rc = 0;
  if (length == nullptr) length = &local_length;
  if (retcode == nullptr) retcode = &local_rc;
  *length = 0;
  *retcode = 0;
  *retcode = defaultlength(length);
  return *retcode;
}

// Gives context_name a permanent context over a pool: either the caller's pool of length bytes or,
// with length 0, a pool of the default length allocated here in the base context.
VRX_API int64_t VRXinitMemoryPool(void* pool, uint64_t length, const char* context_name,
                                  uint64_t* context_handle, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  uint64_t local_handle = 0;
  if (retcode == nullptr) retcode = &local_rc;
  if (context_handle == nullptr) context_handle = &local_handle;
  *retcode = 0;
  *context_handle = 0;
  keyedtrace(0, "VRXinitMemoryPool:");
  int64_t defaulted = 0;
  void* own_pool = nullptr;
  if (length == 0) {
    int64_t bytes = 0;
    defaulted = defaultlength(&bytes);
    length = static_cast<uint64_t>(bytes);
    uint64_t base_handle = 0;
    // The base context is made current so the pool comes from it and not from whatever context is
    // current.
    int rc = Set_Memory_Context(" *BASE* ", &base_handle);
    if (rc != 0) {
      *retcode = rc;
      return *retcode;
    }
    own_pool = Allocate_Memory(length);
    if (own_pool == nullptr) {
      VRXerrnoMemoryMgt();
      *retcode = KEYED_NO_MEMORY;
      return *retcode;
    }
    pool = own_pool;
    keyedtrace(2, "local memory pool length: %d bytes, %d words", static_cast<int>(length),
               static_cast<int>(length / 8));
  }
  int rc = Set_New_Permanent_Context_Pool(context_name, context_handle, pool, length, 0);
  *retcode = rc;
  keyedtrace(0, "   context name: %s", context_name ? context_name : "");
  keyedtrace(0, "   context handle: %d, %x.", static_cast<int>(*context_handle),
             static_cast<unsigned>(*context_handle));
  keyedtrace(0, "   context pool address: %p", pool);
  keyedtrace(0, "   context pool length : %d bytes - %d words", static_cast<int>(length),
             static_cast<int>(length / 8));
  keyedtrace(0, "   retcode             : %d", static_cast<int>(rc));
  // On success a defaulted pool replaces 0 in retcode with the length code, so a nonzero result
  // here is not a failure; with a caller's own pool the result is 0.
  if (rc == 0) {
    if (defaulted != 0) *retcode = defaulted;
  } else if (own_pool != nullptr) {
    // Only a pool allocated here is given back; a caller-supplied pool is never released by this
    // call.
    Release_Memory(own_pool);
  }
  return *retcode;
}

// Reports a length read through Get_Memory_Pool_Data from the pool of a context found by name, or
// by handle when the name is null.
VRX_API int64_t VRXgetMemoryPoolLength(const char* context_name, uint64_t context_handle,
                                       int64_t* length, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_length = 0, local_rc = 0;
  if (length == nullptr) length = &local_length;
  if (retcode == nullptr) retcode = &local_rc;
  *length = 0;
  *retcode = 0;
  char name[16];
  uint64_t handle = 0;
  void* pool = nullptr;
  int rc = contextpool(context_name, context_handle, name, &handle, &pool);
  if (rc != 0) {
    *retcode = rc;
    return *retcode;
  }
  int64_t largest = 0;
  int32_t count = 0;
  rc = Get_Memory_Pool_Data(pool, &largest, 0, nullptr, nullptr, nullptr, &count);
  if (rc != 0) {
    *retcode = rc;
    return *retcode;
  }
  *length = largest;
  return *retcode;
}

// Creates a context whose pool is a named area of the parent's pool. The parent must exist and own
// a pool; a name generated from the prefix goes into context_name; the area is allocated under
// that name, the pool is set up on it, and the area is flagged nested. If setting up the pool
// fails, the area is released and context_name emptied.
VRX_API int64_t VRXinitNestedMemoryPool(uint64_t length, const char* parent_context_name,
                                        const char* context_prefix, char* context_name,
                                        uint64_t* context_handle, int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  uint64_t local_handle = 0;
  char local_name[9];
  if (retcode == nullptr) retcode = &local_rc;
  if (context_handle == nullptr) context_handle = &local_handle;
  if (context_name == nullptr) context_name = local_name;
  *retcode = 0;
  *context_handle = 0;
  context_name[0] = '\0';
  keyedtrace(0, "VRXinitNestedMemoryPool:");
  const char* parent = parent_context_name ? parent_context_name : "";
  // Context_Exists must return exactly 1; any other value counts as a missing parent.
  if (!namegiven(parent_context_name) || Context_Exists(parent) != 1) {
    keyedtrace(kAlways, "VRXInitNestedMemoryPool: the context %s does not exists.", parent);
    *retcode = KEYED_NO_PARENT;
    return *retcode;
  }
  char name[16];
  uint64_t handle = 0;
  void* pool = nullptr;
  int rc = contextpool(parent, 0, name, &handle, &pool);
  if (rc != 0) {
    *retcode = rc;
    return *retcode;
  }
  if (pool == nullptr) {
    keyedtrace(kAlways, "VRXInitNestedMemoryPool: there is no memory pool connected to the context: %s.",
               parent);
    *retcode = KEYED_PARENT_HAS_NO_POOL;
    return *retcode;
  }
  if (!namegiven(context_prefix)) {
    keyedtrace(kAlways, "VRXInitNestedMemoryPool: the context prefix is not valid: %s.",
               context_prefix ? context_prefix : "");
    *retcode = KEYED_BAD_PREFIX;
    return *retcode;
  }
  Gen_Context_Name(context_prefix, context_name);
  // The default length is resolved here, so VRXinitMemoryPool below never sees length 0 and always
  // works on the parent's area rather than allocating its own.
  if (length == 0) {
    int64_t bytes = 0;
    defaultlength(&bytes);
    length = static_cast<uint64_t>(bytes);
  }
  int64_t area_handle = 0;
  int64_t code = 0;
  // Allocating under the generated name is what lets the nested flag and the parent's release find
  // this area later.
  void* area = VRXallocateMemoryFromContext(context_name, &area_handle, length, parent, &code);
  if (area == nullptr) {
    *context_handle = 0;
    context_name[0] = '\0';
    *retcode = code;
    return *retcode;
  }
  VRXinitMemoryPool(area, length, context_name, context_handle, &code);
  if (code == 0) {
    VRXsetNestedFlag(context_name, parent);
  } else {
    *context_handle = 0;
    int64_t ignored = 0;
    // Releasing by name unlinks the record and frees the area from the parent's pool.
    VRXreleaseMemoryFromContext(context_name, 0, parent, area, &ignored);
    context_name[0] = '\0';
  }
  *retcode = code;
  return *retcode;
}

// Releases a context's pool. Named areas flagged nested are released first, recursively; then the
// key table is dropped, the pool removed and the context deleted. A memory-layer failure at any
// step ends the call with its code.
VRX_API int64_t VRXreleaseMemoryPool(const char* context_name, uint64_t context_handle,
                                     int64_t* retcode) {
  VRXinitTraceLevel();
  int64_t local_rc = 0;
  if (retcode == nullptr) retcode = &local_rc;
  *retcode = 0;
  const char* given = context_name ? context_name : "";
  if (tracing(0)) {
    keyedtrace(0, "%s", "");
    releaseline(given, context_handle);
    int64_t ignored = 0;
    VRXprintMemoryAreasFromContext(given, &ignored);
    FMCTRC();
    releaseline(given, context_handle);
  }
  char name[16];
  uint64_t handle = 0;
  void* pool = nullptr;
  int rc = contextpool(context_name, context_handle, name, &handle, &pool);
  if (rc != 0) {
    *retcode = rc;
    return *retcode;
  }
  bool blank = true;
  // An all-blank stored name is refused before any table or pool is touched.
  for (const char* p = name; *p != '\0'; ++p) blank = blank && *p == ' ';
  if (blank) {
    keyedtrace(kAlways, "VRXReleaseMemoryPool: the following context name is not valid: %s.", name);
    *retcode = KEYED_BAD_CONTEXT_NAME;
    FMCTRC();
    return *retcode;
  }
  // Cut the stored name's blank padding for the lookups and lines below.
  for (int i = 7; i >= 0 && name[i] == ' '; --i) name[i] = '\0';

  int64_t status = KEYED_OK;
  key_area_context* table = findkeyareacontext(name, &status);
  if (status != KEYED_OK) {
    *retcode = status;
    return *retcode;
  }
  if (table != nullptr && table->named_area_container != nullptr) {
    // next is read before each visit, because the visit can release nested contexts.
    for (Node* n = table->named_area_container; n != nullptr;) {
      Node* next = n->next;
      VRXcheckIfNestedContext(static_cast<named_key_area*>(n->data), pool);
      n = next;
    }
    releaseline(given, context_handle);
  }
  // The table is dropped before its pool goes, so no listed table is left on released memory.
  if (table != nullptr) removekeyareacontext(table);

  keyedtrace(0, "VRXreleaseMemoryPool: remove_memory_pool with handle: %d, %x.",
             static_cast<int>(handle), static_cast<unsigned>(handle));
  keyedtrace(0, "VRXreleaseMemoryPool: remove_memory_pool with memory: %p", pool);
  // Removal uses handle as the context lookup left it.
  rc = Remove_Memory_Pool(handle, pool);
  if (rc != 0) {
    keyedtrace(0, "VRXreleaseMemoryPool: remove_memory_pool with handle: %d, %x. error retcode: %d",
               static_cast<int>(context_handle), static_cast<unsigned>(context_handle), rc);
    FMCTRC();
    *retcode = rc;
    return *retcode;
  }
  keyedtrace(0, "VRXreleaseMemoryPool: delete_memory_context with handle: %d, %x.",
             static_cast<int>(handle), static_cast<unsigned>(handle));
  // The context is deleted only after its pool was removed.
  rc = Delete_Memory_Context(handle);
  if (rc != 0) {
    keyedtrace(0, "VRXreleaseMemoryPool: after delete_mem_context with handle: %d, %x. retcode: %d",
               static_cast<int>(handle), static_cast<unsigned>(handle), rc);
    FMCTRC();
    *retcode = rc;
    return *retcode;
  }
  if (tracing(0)) {
    FMCTRC();
    int64_t ignored = 0;
    VRXprintMemoryAreasFromContext(given, &ignored);
  }
  return *retcode;
}

}  // extern "C"
