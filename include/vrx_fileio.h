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
 *   1  the file cannot be opened or created, or a read or move of the
 *      binary format detection or of the move to the end (update) failed;
 *      the code is the system's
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

/* Writes out what the file's buffer holds, so that a caller learns of a
 * full disk or an I/O error before it closes the file (close itself reports
 * nothing). Returns 0 when everything written so far has reached the system
 * (a file open for reading has nothing to write: 0), else the OS error code
 * of the failure (file_errmsg turns it into text). A short write is
 * continued; on a failure the buffer keeps exactly the bytes the system did
 * not take (never writing twice those it took), so a later flush or close
 * tries them again. A failure of an earlier file_rewind, which cannot
 * report it, is reported by the next file_flush or read, once. A number that is not
 * an open file gives 6, as file_write does. */
VRX_API int64_t file_flush(int64_t number);

/* Writes pending output and closes the file; numbers not open are ignored.
 * The number is free afterwards even when output was lost: such a loss is
 * kept for file_close_status. */
VRX_API void file_close(int64_t number);

/* The outcome of the last file_close of `number`: 0 when it wrote all
 * pending output and released the file, else the OS error code of the first
 * failure (its flush, a failure of an earlier file_rewind not yet reported
 * by file_flush, or the release of the handle). The outcome stays readable
 * until the number is given to another open; a number that is open, or has
 * not been closed since it was opened, gives 0. A number outside 1234..1297
 * gives 6. */
VRX_API int64_t file_close_status(int64_t number);

/* Writes pending output and moves to the start of an open disk file. A
 * failure of either is kept for the next file_flush or read (which reports
 * it as its own failure with that code, once), or else the close status:
 * output the system did not take is dropped, and a file whose position
 * could not be moved stays where it was. */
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
VRX_API void FILFLUSH(const int64_t* number, int64_t* status);
VRX_API void FILCLS(int64_t* number);
VRX_API void FILCLSST(const int64_t* number, int64_t* status);
VRX_API void FILREW(int64_t* number);
VRX_API void FILQRY(int64_t* number, int64_t* format, int64_t* size, int64_t* status);
VRX_API void FILQRYN(const char* name, int64_t* type, int64_t* size, int64_t* status,
                     vrx_flen name_len);

/* ---- Text lines --------------------------------------------------------- */

/* Statuses of file_read / FILRD. */
enum {
  VRX_FILE_READ_LINE = 0,        /* a line was delivered */
  VRX_FILE_READ_END_OF_FILE = 1, /* count 0 */
  VRX_FILE_READ_ERROR = 2,       /* count: the system's error code */
  VRX_FILE_READ_NOT_OPEN = 3,    /* not an open text file; count -1 */
  VRX_FILE_READ_WRITING = 4,     /* the file is open for writing; count -1 */
  VRX_FILE_READ_BAD_LENGTH = 5   /* buffer length below 1; count unchanged */
};

/* Reads one line into line[0..length-1], blank-padded, no terminator.
 * *count receives the characters stored (an empty line is one blank), or
 * -1 / an error code. Returns 0 line, 1 end of file, 2 read error (code in
 * *count), 3 not an open text file, 4 file open for writing, 5 length < 1. */
VRX_API int64_t file_read(int64_t number, char* line, int64_t length, int64_t* count,
                          int64_t* status);

/* Appends `length` bytes of `text` and a line end (CR LF). Returns 0, 6 when
 * the number is not a text file open for writing, or the error code of a
 * failed write of the buffer; the line is then not taken (nothing of it is
 * buffered or, where the file position can be read, written) and earlier
 * lines stay buffered. */
VRX_API int64_t file_write(int64_t number, const char* text, int64_t length, int64_t* status);

/* Fortran forms: the buffer size is the explicit length argument. */
VRX_API void FILRD(int64_t* number, char* line, int64_t* length, int64_t* count,
                   int64_t* status);
VRX_API void FILWRT(int64_t* number, const char* text, int64_t* length, int64_t* status);

/* ---- Binary records ----------------------------------------------------- */

