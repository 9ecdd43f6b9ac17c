// Every result code of the memory layer in one place: the operations' codes
// with their messages, the Fortran forms' own statuses, the pool relations.
#pragma once

namespace vrx::memory {

// Operations of the layer: 0 success, 201..231 with the texts
// Get_Mem_Error_Message returns, -1 and -2.

enum : int {
  MEM_OK = 0,
  MEM_CORRUPTED = -1,       // corruption found by the pre-check; "not found" from lookups
  MEM_NOT_FOUND = -1,
  MEM_BAD_AREA = -2,        // not a valid bounds-checked area
  MEM_ALLOC_FAILED = 1,     // every allocation routine row failed
  MEM_BAD_NAME = 201,
  MEM_NO_CONTEXT_SPACE = 202,
  MEM_NO_LIST_SPACE = 203,
  MEM_DUPLICATE_AREA = 204,
  MEM_LIST_CHAIN_ERROR = 205,
  MEM_STACK_FULL = 206,
  MEM_TOO_MANY_CONTEXTS = 207,
  MEM_STACK_CHAIN_ERROR = 208,
  MEM_STACK_ENTRY_ERROR = 209,
  MEM_CONTEXT_NOT_FOUND = 210,
  MEM_STACK_EMPTY = 211,
  MEM_RESTORE_NOT_FOUND = 212,
  MEM_DELETE_BASE = 213,
  MEM_INVALID_HANDLE = 214,
  MEM_NO_HANDLE_SPACE = 215,
  MEM_POOL_FLAGS = 216,
  MEM_POOL_NULL = 217,
  MEM_POOL_SHORT_BYTES = 218,
  MEM_POOL_SHORT_WORDS = 219,
  MEM_POOL_SHRUNK = 220,
  MEM_POOL_OTHER = 221,
  MEM_POOL_OVERLAP = 222,
  MEM_POOL_LENGTH_NEEDED = 223,
  MEM_POOL_TEMPORARY = 224,
  MEM_POOL_NULL_HANDLE0 = 225,
  MEM_POOL_RESIZE = 226,
  MEM_NULL_COUNT = 227,
  MEM_BAD_LENGTH = 228,
  MEM_POOL_ENCLOSES = 229,
  MEM_POOL_NOT_AREA = 230,
  MEM_POOL_TOO_LONG = 231,
};

inline constexpr int kFirstMessageCode = 201;
inline constexpr int kLastMessageCode = 231;

// Messages of codes 201..231, in code order.
inline constexpr const char* kMessageTexts[] = {
    "Invalid character found in context identifier.",
    "No space for context management areas.",
    "No space for context mememory areas lists.",
    "Logic error -- attempt to add duplicate area to memory areas list.",
    "Logic error -- memory areas chain error encountered when adding new area.",
    "Maximum context stack depth reached.",
    "Too many permanent contexts defined.",
    "Logic error -- Stack chain areas do not match stack count value.",
    "Logic error -- stack entry does not point to context.",
    "Specified context was not found.",
    "Stack empty condition found during pop request.",
    "Restore context not found in stack.",
    "Base context specified for context delete request.",
    "An invalid handle was specified for context delete request.",
    "No space for context handles list.",
    "Memory pool flags value is invalid.",
    "Memory pool area cannot be NULL.",
    "Memory pool length less than 65,536 bytes.",
    "Memory pool length less than 8,192 words.",
    "Specified memory pool length is shorter than previous use of same memory pool.",
    "Context has a different memory pool connected to it.",
    "Specified memory pool overlaps an existing memory pool.",
    "Memory pool length required for a new memory pool.",
    "A memory pool cannot be an area associated with a temporary context.",
    "Cannot specify a NULL memory pool area when context handle is 0.",
    "Cannot change the size of a memory area being used as a memory pool.",
    "Argument error --- count argument is NULL",
    "Argument error -- memory area length negative or too large",
    "Invalid new memory pool -- encloses existing memory pool",
    "Invalid nested memory pool -- not an allocated area",
    "Memory pool length longer than allocated area length",
};
static_assert(sizeof(kMessageTexts) / sizeof(kMessageTexts[0]) ==
              kLastMessageCode - kFirstMessageCode + 1);

// Statuses of the Fortran forms that are not layer codes: CHMIDX's refused
// kind and mode, and the zero-filled forms' refused count and element length.
enum : int {
  CHMIDX_BAD_KIND = 1,
  CHMIDX_BAD_MODE = 2,
  FCALLC_BAD_COUNT = 2,
  FCALLC_BAD_ELEMENT = 3,
  FRALLC_BAD_LENGTH = 2,
};

// Relations of two pools answered by Is_Memory_Pool_Nested (besides 217
// for a null pool and 222 for overlapping pools).
enum : int {
  POOL_WITHIN = 0,           // pool 2 lies within pool 1
  POOL_FIRST_UNUSED = 1,     // pool 1 is not connected to any context
  POOL_SECOND_UNUSED = 2,    // pool 2 is not connected to any context
  POOL_NEITHER_USED = 3,
  POOL_DISJOINT = 4,
  POOL_ENCLOSES = 5,         // pool 2 encloses pool 1
  POOL_SAME_START = 6,
};

}  // namespace vrx::memory
