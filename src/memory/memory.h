// The memory layer's data model: context records, area-list and handle-list
// chunks, the context stack, area layouts, the process-wide state.
// The result codes and their messages are in memory_codes.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/line_sink.h"
#include "memory/memory_codes.h"
#include "vrx_internal.h"
#include "vrx_memory.h"

namespace vrx::memory {

// ---------------------------------------------------------------------------
// Limits.

inline constexpr int64_t kMaxStackEntries = 2047;        // a push with 2047 entries is refused
inline constexpr int64_t kFirstRefusedPermIndex = 1021;  // permanent indices are 1..1020
inline constexpr int64_t kMaxCallsCount = 2047;          // then the counter restarts at 1
inline constexpr int64_t kBaseIndex = 1022;
inline constexpr int64_t kTemporaryIndex = 1023;
inline constexpr int64_t MAXIMUM_MEMORY_SIZE_WORDS = 2199023255544LL;    // 0x1FFFFFFFFF8
inline constexpr uint64_t kMaxAreaBytes = 17592186044352ULL;            // 0xFFFFFFFFFC0
inline constexpr int kFortranTraceChars = 160;  // 40 words of 4 characters
inline constexpr int kFortranTraceWords = 40;

// ---------------------------------------------------------------------------
// Context names: eight characters held as one 8-byte value in memory order.
// All ones is the base context, 0 a temporary one.

inline constexpr uint64_t kBaseName = ~0ULL;
inline constexpr uint64_t kTemporaryName = 0;
inline constexpr char kBaseDisplay[] = " *BASE* ";
inline constexpr char kTempDisplay[] = " *TEMP* ";
inline constexpr char kUnknownDisplay[] = " *UNKN* ";

// ---------------------------------------------------------------------------
// Context handle: one activation of a context.
//
//   bits  0..10  stack position: stackcount right after the push (1..2047)
//   bits 11..20  context index (1..1020 permanent, 1022 base, 1023 temporary)
//   bits 21..31  contextcallscount at the push (1..2047)
//   bits 32..63  zero
//
// The base context's handle is all ones; 0 is never valid; all ones but
// bit 0 (-2) tells findcontext that no handle is given.

inline constexpr uint64_t kBaseHandle = ~0ULL;
inline constexpr uint64_t kNoHandle = ~1ULL;

inline constexpr uint64_t make_handle(int64_t calls, int64_t index, int64_t position) {
  return (static_cast<uint64_t>(calls & 0x7FF) << 21) |
         (static_cast<uint64_t>(index & 0x3FF) << 11) | static_cast<uint64_t>(position & 0x7FF);
}
inline constexpr int64_t handle_position(uint64_t h) { return static_cast<int64_t>(h & 0x7FF); }
inline constexpr int64_t handle_index(uint64_t h) { return static_cast<int64_t>((h >> 11) & 0x3FF); }
inline constexpr int64_t handle_calls(uint64_t h) { return static_cast<int64_t>((h >> 21) & 0x7FF); }
static_assert(make_handle(1, 1, 1) == 0x200801);

// ---------------------------------------------------------------------------
// Area set: a context's live areas. An entry is the address the caller
// received; bit 0 set marks "Used as memory pool", and every comparison
// masks it off. The set takes one of two forms.
//
// Table form: an open-addressing table (linear probing from the address's
// hash, removal by backward shift, so no tombstones); 0 is an empty slot.
// Up to 24 areas live in the 32 slots inside the record; beyond that a
// runtime table of a power-of-two size, kept at most a quarter full (half
// full beyond 2 MiB).
//
// Region form, for large sets whose areas lie close together (a heap's):
// a bitmap per 256 KiB region of the address space, one bit per 8-byte
// granule, so a million heap areas take about a megabyte that is touched
// where the heap is touched, instead of a 16 MiB table read at random. A
// small open-addressing table finds a region's bitmaps by its number. The
// form needs 8-aligned addresses, which every area has; a set takes it
// when its table would grow past kRegionFormFromSlots slots and the
// regions cost no more memory than that table (or are at most 64), and
// goes back to a table when it shrinks or an address does not fit.
//
// Neither form has an order: listings, the diagnostics walk and every
// release in ascending order sort a snapshot (table form) or read the
// bitmaps region by region (region form).

inline constexpr int64_t kInlineAreaSlots = 32;
inline constexpr int32_t kInlineAreaShift = 64 - 5;
inline constexpr uint64_t kPoolMark = 1;  // bit 0 of entries and owner words

inline constexpr int kAreaRegionBits = 18;   // 256 KiB regions
inline constexpr int kAreaGranuleBits = 3;   // one bit per 8 bytes
inline constexpr uint64_t kAreaLeafWords = (uint64_t{1} << (kAreaRegionBits - kAreaGranuleBits)) / 64;
// A line of a leaf: 8 words of `present` (one cache line, 512 granules,
// 4 KiB of the region); a region's 64 lines fit one summary word.
inline constexpr uint64_t kAreaLineWords = 8;
inline constexpr int kAreaLineBits = 12;  // log2 of the bytes a line covers
inline constexpr uint64_t kAreaLeafLines = kAreaLeafWords / kAreaLineWords;
static_assert(kAreaLeafLines == 64);
static_assert((uint64_t{1} << kAreaLineBits) == (kAreaLineWords * 64) << kAreaGranuleBits);

// The bitmaps of one region: which granules start an area, and which of
// those areas carry the pool mark.
struct AreaLeaf {
  uint64_t present[kAreaLeafWords];
  uint64_t marked[kAreaLeafWords];
};
static_assert(sizeof(AreaLeaf) == 8192);

// A region table entry: key = region number + 1 (0 = empty slot); `used`
// counts the areas in the region, never 0 while listed (an emptied region
// leaves the table). Bit i of `lines` is set when line i of the leaf may
// hold an area: set by every insert, never cleared by a removal, so it is
// a superset of the lines in use. A heap that has grown and shrunk before
// leaves a set a few areas a region; walks and clears then read the lines
// it names, not the whole 4 KiB of `present`.
struct AreaRegion {
  uint64_t key;
  AreaLeaf* leaf;
  int64_t used;
  uint64_t lines;
};
static_assert(sizeof(AreaRegion) == 32);

struct AreaSet {
  uint64_t* table;     // runtime table of mask + 1 slots, or null: the inline slots
  int64_t count;       // areas listed
  int64_t mask;        // runtime table slots - 1 (unused while inline)
  int32_t shift;       // 64 - log2(runtime table slots) (unused while inline)
  int32_t pool_areas;  // entries carrying the pool mark
  uint64_t inline_slot[kInlineAreaSlots];
  // Entry counts at which the set changes its table, kept so that the short
  // paths compare a count instead of working out the fill limit: an insert
  // beyond grow_limit goes through addcontextarea (0 in a zeroed set, whose
  // first insert sets both), a removal leaving fewer than shrink_below
  // entries shrinks the runtime table (0 while inline: never).
  int64_t grow_limit;
  int64_t shrink_below;
  // Region form (regions not null; table null and the inline slots zero).
  AreaRegion* regions;   // region table of region_mask + 1 entries
  int64_t region_mask;
  int32_t region_shift;  // 64 - log2(region table entries)
  int32_t reserved32;
  int64_t region_count;  // regions listed
  AreaLeaf* spare_leaf;  // a zeroed leaf for the next new region, or null
  uint64_t spare[11];    // keeps the record at 432 bytes
};
static_assert(sizeof(AreaSet) == 432);

// Handle-list chunk (kept only with bounds_check on): 30 handles.
inline constexpr int kHandlesPerChunk = 30;
struct HandleChunk {
  HandleChunk* next;
  HandleChunk* prev;
  uint64_t handle[kHandlesPerChunk];
};
static_assert(sizeof(HandleChunk) == 256);

// ---------------------------------------------------------------------------
// Pool flags of a context record (0..7, never 4): bits 0-1 choose the
// allocation rows (0 heap only, 1 pool then heap, 2 heap then pool, 3 pool
// only); bit 2 lets temporary contexts pushed later inherit the pool.

inline constexpr int64_t kPoolOrderBits = 3;
inline constexpr int64_t kPoolInheritBit = 4;

// ---------------------------------------------------------------------------
// Context record: 512 bytes; the base record is static, the others runtime
// blocks, all linked in the context chain starting at the base record.

struct ContextRecord {
  uint64_t name;              // context name value
  int64_t magic;              // initialisation time, the same in every record
  int64_t index;              // 1..1020, 1022 base, 1023 temporary; 0 until first pushed
  int64_t flags;              // memory-pool flags 0..7; 0 = no pool
  int64_t handle_count;       // handles in the handle list
  HandleChunk* handles;       // first handle-list chunk or null
  ContextRecord* next;        // context chain
  ContextRecord* prev;
  char* pool_start;           // first byte of the connected pool, or null
  char* pool_end;             // first byte after it, or null
  AreaSet areas;              // the live areas
};
static_assert(sizeof(ContextRecord) == 512);
static_assert(offsetof(ContextRecord, areas) == 80);

// ---------------------------------------------------------------------------
// Context stack. An entry holds the context that was current before a push
// and its handle; (0, null) is a cleared entry of a deleted context. The
// first block is static with 16 entries; further 512-byte runtime blocks
// hold 31. Entry k lives in the first block when k < 16, else in block
// 1 + (k - 16) / 31 at position (k - 16) % 31.

struct StackEntry {
  uint64_t handle;
  ContextRecord* context;
};

struct StackLinks {
  StackLinks* next;
  StackLinks* prev;
};
inline constexpr int64_t kFirstStackEntries = 16;
inline constexpr int64_t kStackEntriesPerBlock = 31;
struct FirstStackBlock {
  StackLinks link;
  StackEntry entry[kFirstStackEntries];
};
struct StackBlock {
  StackLinks link;
  StackEntry entry[kStackEntriesPerBlock];
};
static_assert(sizeof(StackBlock) == 512);

// ---------------------------------------------------------------------------
// Area layouts.
//
// Without bounds checking the block is [owner word][caller's bytes]: the
// owner word is the owner's record pointer, bit 0 = in use as a pool.
//
// With bounds checking, for w = (bytes + 7) / 8 words the block is 8w + 40
// bytes:
//   word 0      next header in the bounds chain (null at the end)
//   word 1      w (signed, >= 1 when valid)
//   word 2      owner's record pointer, bit 0 = in use as a pool
//   word 3      front guard 0xDEAD1234
//   word 4..    the caller's w words (the caller gets the address of word 4)
//   word 4 + w  back guard 0x4321DEAD

inline constexpr uint64_t kFrontGuard = 0xDEAD1234ULL;  // 3735884340
inline constexpr uint64_t kBackGuard = 0x4321DEADULL;   // 1126293165

struct BoundsHeader {
  BoundsHeader* next;
  int64_t words;
  uint64_t owner;
  uint64_t front_guard;
};
static_assert(sizeof(BoundsHeader) == 32);
inline constexpr size_t kPlainOverhead = 8;
inline constexpr size_t kBoundsOverhead = 40;

inline ContextRecord* owner_record(uint64_t owner_word) {
  return reinterpret_cast<ContextRecord*>(owner_word & ~kPoolMark);
}

// ---------------------------------------------------------------------------
// Allocation routine rows, tried in order. The heap row goes through the
// library's runtime wrappers; pool rows work on the current pool state.

struct AllocRow {
  void* (*allocate)(size_t bytes);
  void (*release)(void* block);
};

// The runtime heap row (through the library's runtime wrappers).
VRX_INTERNAL extern const AllocRow heap_row;

struct ReservedRange {
  uintptr_t start;
  uintptr_t end;
};
inline constexpr int kMaxReservedRanges = 10;

// Where checkmemorychain found corruption (the last finding).
struct CorruptionFinding {
  void* header;          // failing header, or the chain head pointer for kind 2
  void* address;         // failing word
  char name[9];          // owner's display name, " *UNKN* " when unknown
  uint64_t handle;       // owner's handle, 0 when unknown
};

// Messages queued by utaloc for the caller's API message log.
inline constexpr int kApiMessageRecords = 40;
inline constexpr int kApiNameChars = 256;
inline constexpr int kApiTextChars = 800;
struct ApiMessage {
  int32_t code1;
  int32_t code2;
  char program[kApiNameChars + 1];
  char function[kApiNameChars + 1];
  char text[kApiTextChars + 1];
};

// ---------------------------------------------------------------------------
// The process-wide state of the memory layer (one instance, `memory_state`).

struct MemoryState {
  int64_t init_time;               // 0 = not initialised
  ContextRecord base;              // the base context's static record
  ContextRecord* current;          // context that areas are allocated in
  uint64_t current_handle;
  ContextRecord* last;             // end of the context chain
  int64_t stackcount;
  FirstStackBlock stack;           // first context-stack block
  int64_t permcontextindex;        // index of the next new permanent context
  int64_t contextcallscount;       // call counter placed in handles
  int32_t bounds_check;            // MEMOPTS switches
  int32_t debug_print;
  int32_t trace_alloc;
  common::LineSink trace_sink;     // trace destination (kind fortran_unit: trace_unit)
  int64_t trace_unit;
  AllocRow alloc_rtns[2];          // allocation routine table
  int32_t alloc_free_rtns_count;
  void* current_pool_state;        // state address of the current context's pool
  void* last_area;                 // result slot of the allocation routines
  const void* fortran_index_base;  // base for word indexes in diagnostics
  BoundsHeader* bounds_head;       // chain of bounds-checked headers
  BoundsHeader** bounds_tail;      // last header's next word, or &bounds_head
  int64_t bounds_count;            // headers in the chain
  uint64_t front_guard;
  uint64_t back_guard;
  ReservedRange reserved[kMaxReservedRanges];
  int32_t reserved_count;          // -1 = not yet fetched
  int64_t generated_name_counter;  // Gen_Context_Name
  uint64_t temp_name_counter;      // serial number of Get_Temporary_Name's names
  CorruptionFinding finding;
  ApiMessage api_messages[kApiMessageRecords];
  int32_t api_message_count;
  uint32_t short_paths;            // kShort* bits: which short paths apply now
  uint64_t* spare_area_table;      // an emptied set's runtime table kept for reuse, or null
  uint64_t spare_area_slots;       // its slots
  // Table slots beyond which a growing set tries the region form; 0 means
  // kRegionFormFromSlots (tests raise it to study large tables).
  uint64_t region_form_from_slots;
  // Leaves of emptied region sets kept for reuse (linked through their
  // first word, cleared when taken), at most kSpareLeafLimit of them.
  AreaLeaf* spare_leaves;
  int64_t spare_leaf_count;
  // Told of every bulk release before it happens (setareasreleasedhook).
  void (*areas_released)(const ContextRecord* record, uint64_t low, uint64_t high);
};

// Short paths of the exported allocate and release (areas.cpp), set by
// refreshshortpaths whenever what they depend on changes: initialisation
// (the switches) and setallocfreertns (the routine rows).
enum : uint32_t {
  kShortRelease = 1,  // initialised, no bounds checking, debug or trace output
  kShortHeap = 2,     // and the rows are the runtime heap alone
  kShortPool = 4,     // and the rows are the current pool alone
};

VRX_INTERNAL extern MemoryState memory_state;

// ---------------------------------------------------------------------------
// Registry (registry.cpp).

// One-time initialisation: base record, stack, guard words, MEMOPTS.
VRX_INTERNAL void initcontexts();
// Eight blank-padded upper-cased characters of `text` as a name value; all
// ones for " *BASE* ", 0 for a blank (or null) text. Never fails.
VRX_INTERNAL uint64_t makecontextname(const char* text);
// The eight characters makecontextname builds (no special values), plus NUL.
VRX_INTERNAL void makecontextchars(const char* text, char out[9]);
// Pushes the context `name` and makes it current. 0, 202, 206, 207.
VRX_INTERNAL int setcontext(uint64_t name, int poolcall, uint64_t* handle);
// Record of a handle: 0, 208, 209, 214, or -1 (not found).
VRX_INTERNAL int locatecontext(uint64_t handle, ContextRecord** record);
// Record by name text or handle: 0, 208, 209, 214, or -1 (not found).
VRX_INTERNAL int findcontext(const char* name, uint64_t handle, ContextRecord** record);
// The handle reported for a record (208 when a stack block is missing).
VRX_INTERNAL uint64_t getcontexthandle(ContextRecord* record);
// Records after the base: the one with that name value / index, or null.
VRX_INTERNAL ContextRecord* findcontextbyname(uint64_t name);
VRX_INTERNAL ContextRecord* findcontextbyindex(int64_t index);
// True when `record` is a record of the context chain (base included).
VRX_INTERNAL bool iscontextrecord(const void* record);
// Stack entry k (0-based), or null when its block does not exist.
VRX_INTERNAL StackEntry* stackentry(int64_t k);
// " *BASE* ", " *TEMP* " or the name, as eight characters and a NUL.
VRX_INTERNAL void displayname(const ContextRecord* record, char out[9]);
// Appends / unlinks a record in the context chain.
VRX_INTERNAL void linkcontext(ContextRecord* record);
VRX_INTERNAL void unlinkcontext(ContextRecord* record);

// Trace output (trace.cpp): one line to the trace destination.
VRX_INTERNAL void memtrace(const char* text, int length);
// Formats one line (bounded; longer output is cut) and hands it to memtrace.
VRX_INTERNAL void memtracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Platform hook: writes `nwords` packed words to a Fortran unit. Empty here.
VRX_INTERNAL void writetraceunit(int64_t unit, const uint64_t* words, int64_t nwords);

// ---------------------------------------------------------------------------
// Areas (areas.cpp).

// Fills the allocation routine table for the current context.
VRX_INTERNAL void setallocfreertns();
// Recomputes memory_state.short_paths from the switches and the rows (for
// anything that changes the rows other than setallocfreertns).
VRX_INTERNAL void refreshshortpaths();
// Area of `bytes` in the current context; result in memory_state.last_area.
// 0, 1 (no memory), 203/204/205, -1 (corruption), -2 (reserved range).
VRX_INTERNAL int allocmemory(uint64_t bytes, int zero);
// Resizes `area`; result in memory_state.last_area. 0, 1, 226, -1, -2.
VRX_INTERNAL int reallocmemory(void* area, uint64_t bytes, const char* caller);
// Releases `area`; mode 1 also removes it from its owner's area list.
VRX_INTERNAL int releasearea(void* area, int mode, const char* caller);
// releasearea(area, 0, caller) for an area whose set is dropped as a whole
// afterwards; areas that are not pools skip the general set-up.
VRX_INTERNAL void releaseunlistedarea(void* area, const char* caller);
// Bytes that may be copied out of an old runtime block of unknown size.
VRX_INTERNAL size_t copyablelength(const void* block, size_t size);
// The valid bounds header of `area` in the bounds chain, or null; `prev`
// receives the word that points at it (the predecessor's next or the head).
// Walks the chain: for callers that did not just run the chain check.
VRX_INTERNAL BoundsHeader* findboundsheader(const void* area, BoundsHeader*** prev);
// Unlinks a header found by findboundsheader.
VRX_INTERNAL void unlinkboundsheader(BoundsHeader* header, BoundsHeader** prev);
// The owner word of an area (bounds header word 2 or the word before it).
VRX_INTERNAL uint64_t* areaownerword(void* area);
// API message queue of utaloc.
VRX_INTERNAL void addapimessage(const char* program, const char* function, int code1, int code2);
VRX_INTERNAL void appendapimessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Area set (arealist.cpp).
// 1 when `address` (bit 0 ignored) is listed in `record`, else 0.
VRX_INTERNAL int findareaentry(const ContextRecord* record, uint64_t address);
// The listed entry (pool mark included) of `address`, or 0 when absent.
VRX_INTERNAL uint64_t contextareaentry(const ContextRecord* record, uint64_t address);
// 0, 203 (no memory for a larger table), 204 (already listed). Nothing
// changes unless it returns 0.
VRX_INTERNAL int addcontextarea(ContextRecord* record, uint64_t address);
// Makes sure the next addcontextarea on `record` needs no allocation. 0 or 203.
VRX_INTERNAL int reservecontextarea(ContextRecord* record);
// 0, or -1 when absent. Never allocates in a way that can fail.
VRX_INTERNAL int removecontextarea(ContextRecord* record, uint64_t address);
// The slot of a listed address, or -1; valid until the set next changes.
VRX_INTERNAL int64_t findareaslot(const ContextRecord* record, uint64_t address);
// Removes the entry in a slot findareaslot gave for an unchanged set.
VRX_INTERNAL void removeareaslot(ContextRecord* record, int64_t slot);
// Shrinks a runtime table whose count fell under its shrink_below (when
// memory allows).
VRX_INTERNAL void shrinkcontextareas(ContextRecord* record);
// Removes every entry strictly between low and high in one step; returns
// how many left.
VRX_INTERNAL int64_t removecontextareasbetween(ContextRecord* record, uint64_t low, uint64_t high);
// Sets or clears the "Used as memory pool" mark of a listed area. 0 or -1.
VRX_INTERNAL int markcontextarea(ContextRecord* record, uint64_t address, bool pool);
// Number of areas listed.
VRX_INTERNAL int64_t contextareacount(const ContextRecord* record);
// The lowest listed address above `after` (bit 0 masked), or 0. A scan of
// the table: for rare paths only.
VRX_INTERNAL uint64_t nextcontextarea(const ContextRecord* record, uint64_t after);
// Frees the runtime table and empties the set.
VRX_INTERNAL void dropcontextareas(ContextRecord* record);
// Calls visit(entry, data) for every entry as it was at the start of the
// walk, in ascending address order; stops when visit returns false. The
// visitor may change the set (the walk goes over a sorted snapshot; an entry
// it removed is still visited unless the visitor checks findareaentry).
VRX_INTERNAL void walkcontextareas(const ContextRecord* record,
                                     bool (*visit)(uint64_t entry, void* data), void* data);
// Walks the set as walkcontextareas does and then empties it as
// dropcontextareas does; the visitor must not add to the set. Without pool
// areas listed the set is sorted in its own table, which the walk consumes.
VRX_INTERNAL void releasecontextareas(ContextRecord* record,
                                      bool (*visit)(uint64_t entry, void* data), void* data);
// Verifies the set's invariants: 0 when they hold, else the kAreaSet* code
// of the first that fails.
VRX_INTERNAL int checkcontextareas(const ContextRecord* record);

// Findings of checkcontextareas.
enum : int {
  kAreaSetSound = 0,
  kAreaSetCountMismatch = 1,   // count differs from the occupied slots
  kAreaSetOverfull = 2,        // a runtime table above its fill limit, or inline above 24
  kAreaSetBadShape = 3,        // mask not 2^k - 1, shift not 64 - k, or limits not the table's
  kAreaSetUnreachable = 4,     // an entry with an empty slot between its home and it
  kAreaSetDuplicate = 5,       // two entries with the same address
  kAreaSetPoolCount = 6,       // pool_areas differs from the marked entries
  kAreaSetHiddenLine = 7,      // a region line holding areas its summary does not name
};

// ---------------------------------------------------------------------------
// Context stack and lifecycle (lifecycle.cpp).

VRX_INTERNAL int popcontext(const char* caller);
VRX_INTERNAL int restorecontext(uint64_t handle, const char* caller);
VRX_INTERNAL void freeallcontextareas(ContextRecord* record, const char* caller);
// Free_All_Areas and FRMALL: the areas of the context that `handle` names.
// 0, 208, 209, 210 (not found), 214.
VRX_INTERNAL int freeallareas(uint64_t handle, const char* caller);
VRX_INTERNAL int deletecontext(uint64_t handle, const char* caller);

// Bulk releases. A layer that keeps records of its own in the areas of
// contexts (the keyed layer's key tables) learns here that areas go without
// a release by address: right before a free-all, a delete, a temporary pop
// or the disconnection of a pool releases the areas of `record` whose
// addresses lie in [low, high) (low 0 and high all ones: every area), the
// hook is called with the record, still intact, and that range. The areas
// are still readable during the call; the hook must not call into this
// layer. Single releases by address do not call it. Null: no hook.
using AreasReleasedHook = void (*)(const ContextRecord* record, uint64_t low, uint64_t high);
VRX_INTERNAL void setareasreleasedhook(AreasReleasedHook hook);
inline constexpr uint64_t kAllAreasHigh = ~uint64_t{0};
inline void notifyareasreleased(const ContextRecord* record, uint64_t low, uint64_t high) {
  if (memory_state.areas_released != nullptr) memory_state.areas_released(record, low, high);
}

// ---------------------------------------------------------------------------
// Integrity (integrity.cpp).

// Walks the bounds chain: 0 when sound or bounds_check is off, else the
// corruption kind (1 bad header, 2 inconsistent chain) with the finding in
// memory_state.finding; `report` writes the corruption report and the stack
// trace.
VRX_INTERNAL int checkmemorychain(int report);
// The same walk, which also finds the header of `area`: on a sound chain
// *link is the word that points at it (the predecessor's next or the head),
// or null when the area has no header in the chain. The release and resize
// paths use it so that finding the header costs no second walk.
VRX_INTERNAL int checkmemorychainfor(int report, const void* area, BoundsHeader*** link);
// The stack trace printout (also behind Print_Stack_Trace).
VRX_INTERNAL void printstacktrace();

// ---------------------------------------------------------------------------
// Pools (pools.cpp), used by the core where a pool is involved.

VRX_INTERNAL int connectmempool(ContextRecord* record, char* start, uint64_t bytes, int64_t flags);
VRX_INTERNAL int disconnectmempool(ContextRecord* record, int skip, const char* caller);
VRX_INTERNAL int removemempool(char* start, int skip, const char* caller);
VRX_INTERNAL int initmempool(ContextRecord* record, int mode);

}  // namespace vrx::memory
