/* VRXSolverMemoryMgt: exported memory operations (contexts, areas, pools,
 * the context stack, word indexes, queries and diagnostics). Plain C. */
#ifndef VRX_MEMORY_H
#define VRX_MEMORY_H

#include <stdio.h>

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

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

VRX_EXTERN_C_END

#endif /* VRX_MEMORY_H */