/* Records are framed by 4-byte length words (bytes) before and after the
 * data. Record formats (file_query's format): 1 little-endian, 8-byte file
 * words; 2 big-endian, 4-byte words; 3 little-endian, 4-byte words; 4
 * big-endian, 8-byte words. Memory always holds 8-byte words; counts are in
 * words. `types` (may be null) holds one type code per element in the low
 * 32 bits of each entry, the last one applying to all further elements:
 * 1, 7, 17, 18 integers; 21 integer mapped 2<->1, 4<->3 in 4-byte files;
 * 2 (and 8) single real; 3 characters; 4 double-length real (two words);
 * 5 complex; 6 double-length complex (four words); 15 8-byte item; 16 pair
 * of 8-byte items; any other code raw words. */

/* Statuses of file_read_bin and file_read_bin_rec. */
enum {
  VRX_FILE_BIN_OK = 0,
  VRX_FILE_BIN_END_OF_FILE = 1,    /* delivered 0; also inside a record */
  VRX_FILE_BIN_READ_ERROR = 2,     /* delivered: the system's error code */
  VRX_FILE_BIN_NOT_BINARY = 3,     /* not an open binary file; delivered -1 */
  VRX_FILE_BIN_WRITING = 4,        /* written since open or rewind; delivered -1 */
  VRX_FILE_BIN_BAD_LOOK_AHEAD = 5, /* invalid look-ahead or not enough data */
  VRX_FILE_BIN_LENGTH_MISMATCH = 6 /* trailing length word differs; delivered -111 */
};
/* Delivered count that goes with VRX_FILE_BIN_LENGTH_MISMATCH. */
#define VRX_FILE_BIN_MISMATCH_CODE (-111)
/* file_write_bin: 6 not a binary file open for writing (or the trailing
 * check of the record being finished failed); other non-zero values are the
 * error code of a failed write. */
#define VRX_FILE_BIN_NOT_WRITABLE 6

/* Reads one record (or its first `count` words; the rest is skipped) into
 * data[0..count-1]. *delivered receives the words delivered (a word the
 * record ends inside counts) or an error code. Returns a VRX_FILE_BIN_
 * status; a negative count is refused with 5. */
VRX_API int64_t file_read_bin(int64_t number, int64_t* data, int64_t count, int64_t* delivered,
                              const int64_t* types, int64_t type_count, int64_t* status);

/* As file_read_bin, but a record not read to its end stays open for the
 * next call; *remaining receives its unread bytes, or minus the bytes
 * missing from a last word the record ended inside. A negative count with
 * exactly one type code looks ahead: |count| words are delivered and the
 * position is kept. */
VRX_API int64_t file_read_bin_rec(int64_t number, int64_t* data, int64_t count,
                                  int64_t* delivered, const int64_t* types, int64_t type_count,
                                  int64_t* remaining, int64_t* status);

/* Writes data[0..count-1] as one record. After reads the file is cut at the
 * position read to. Returns 0, 6, or the OS error code of a failed cut,
 * move or write. A record is taken whole or not at all: after a failure
 * neither the buffer nor the file holds any of it, so it can be written
 * again; the records before it are kept. */
VRX_API int64_t file_write_bin(int64_t number, const int64_t* data, int64_t count,
                               const int64_t* types, int64_t type_count, int64_t* status);

/* Positions any open disk file: how 0 start, 1 the current (logical)
 * position, 2 the byte offset in position[0] (high 32 bits) and position[1]
 * (low 32 bits), 3 the end. position (may be null except for how 2)
 * receives the position before the move. Returns 0, 1 standard stream,
 * 2 invalid how, 3 not an open file, 131 an offset before the start
 * (nothing moves), the status of finishing a record, or the OS error code
 * of a failed flush or move (the entry stays as it was: output buffered,
 * a file being read at its place). */
VRX_API int64_t file_set_pos(int64_t number, int64_t how, int64_t* position, int64_t* status);

/* Fortran forms. */
VRX_API void FILRDB(int64_t* number, int64_t* data, int64_t* count, int64_t* delivered,
                    const int64_t* types, int64_t* type_count, int64_t* status);
VRX_API void FILRDBR(int64_t* number, int64_t* data, int64_t* count, int64_t* delivered,
                     const int64_t* types, int64_t* type_count, int64_t* remaining,
                     int64_t* status);
VRX_API void FILWRTB(int64_t* number, const int64_t* data, int64_t* count, const int64_t* types,
                     int64_t* type_count, int64_t* status);
VRX_API void FILSETPOS(int64_t* number, int64_t* how, int64_t* position, int64_t* status);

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
