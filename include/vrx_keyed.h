/* VRXSolverMemoryMgt: keyed areas. Areas of named memory contexts found
 * again by an area name or an integer key, keyed pools (permanent contexts
 * with a pool of their own, nested pools carved from a parent's area), and
 * the keyed layer's trace. Plain C. */
#ifndef VRX_KEYED_H
#define VRX_KEYED_H

#include <stdio.h>

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* Return codes, stored through the last argument (and returned by the pool
 * operations): 0 success; 301 (pool length from VRX_DEFAULTMEMORY) and 302
 * (default length 65,536 bytes) also mean success; -1 no memory; 303
 * nothing keyed of that kind to release; 402 invalid context name (lookup,
 * pool release); 404 the context has no keyed areas; 405 handle not found;
 * 406 name not found; 407 no key given (lookup) or key not found (release);
 * 408 invalid context name (release, listing); 409 name already used; 410
 * handle already used; 411 parent context does not exist; 412 invalid
 * context prefix; 413 parent has no pool; any other code is the memory
 * layer's (e.g. 210: context not found).
 *
 * An area name that is null, empty or " " counts as not given; a name
 * takes precedence over a handle, and only handles of 1 or more are keys.
 * Area names are kept to 15 characters, context names to 8 (longer ones
 * are cut). Lengths are bytes. */

/* A caller routine that receives every keyed trace line: a NUL-terminated
 * copy of the line without line feed, and its length (an empty line comes
 * as " " with length 2). */
typedef void (*vrx_keyed_trace_routine)(const char* text, int32_t length);

/* ---- Keyed pools -------------------------------------------------------- */

VRX_API int64_t VRXgetMemoryPoolDefaultLength(int64_t* length, int64_t* retcode);
/* Creates the permanent context `context_name` with `pool` of `length`
 * bytes connected (length 0: a pool of the default length allocated in the
 * base context; then 301 or 302 on success). The context becomes current. */
VRX_API int64_t VRXinitMemoryPool(void* pool, uint64_t length, const char* context_name,
                                  uint64_t* context_handle, int64_t* retcode);
VRX_API int64_t VRXgetMemoryPoolLength(const char* context_name, uint64_t context_handle,
                                       int64_t* length, int64_t* retcode);
/* Creates a pool of `length` bytes (0: default) as a named keyed area of
 * the parent and a context with a name generated from `prefix` on it;
 * `context_name` receives that name (9 bytes with NUL). */
VRX_API int64_t VRXinitNestedMemoryPool(uint64_t length, const char* parent_context_name,
                                        const char* context_prefix, char* context_name,
                                        uint64_t* context_handle, int64_t* retcode);
/* Releases the pools nested in it (innermost first), its keyed areas, its
 * pool connection and the context. */
VRX_API int64_t VRXreleaseMemoryPool(const char* context_name, uint64_t context_handle,
                                     int64_t* retcode);

/* ---- Keyed areas -------------------------------------------------------- */

/* Allocates `length` bytes in the context (made current, and left current;
 * the first keyed area of a context leaves the base context current) and
 * records it under the name or the handle. A named area sets *area_handle
 * to 0. Null on failure. */
VRX_API void* VRXallocateMemoryFromContext(const char* area_name, int64_t* area_handle,
                                           uint64_t length, const char* context_name,
                                           int64_t* retcode);
/* A zero-filled, unkeyed area of count * size bytes in the context. */
VRX_API void* VRXallocinitMemoryFromContext(int64_t count, int64_t size,
                                            const char* context_name, int64_t* retcode);
VRX_API void VRXgetMemoryDataFromKeyContext(const char* area_name, int64_t* area_handle,
                                            const char* context_name, void** area_memory,
                                            uint64_t* area_length, int64_t* retcode);
/* Releases the area recorded under the name or handle (the address is then
 * not used), or without a key the area at `area_memory`. */
VRX_API void VRXreleaseMemoryFromContext(const char* area_name, int64_t area_handle,
                                         const char* context_name, void* area_memory,
                                         int64_t* retcode);
/* Writes the listing of the context's keyed areas as trace lines. */
VRX_API void VRXprintMemoryAreasFromContext(const char* context_name, int64_t* retcode);

/* ---- Trace -------------------------------------------------------------- */

/* Trace lines go to the stream (standard output until chosen otherwise). */
VRX_API void VRXsetTraceFile(FILE* stream);
VRX_API void VRXsetTraceRoutine(vrx_keyed_trace_routine routine);
/* Writes `length` characters of `text` as one line (a blank line for 0). */
VRX_API void VRXprintTraceMsg(const char* text, int64_t length);
/* Writes the memory layer's message for a code from 201 to 231. */
VRX_API void VRXtraceMemoryMgtError(int64_t retcode);

/* ---- Fortran-callable forms -------------------------------------------- */

/* Every argument by reference; names are two 64-bit words with four
 * characters in the first four bytes of each (first word 0: no name);
 * lengths in 8-byte words; areas as word indexes relative to `base`; the
 * return code through the last argument. */
VRX_API void VRX_INIT_MEMPOOL(void* pool, int64_t* words, int64_t* context_name,
                              int64_t* context_handle, int64_t* retcode);
VRX_API void VRX_FREE_MEMPOOL(int64_t* context_name, int64_t* context_handle, int64_t* retcode);
VRX_API void VRX_GET_MEMPOOL_LENGTH(int64_t* context_name, int64_t* context_handle,
                                    int64_t* words, int64_t* retcode);
VRX_API void VRX_INIT_NESTED_MEMPOOL(int64_t* words, int64_t* parent_context_name,
                                     int64_t* context_prefix, int64_t* context_name,
                                     int64_t* context_handle, int64_t* retcode);
VRX_API void VRX_ALLC_MEMORY_FRM_CNTXT(int64_t* area_name, int64_t* area_handle, int64_t* words,
                                       int64_t* context_name, void* base, int64_t* index,
                                       int64_t* retcode);
VRX_API void VRX_GET_MEMDATA_FRM_CNTXT(int64_t* area_name, int64_t* area_handle,
                                       int64_t* words, int64_t* context_name, void* base,
                                       int64_t* index, int64_t* retcode);
/* Only a key releases an area here: without a name or a handle of 1 or
 * more nothing is released and the return code is 407. */
VRX_API void VRX_FREE_MEMORY_FRM_CNTXT(int64_t* area_name, int64_t* area_handle, int64_t* unused,
                                       int64_t* context_name, int64_t* retcode);
VRX_API void VRX_PRNT_MEMARS_FRM_CNTXT(int64_t* context_name, int64_t* retcode);
VRX_API void VRX_TRC_MEMORY_ERROR(int64_t* retcode);

VRX_EXTERN_C_END

#endif /* VRX_KEYED_H */
