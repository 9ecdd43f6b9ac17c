/* VRXSolverMemoryMgt: exported memory operations (contexts, areas, pools,
 * the context stack, word indexes, queries and diagnostics). Plain C. */
#ifndef VRX_MEMORY_H
#define VRX_MEMORY_H

#include <stdio.h>

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* Result codes of the memory layer; Get_Mem_Error_Message gives the text
 * of 201-231. -1: corrupted memory found by a guard-word check (bounds
 * checking); -2: the area is not a valid bounds-checked area of any
 * context (nothing was changed). */
#define VRX_MEM_OK                        0
#define VRX_MEM_CORRUPTED                -1
#define VRX_MEM_NOT_AN_AREA              -2
#define VRX_MEM_INVALID_NAME                 201  /* Invalid character found in context identifier. */
#define VRX_MEM_NO_SPACE_CONTEXTS            202  /* No space for context management areas. */
#define VRX_MEM_NO_SPACE_AREA_LISTS          203  /* No space for context mememory areas lists. */
#define VRX_MEM_DUPLICATE_AREA               204  /* Logic error - attempt to add duplicate area to memory areas list. */
#define VRX_MEM_AREA_CHAIN_ERROR             205  /* Logic error - memory areas chain error encountered when adding new area. */
#define VRX_MEM_STACK_FULL                   206  /* Maximum context stack depth reached. */
#define VRX_MEM_TOO_MANY_PERMANENT           207  /* Too many permanent contexts defined. */
#define VRX_MEM_STACK_CHAIN_ERROR            208  /* Logic error - Stack chain areas do not match stack count value. */
#define VRX_MEM_STACK_ENTRY_ERROR            209  /* Logic error - stack entry does not point to context. */
#define VRX_MEM_CONTEXT_NOT_FOUND            210  /* Specified context was not found. */
#define VRX_MEM_STACK_EMPTY                  211  /* Stack empty condition found during pop request. */
#define VRX_MEM_RESTORE_NOT_IN_STACK         212  /* Restore context not found in stack. */
#define VRX_MEM_DELETE_BASE                  213  /* Base context specified for context delete request. */
#define VRX_MEM_DELETE_BAD_HANDLE            214  /* An invalid handle was specified for context delete request. */
#define VRX_MEM_NO_SPACE_HANDLES             215  /* No space for context handles list. */
#define VRX_MEM_POOL_BAD_FLAGS               216  /* Memory pool flags value is invalid. */
#define VRX_MEM_POOL_NULL                    217  /* Memory pool area cannot be NULL. */
#define VRX_MEM_POOL_TOO_SHORT_BYTES         218  /* Memory pool length less than 65,536 bytes. */
#define VRX_MEM_POOL_TOO_SHORT_WORDS         219  /* Memory pool length less than 8,192 words. */
#define VRX_MEM_POOL_SHORTER_THAN_BEFORE     220  /* Specified memory pool length is shorter than previous use of same memory pool. */
#define VRX_MEM_POOL_OTHER_CONNECTED         221  /* Context has a different memory pool connected to it. */
#define VRX_MEM_POOL_OVERLAPS                222  /* Specified memory pool overlaps an existing memory pool. */
#define VRX_MEM_POOL_LENGTH_REQUIRED         223  /* Memory pool length required for a new memory pool. */
#define VRX_MEM_POOL_IN_TEMPORARY_AREA       224  /* A memory pool cannot be an area associated with a temporary context. */
#define VRX_MEM_POOL_NULL_WITHOUT_HANDLE     225  /* Cannot specify a NULL memory pool area when context handle is 0. */
#define VRX_MEM_POOL_AREA_RESIZE             226  /* Cannot change the size of a memory area being used as a memory pool. */
#define VRX_MEM_NULL_COUNT                   227  /* Argument error -- count argument is NULL */
#define VRX_MEM_BAD_LENGTH                   228  /* Argument error - memory area length negative or too large */
#define VRX_MEM_POOL_ENCLOSES_POOL           229  /* Invalid new memory pool - encloses existing memory pool */
#define VRX_MEM_POOL_NESTED_NOT_AREA         230  /* Invalid nested memory pool - not an allocated area */
#define VRX_MEM_POOL_LONGER_THAN_AREA        231  /* Memory pool length longer than allocated area length */

