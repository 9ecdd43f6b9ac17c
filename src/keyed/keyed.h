// The keyed-area layer's data model: the three record types kept in node
// lists, the process-wide state (trace level and destination, the list of
// per-context key tables), codes, and the routines the layer's files share.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "common/line_sink.h"
#include "keyed/nodes.h"
#include "vrx_internal.h"
#include "vrx_keyed.h"

namespace vrx::keyed {

// ---------------------------------------------------------------------------
// Return codes (64-bit signed towards callers). Codes of the memory layer
// (201..231, and the others it returns) are passed through unchanged.

enum : int64_t {
  KEYED_OK = 0,
  KEYED_NO_MEMORY = -1,           // area, record or container node
  KEYED_LENGTH_FROM_ENV = 301,    // success: pool length from VRX_DEFAULTMEMORY
  KEYED_LENGTH_DEFAULTED = 302,   // success: the default pool length was used
  KEYED_NOTHING_TO_RELEASE = 303, // release by key: no keyed areas of that kind
  KEYED_BAD_CONTEXT_NAME = 402,   // lookup or pool release: context name invalid
  KEYED_NO_KEY_TABLE = 404,       // the context has no keyed areas
  KEYED_HANDLE_NOT_FOUND = 405,
  KEYED_NAME_NOT_FOUND = 406,
  KEYED_BAD_KEY = 407,            // lookup: no key given; release: key not found
  KEYED_BAD_RELEASE_NAME = 408,   // release or listing: context name invalid
  KEYED_DUPLICATE_NAME = 409,
  KEYED_DUPLICATE_HANDLE = 410,
  KEYED_NO_PARENT = 411,
  KEYED_BAD_PREFIX = 412,
  KEYED_PARENT_HAS_NO_POOL = 413,
};

// Pool length used when neither the caller nor VRX_DEFAULTMEMORY gives one,
// and the least length VRX_DEFAULTMEMORY may set (bytes).
inline constexpr int64_t kDefaultPoolBytes = 65536;

// Area names hold 15 characters, context names in named records 8: longer
// names are cut to these lengths wherever they are stored or compared, so a
// lookup finds what an insertion stored.
inline constexpr size_t kAreaNameChars = 15;
inline constexpr size_t kContextNameChars = 8;
inline constexpr size_t kLongContextNameChars = 15;

// ---------------------------------------------------------------------------
// Records. All three are areas of the memory context they describe (made
// while it is current), so they go away with that context's memory.

// An area held under a name. area_handle is always 0; nested is 1 when the
// area is the pool of a nested keyed pool whose context has area_name.
struct named_key_area {
  char area_name[16];
  int64_t area_handle;
  void* area_memory;
  uint64_t area_length;       // bytes
  char area_context_name[9];
  uint8_t nested;
};
static_assert(sizeof(named_key_area) == 56);
static_assert(offsetof(named_key_area, area_context_name) == 40);
static_assert(offsetof(named_key_area, nested) == 49);

// An area held under an integer key of 1 or more.
struct int_key_area {
  int64_t area_handle;
  void* area_memory;
  uint64_t area_length;       // bytes
  char area_context_name[16];
};
static_assert(sizeof(int_key_area) == 40);

// The key table of one memory context: its two containers, ascending by
// handle and by name. One exists while the context is listed in
// KeyAreaContextContainer_ST.
struct key_area_context {
  char area_context_name[16];
  Node* int_area_container;
  Node* named_area_container;
};
static_assert(sizeof(key_area_context) == 32);

// ---------------------------------------------------------------------------
// Process-wide state.

// Bytes of the one trace line buffer; a longer formatted line is cut.
inline constexpr size_t kTraceLineBytes = 1024;

struct KeyedState {
  int32_t trace_level;        // a line of threshold t is written when level > t
  int64_t init_stamp;         // 0 until the trace level has been read
  // Where lines go: unset until the first line (standard output then) or
  // the caller's choice of a stream or a routine.
  common::LineSink trace_sink;
  char trace_line[kTraceLineBytes];
  int64_t trace_line_length;
  // Every key_area_context, ascending by context name.
  Node* KeyAreaContextContainer_ST;
};

VRX_INTERNAL extern KeyedState keyed_state;

// ---------------------------------------------------------------------------
// Tracing.

VRX_INTERNAL void VRXinitTraceLevel();
VRX_INTERNAL void VRXerrnoMemoryMgt();

// Thresholds: a line marked "level n and above" has threshold n - 1; a line
// written at every level uses kAlways.
inline constexpr int32_t kAlways = INT32_MIN;

// Formats one line into the trace buffer (cut at its size) and writes it
// when the trace level exceeds `threshold`.
VRX_INTERNAL void keyedtrace(int32_t threshold, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
inline bool tracing(int32_t threshold) {
  return threshold == kAlways || keyed_state.trace_level > threshold;
}

// ---------------------------------------------------------------------------
// Names.

// True when a name argument counts as given: not null, not empty, not " ".
inline bool namegiven(const char* name) {
  return name != nullptr && name[0] != '\0' && !(name[0] == ' ' && name[1] == '\0');
}

// The stored form of a context name (eight characters, upper case,
// blank-padded, as the memory layer keeps it). Two spellings that name one
// memory context have the same stored form.
VRX_INTERNAL void storedcontextname(const char* name, char out[9]);

// A context name argument the layer accepts: given, and naming a
// permanent or the base context (not the blank name of a new temporary one).
VRX_INTERNAL bool validcontextname(const char* name);

// Copies at most `chars` characters of `text` into `out` and terminates it.
VRX_INTERNAL void copyname(char* out, const char* text, size_t chars);

// ---------------------------------------------------------------------------
// Records and containers.

VRX_INTERNAL named_key_area* VRXmakeNamedKeyArea(const char* area_name, int64_t* area_handle,
                                                 void* area_memory, uint64_t area_length,
                                                 const char* context_name, int64_t* retcode);
VRX_INTERNAL int_key_area* VRXmakeIntKeyArea(int64_t area_handle, void* area_memory,
                                             uint64_t area_length, const char* context_name,
                                             int64_t* retcode);
VRX_INTERNAL key_area_context* VRXmakeKeyAreaContext(const char* context_name, Node* ints,
                                                     Node* names, int64_t* retcode);
VRX_INTERNAL int VRXgetNamedKeyAreaData(const named_key_area* record, char* area_name,
                                        int64_t* area_handle, void** area_memory,
                                        uint64_t* area_length, char* context_name,
                                        uint8_t* nested);
VRX_INTERNAL int VRXgetIntKeyAreaData(const int_key_area* record, int64_t* area_handle,
                                      void** area_memory, uint64_t* area_length,
                                      char* context_name);

VRX_INTERNAL int32_t VRXcompareNamedKeyArea(const void* a, const void* b);
VRX_INTERNAL int32_t VRXcompareIntKeyArea(const void* a, const void* b);
VRX_INTERNAL int32_t VRXcompareKeyAreaContext(const void* a, const void* b);
VRX_INTERNAL int32_t VRXcomparefindNamedKeyArea(const void* name, const void* record);
VRX_INTERNAL int32_t VRXcomparefindIntKeyArea(const void* handle, const void* record);
VRX_INTERNAL int32_t VRXcomparefindKeyAreaContext(const void* name, const void* record);

VRX_INTERNAL void VRXinsertNamedKeyAreaContainer(const char* area_name, int64_t* area_handle,
                                                 void* area_memory, uint64_t area_length,
                                                 const char* context_name, int64_t* retcode);
VRX_INTERNAL void VRXinsertIntKeyAreaContainer(int64_t area_handle, void* area_memory,
                                               uint64_t area_length, const char* context_name,
                                               int64_t* retcode);

// The key table of a context, or null. It first brings the tables up to
// date (synctables): a table whose context's areas went behind the layer is
// found no more. *status (when given) is 0, or the code of a failed
// synctables, with null. Through the registry below level 3, else by
// walking KeyAreaContextContainer_ST (its comparison trace lines).
VRX_INTERNAL key_area_context* findkeyareacontext(const char* context_name,
                                                  int64_t* status = nullptr);
VRX_INTERNAL Node* findnamednode(key_area_context* table, const char* area_name);
VRX_INTERNAL Node* findintnode(key_area_context* table, int64_t area_handle);
// The record of a key, or null; through the index without reading the node.
VRX_INTERNAL named_key_area* findnamedrecord(key_area_context* table, const char* area_name);
VRX_INTERNAL int_key_area* findintrecord(key_area_context* table, int64_t area_handle);

// Unlinks and releases a keyed record (node and record) from its table.
// Returns the container's new head.
VRX_INTERNAL Node* removenamednode(key_area_context* table, Node* node);
VRX_INTERNAL Node* removeintnode(key_area_context* table, Node* node);

// Unlinks a context's key table from KeyAreaContextContainer_ST (the
// records themselves go with the context's memory).
VRX_INTERNAL void removekeyareacontext(key_area_context* table);

// ---------------------------------------------------------------------------
// The registry of key tables (tables.cpp): every table listed in
// KeyAreaContextContainer_ST with its stored context name and listing node,
// in list order, kept on the runtime heap. The memory layer tells it of
// every bulk release (free-all, delete, pool disconnection) before the
// areas go; what such a release takes (a table, one of its records, nodes
// or keyed areas; a listing node in the base context) is marked, and never
// read or written again.

// Applies the marks: tables that went are forgotten (their listing nodes,
// when still there, given back), tables whose listing node went get a new
// one in the base context, and the list is linked anew over the nodes that
// are there. One compare when nothing was marked. 0, or -1 / the memory
// layer's code when a new listing node could not be made (the table stays
// known, unlisted, and the next call tries again).
VRX_INTERNAL int64_t synctables();
// The table of a stored context name (8 characters), or null; *prev (when
// given) the listing node after which a table of that name goes.
VRX_INTERNAL key_area_context* registeredtable(const char* stored, Node** prev);
// Room for one more table: 0 or -1. Called before anything is linked.
VRX_INTERNAL int64_t reservetable();
// Records a table just linked by `node` (after reservetable).
VRX_INTERNAL void registertable(const char* stored, key_area_context* table, Node* node);
// Forgets a table: false when not registered; else *node is its listing
// node (null when unlisted) and *prev the listed node before it.
VRX_INTERNAL bool unregistertable(const key_area_context* table, Node** node, Node** prev);

// ---------------------------------------------------------------------------
// The side index beside the lists: maps keys to nodes and keeps list order,
// so that lookups, insertions and removals in large contexts do not walk.
// It is used while the trace level is below 3 (the comparison trace lines
// of higher levels come from the walks) and until one of its own
// allocations fails; after that every operation walks the lists.

VRX_INTERNAL bool indexinuse();
// Turns the index off for the rest of the process (tests).
VRX_INTERNAL void disableindex();

// Room for one more key of the table's list (`named` or integer) in the
// index, so that recording it afterwards allocates nothing the test switch
// counts; for a table not made yet (null), room for a new table's index.
// False when an allocation failed (nothing changes; the caller gives -1);
// true when the index is not in use.
VRX_INTERNAL bool index_reserve(const key_area_context* table, bool named);

// Where a new element goes: its predecessor node (null: at the head).
// False when the index cannot answer (not in use): the caller walks.
VRX_INTERNAL bool index_named_place(const key_area_context* table, const char* area_name,
                                    Node** prev);
VRX_INTERNAL bool index_int_place(const key_area_context* table, int64_t handle, Node** prev);

// Starts the (empty) index of a table just listed, from the room reserved.
VRX_INTERNAL void index_add_table(const key_area_context* table);
// Forgets a table's index (the table itself is not read: it may be gone).
VRX_INTERNAL void index_drop_table(const key_area_context* table);

// Records a node just linked after `prev` (null: at the head); on failure
// the index turns itself off.
VRX_INTERNAL void index_add_named(const key_area_context* table, const char* area_name, Node* node,
                                  Node* prev);
VRX_INTERNAL void index_add_int(const key_area_context* table, int64_t handle, Node* node,
                                Node* prev);

// Lookups: true with *node and *record (null when absent; either pointer
// may be null when not wanted); false when the index cannot answer. The
// record comes from the index itself: the node is not read.
VRX_INTERNAL bool index_find_named(const key_area_context* table, const char* area_name,
                                   Node** node, void** record);
VRX_INTERNAL bool index_find_int(const key_area_context* table, int64_t handle, Node** node,
                                 void** record);

// Forget `node`, listed under its key, before the caller unlinks it: true
// with *prev, the node before it (null: the head); false when the index
// does not hold that node (the caller walks).
VRX_INTERNAL bool index_remove_named(const key_area_context* table, const char* area_name,
                                     Node* node, Node** prev);
VRX_INTERNAL bool index_remove_int(const key_area_context* table, int64_t handle, Node* node,
                                   Node** prev);

}  // namespace vrx::keyed
