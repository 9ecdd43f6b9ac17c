/* VRXSolverMemoryMgt: exported file-access operations (file table, text
 * lines, file names, file search and OS error texts), value and Fortran forms. */
#ifndef VRX_FILEIO_H
#define VRX_FILEIO_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* File numbers are 1234 to 1297 (64 table entries). Statuses are small
 * non-negative numbers; "code" results are file numbers on success and
 * Windows-numbered system error codes otherwise (2 missing file, 13 invalid
 * data, 14 out of memory, 64 table full, 109 end of pipe). Every optional
 * status pointer may be null; the status is also the function result. */

/* ---- File table, open and close ---------------------------------------- */

/* Open statuses (file_open, file_open_bin, FILOPN, FILOPNB) with the code
 * that comes with each:
 *   0  opened; the code is the file number
 *   1  the file cannot be opened or created; the code is the system's
 *   2  code 2: opened for reading and no such file; code 14: out of memory
 *   3  code 13: empty name
 *   4  code 13: a binary file that is empty or whose first record length is
 *      not valid, or a text file failing the text check. The Fortran forms
 *      report code 22 instead (and set errno to 22).
 *   5  code 64: all 64 table entries are in use
 * FILOPN and FILOPNB accept only the modes 0-2, 10-12, ..., 50-52; any other
 * mode is taken as 0. */
#define VRX_FILE_OPENED               0
#define VRX_FILE_OPEN_FAILED          1
#define VRX_FILE_MISSING_OR_NO_MEMORY 2
#define VRX_FILE_EMPTY_NAME           3
#define VRX_FILE_BAD_CONTENT          4
#define VRX_FILE_TABLE_FULL           5
#define VRX_FILE_FIRST_NUMBER         1234
#define VRX_FILE_LAST_NUMBER          1297


/* Opens `name` (NUL-terminated, null counts as empty) in `mode` (units digit:
 * 0 read, 1 write, 2 update at the end; tens digit: 0 text, 1..5 binary
 * record formats; 100 raw read, 101 raw write; any other mode is 0).
 * *code receives the file number (status 0) or an error code. */
VRX_API int64_t file_open(int64_t mode, const char* name, int64_t* code, int64_t* status);

/* As file_open; `lengths` (may be null) holds up to four expected
 * first-record lengths in words, used to detect the word width. */
VRX_API int64_t file_open_bin(int64_t mode, const int64_t* lengths, const char* name,
                              int64_t* code, int64_t* status);

/* Writes pending output and closes the file; numbers not open are ignored. */
VRX_API void file_close(int64_t number);

/* Writes pending output and moves to the start of an open disk file. */
VRX_API void file_rewind(int64_t number);

/* *format receives the record format (-1 when not open); size (two values,
 * may be null) the size as high and low 32 bits, unwritten bytes included.
 * Returns 0, or 3 when the number is not an open file. */
VRX_API int64_t file_query(int64_t number, int64_t* format, int64_t* size, int64_t* status);

/* Looks `name` up on disk without opening it. *type: -1 attributes not
 * available, 0 ordinary file, 1 directory, 2 other; size as for file_query
 * (ordinary files only). Returns 0 found, 1 empty name, 3 no such name. */
VRX_API int64_t file_query_name(const char* name, int64_t* type, int64_t* size, int64_t* status);

/* Fortran forms: every argument by reference, hidden lengths last. */
VRX_API void FILOPN(int64_t* mode, const char* name, int64_t* code, int64_t* status,
                    vrx_flen name_len);
VRX_API void FILOPNB(int64_t* modes, const char* name, int64_t* code, int64_t* status,
                     vrx_flen name_len);
VRX_API void FILCLS(int64_t* number);
VRX_API void FILREW(int64_t* number);
VRX_API void FILQRY(int64_t* number, int64_t* format, int64_t* size, int64_t* status);
VRX_API void FILQRYN(const char* name, int64_t* type, int64_t* size, int64_t* status,
                     vrx_flen name_len);

/* ---- Text lines --------------------------------------------------------- */

/* Reads one line into line[0..length-1], blank-padded, no terminator.
 * *count receives the characters stored (an empty line is one blank), or
 * -1 / an error code. Returns 0 line, 1 end of file, 2 read error (code in
 * *count), 3 not an open text file, 4 file open for writing, 5 length < 1. */
VRX_API int64_t file_read(int64_t number, char* line, int64_t length, int64_t* count,
                          int64_t* status);

/* Appends `length` bytes of `text` and a line end (CR LF). Returns 0, 6 when
 * the number is not a text file open for writing, or the error code of a
 * failed write of the buffer. */
VRX_API int64_t file_write(int64_t number, const char* text, int64_t length, int64_t* status);

/* Fortran forms: the buffer size is the explicit length argument. */
VRX_API void FILRD(int64_t* number, char* line, int64_t* length, int64_t* count,
                   int64_t* status);
VRX_API void FILWRT(int64_t* number, const char* text, int64_t* length, int64_t* status);

/* ---- File names, search and OS error texts ----------------------------- */

/* Stores the name an open file was opened under into name[0..length-1],
 * blank-padded; *name_length receives its full length. Returns 0, 1 not
 * open, 2 number out of range, 3 no name stored. */
VRX_API int64_t file_name(int64_t number, char* name, int32_t length, int64_t* name_length,
                          int64_t* status);

/* Searches `name` along the ';'-separated directory list `path` (an entry
 * ending in a separator and an asterisk includes every directory below it). The found path
 * goes blank-padded into found[0..length-1] (found may be the name buffer).
 * Returns the full length of the found path, 0 when nothing was found, -1
 * when an asterisk is misplaced; *result (may be null) receives the same. */
VRX_API int64_t file_find(const char* name, const char* path, char* found, int32_t length,
                          int64_t* result);

/* Text of a system error code in a static buffer overwritten by the next
 * call. Null with status 2 when `number` is neither 0 nor an open file. */
VRX_API const char* file_errmsg(int64_t number, int64_t code, int64_t* status);

/* Fortran forms. FILERR copies the text into text[0..*length-1]. */
VRX_API void FILNAME(int64_t* number, char* name, int64_t* name_length, int64_t* status,
                     vrx_flen name_len);
VRX_API void FILFIND(const char* name, const char* path, char* found, int64_t* result,
                     vrx_flen name_len, vrx_flen path_len, vrx_flen found_len);
VRX_API void FILERR(int64_t* number, int64_t* code, char* text, int64_t* length,
                    int64_t* text_length, int64_t* status);

VRX_EXTERN_C_END

#endif /* VRX_FILEIO_H */