/* MEMOPTS, read once at the first memory operation: a comma-separated list,
 * case ignored, no blanks. "bounds" gives every area guard words and checks
 * the whole chain before each operation (an overrun is then reported as -1
 * with the owning context); "debug" writes internal diagnostic lines;
 * "trace" (or "trace2") one line per allocation, resize and release (and
 * the inner steps). A keyword prefixed by "no" turns its switch off; a
 * number after a keyword is its value. The keyed layer reads its trace
 * level from the same variable ("context", "nocontext", digits). Lines go
 * to standard error unless Set_Memory_Trace_File or
 * Set_Memory_Trace_Routine names another destination. */

/* Result codes: 0 success, 201..231 with the texts of
 * Get_Mem_Error_Message, -1 corrupted memory found (or "not found" from the
 * inner lookups), -2 not a valid bounds-checked area. */

/* A caller routine that receives every memory trace line (text, length);
 * the text is NUL-terminated for the call; the result is ignored. */
typedef int (*vrx_memory_trace_routine)(const char* text, int length);

/* ---- Context registry and trace destination ---------------------------- */

/* Pushes the context of that name (null or blank: a new temporary context;
 * " *BASE* ": the base context) and stores its handle. 0, 202, 206, 207. */
VRX_API int Set_Memory_Context(const char* name, uint64_t* handle);
/* Constant text of code 201..231; null for any other code. */
VRX_API const char* Get_Mem_Error_Message(int code);
VRX_API void Set_Memory_Trace_File(FILE* stream);
VRX_API void Set_Memory_Trace_Routine(vrx_memory_trace_routine routine);

/* ---- Areas ------------------------------------------------------------- */

/* Failures return null with errno 12 (no memory), 14 (corrupted memory or
 * a bad bounds-checked area), 22 (bad argument) or 13 (pool area resize). */
VRX_API void* Allocate_Memory(uint64_t bytes);
VRX_API void* Alloc_Init_Memory(int64_t count, int64_t size);
VRX_API void* Realloc_Memory(void* area, uint64_t bytes);
VRX_API void Release_Memory(void* area);
VRX_API char* Duplicate_String(const char* text);
VRX_API char* Get_Temporary_Name(const char* directory, const char* prefix);
VRX_API void* utaloc(int32_t bytes);
VRX_API void utfree(void* area);

/* ---- Pools ------------------------------------------------------------- */

VRX_API int Set_Memory_Context_Pool(const char* name, uint64_t* handle, void* pool,
                                    uint64_t bytes, int32_t flags);
VRX_API int Set_New_Permanent_Context_Pool(const char* name, uint64_t* handle, void* pool,
                                           uint64_t bytes, int32_t flags);
VRX_API int Add_Memory_Pool(uint64_t handle, void* pool, uint64_t bytes, int32_t flags);
VRX_API int Remove_Memory_Pool(uint64_t handle, void* pool);

/* ---- Context stack and lifecycle --------------------------------------- */

/* 1 when the name exists, -1 for a blank name (nothing pushed then);
 * else as Set_Memory_Context. */
VRX_API int Set_New_Permanent_Context(const char* name, uint64_t* handle);
VRX_API int Pop_Memory_Context(void);
VRX_API int Restore_Memory_Context(uint64_t handle);
VRX_API int Free_All_Areas(uint64_t handle);
VRX_API int Delete_Memory_Context(uint64_t handle);

/* ---- Word indexes ------------------------------------------------------ */

/* index = (address - base) / 8 + 1; null address: index 0, result -1. */
VRX_API int Get_Mem_Index(const void* address, const void* base, int64_t* index);

/* ---- Queries and diagnostics ------------------------------------------- */

/* Name outputs are 9 bytes (eight characters and a NUL); name lists are
 * arrays of such 9-byte entries. */
VRX_API int Context_Exists(const char* name);
VRX_API void Gen_Context_Name(const char* prefix, char* name);
VRX_API int Get_Current_Context_Data(char* name, uint64_t* handle, int32_t* areas,
                                     void** pool, int32_t* flags);
VRX_API int Get_Context_Data(char* name, uint64_t* handle, int32_t* areas, void** pool,
                             int32_t* flags);
VRX_API int Get_Context_Handles(const char* name, int32_t max, uint64_t* handles,
                                int32_t* count);
VRX_API int Get_Context_Areas(const char* name, uint64_t handle, int32_t max, void** addresses,
                              int64_t* lengths, int32_t* count);
VRX_API int List_Memory_Pools(int32_t max, void** starts, int64_t* lengths, char* names,
                              uint64_t* handles, int32_t* count);
VRX_API int Get_Memory_Pool_Data(void* pool, int64_t* largest, int32_t max, char* names,
                                 uint64_t* handles, int32_t* flags, int32_t* count);
VRX_API void Get_Memory_Pool_Size(void* pool, int64_t* length);
VRX_API int Is_Memory_Pool_Nested(void* pool1, void* pool2);
VRX_API int Check_Memory(void** area, int64_t* offset, char* name, uint64_t* handle);
VRX_API int Print_Context_Areas(uint64_t handle);
VRX_API void Print_Stack_Trace(void);

/* ---- Fortran-callable forms of the registry ----------------------------- */

/* Message of *code packed four characters per word into words[0..nwords-1]
 * (blank-filled); needed = words the whole message takes; status 0, or 1
 * for a code without a message. */
VRX_API void FGMEMS(int64_t* code, int64_t* words, int64_t* nwords, int64_t* needed,
                    int64_t* status);
/* Trace lines go to that Fortran unit. */
VRX_API void FSMTUN(int64_t* unit);

/* Fortran-callable forms (word indexes, pointers, pools, queries) */

/* Every scalar is a 64-bit integer passed by reference; the status (0 or a
 * code of Get_Mem_Error_Message) comes back through the last argument.
 * Names are two words of four characters each; lengths are in 8-byte
 * words; `base` is the caller's array that word indexes are relative to:
 * index = (address - base) / 8 + 1, and index 0 names no area. Forms
 * ending in P take or return pointer variables instead of indexes.
 * Outputs are written only on success unless stated. */

/* Word indexes. FIDX2PTR: address = base + (index - 1) * 8; FPTR2IDX:
 * the index of an address (0 for null). Both return the index. */
VRX_API int64_t FIDX2PTR(const void* base, const int64_t* index, int64_t* address);
VRX_API int64_t FPTR2IDX(const int64_t* address, const void* base, int64_t* index);
/* Re-expresses the element range (index, count) relative to `base` as a
 * range relative to `new_base`; mode 0 keeps the first element, modes 1
 * and 2 round up to the first whole word of the new base. Status 0, 1
 * (kind not 0..2: new index and count 0), 2 (mode not 0..2: nothing set). */
VRX_API void CHMIDX(const void* base, const int64_t* kind, const int64_t* index,
                    const int64_t* count, const void* new_base, const int64_t* mode,
                    int64_t* new_index, int64_t* new_count, int64_t* status);

/* Context stack. */
VRX_API void SMCNTX(int64_t* name, int64_t* h, int64_t* status);
VRX_API void FSNPCTX(int64_t* name, int64_t* h, int64_t* status);
VRX_API void PMCNTX(int64_t* status);
VRX_API void RMCNTX(int64_t* h, int64_t* status);
VRX_API void DMCNTX(int64_t* h, int64_t* status);
VRX_API void FRMALL(int64_t* h, int64_t* status);

/* Pools, given as an array or (PP, and P of FADMPLP/FRMMPLP) as a pointer
 * variable; lengths in words (0 or more; SMCNTXP/SMCNTXPP: negative =
 * push only); flags from the low 32 bits; 219 where the value forms
 * report 218. A push that was made stays made when its pool is refused:
 * the pushing forms then return its handle with the refusal's status. */
VRX_API void SMCNTXP(int64_t* name, int64_t* h, void* pool, int64_t* words, int64_t* flags,
                     int64_t* status);
VRX_API void SMCNTXPP(int64_t* name, int64_t* h, int64_t* pool, int64_t* words, int64_t* flags,
                      int64_t* status);
VRX_API void FSNPCTXP(int64_t* name, int64_t* h, void* pool, int64_t* words, int64_t* flags,
                      int64_t* status);
VRX_API void FSNPCTXPP(int64_t* name, int64_t* h, int64_t* pool, int64_t* words,
                       int64_t* flags, int64_t* status);
VRX_API void FADMPL(int64_t* h, void* pool, int64_t* words, int64_t* flags, int64_t* status);
VRX_API void FADMPLP(int64_t* h, int64_t* pool, int64_t* words, int64_t* flags,
                     int64_t* status);
VRX_API void FRMMPL(int64_t* h, void* pool, int64_t* status);
VRX_API void FRMMPLP(int64_t* h, int64_t* pool, int64_t* status);

/* Areas: 228 for a length outside 1..MAXIMUM_MEMORY_SIZE_WORDS; FCALLC
 * status 2 for a count below 1, 3 for an element length below 1; FRALLC
 * status 2 for a length below 1. The index (pointer) output is 0 on
 * failure; FFREE sets it to 0 on success. */
VRX_API void FMALLC(void* base, int64_t* index, int64_t* words, int64_t* status);
VRX_API void FMALLCP(int64_t* pointer, int64_t* words, int64_t* status);
VRX_API void FCALLC(void* base, int64_t* index, int64_t* count, int64_t* element,
                    int64_t* status);
VRX_API void FCALLCP(int64_t* pointer, int64_t* count, int64_t* element, int64_t* status);
VRX_API void FRALLC(void* base, int64_t* index, int64_t* words, int64_t* status);
VRX_API void FRALLCP(int64_t* pointer, int64_t* words, int64_t* status);
VRX_API void FFREE(void* base, int64_t* index, int64_t* status);
VRX_API void FFREEP(int64_t* pointer, int64_t* status);

/* Queries. Maximum entry counts are read from the low 32 bits of their
 * variables; lists are filled up to the maximum while counts report all. */
VRX_API void FCTXEST(int64_t* name, int64_t* result);
VRX_API void FGCTXNM(int64_t* prefix, int64_t* name);
VRX_API void FICRCTX(int64_t* name, int64_t* h, int64_t* areas, void* base, int64_t* pool,
                     int64_t* flags, int64_t* status);
VRX_API void FICRCTXP(int64_t* name, int64_t* h, int64_t* areas, int64_t* pool,
                      int64_t* flags, int64_t* status);
VRX_API void FISPCTX(int64_t* name, int64_t* h, int64_t* areas, void* base, int64_t* pool,
                     int64_t* flags, int64_t* status);
VRX_API void FISPCTXP(int64_t* name, int64_t* h, int64_t* areas, int64_t* pool,
                      int64_t* flags, int64_t* status);
VRX_API void FGCTXHD(int64_t* name, int64_t* max, int64_t* handles, int64_t* count,
                     int64_t* status);
VRX_API void FGCTXAR(int64_t* name, int64_t* h, void* base, int64_t* max, int64_t* indexes,
                     int64_t* lengths, int64_t* count, int64_t* status);
VRX_API void FLSMPL(void* base, int64_t* max, int64_t* indexes, int64_t* lengths,
                    int64_t* names, int64_t* handles, int64_t* count, int64_t* status);
VRX_API void FIMEMPL(void* pool, int64_t* largest, int64_t* max, int64_t* names,
                     int64_t* handles, int64_t* flags, int64_t* count, int64_t* status);
VRX_API void FIMEMPLP(int64_t* pool, int64_t* largest, int64_t* max, int64_t* names,
                      int64_t* handles, int64_t* flags, int64_t* count, int64_t* status);
VRX_API void FIMEMPZ(void* pool, int64_t* words, int64_t* status);
VRX_API void FIMEMPZP(int64_t* pool, int64_t* words, int64_t* status);
VRX_API void FIMEMPNS(void* pool1, void* pool2, int64_t* result);
VRX_API void FIMEMPNSP(int64_t* pool1, int64_t* pool2, int64_t* result);

/* Diagnostics. FMCHCK and FMALST make `base` the base that diagnostics
 * print word indexes against; FMCHCK writes its outputs in every case
 * (status -1 when corrupted memory is found). */
VRX_API void FMCHCK(void* base, int64_t* index, int64_t* offset, int64_t* name, int64_t* h,
                    int64_t* status);
VRX_API void FMCHCKP(int64_t* area, int64_t* offset, int64_t* name, int64_t* h,
                     int64_t* status);
VRX_API void FMALST(void* base, int64_t* h, int64_t* status);
VRX_API void FMCTRC(void);

VRX_EXTERN_C_END

#endif /* VRX_MEMORY_H */
