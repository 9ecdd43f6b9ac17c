/* VRXSolverMemoryMgt: exported operations of the input deck reader, value
 * forms and Fortran-callable forms. */
#ifndef VRX_READER_H
#define VRX_READER_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* Every reading entry point delivers one line of the file `file` (a file
 * number of the file layer) per call and returns 0, or 1 at the end (no
 * line delivered). The card is blank-filled first; length[0] receives the
 * significant length (length[1] too with the options forms: the length as
 * read). The keyword receives the statement's first word, blank-padded;
 * state is the continuation state exchanged with the caller; type the
 * statement type; position (two words) the include level and record
 * number. keyword, state, type, position and result may be null.
 *
 * Option words: getlinec and GETLIN 0xF7F, getlinecx and GETLINX 0xFFF,
 * the _opts forms the caller's bits. Only an options-form call with 0x400
 * or 0x1 as the very first call (or the first after a close) names the deck
 * file; any other file is read line by line without deck structure.
 *
 * C forms: a card of more than 80 bytes gets at most card_size - 1
 * characters and a NUL at card[card_size - 1]; a card of 80 bytes or less
 * is used whole without NUL. The keyword gets at most keyword_size - 1
 * characters and a NUL at keyword[keyword_size - 1]. */
VRX_API int64_t getlinec(int64_t file, char* card, int64_t card_size, int64_t* length,
                         char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                         int64_t* result);
VRX_API int64_t getlinecx(int64_t file, char* card, int64_t card_size, int64_t* length,
                          char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                          int64_t* position, int64_t* result);
VRX_API int64_t getlinecx_opts(int64_t file, int64_t options, char* card, int64_t card_size,
                               int64_t* length, char* keyword, int64_t keyword_size,
                               int64_t* state, int64_t* type, int64_t* position,
                               int64_t* result);

/* Ends the deck `file`: include files still open are reported and closed
 * (innermost first), the read statistics of the deck file and the total go
 * to standard error, the usage report of the replacement variables is
 * saved (report level above 0) and the variables are released. The deck
 * file itself stays open. Any other file number only resets the reader.
 * The next reading call starts a new deck. */
VRX_API void getlin_close(int64_t file);

/* Name of the file being read at the current include level of the deck
 * `file`, in a static buffer overwritten by the next call; null when the
 * reader has not started, `file` is not the deck file, or no name is known. */
VRX_API const char* getlin_filename(int64_t file);

/* Fortran forms: every argument by reference; the card and keyword are
 * blank-padded over their hidden lengths (no NUL). The result is stored
 * through `result` and returned. */
VRX_API int64_t GETLIN(int64_t* file, char* card, int64_t* length, char* keyword,
                       int64_t* state, int64_t* type, int64_t* result, vrx_flen card_len,
                       vrx_flen keyword_len);
VRX_API int64_t GETLINX(int64_t* file, char* card, int64_t* length, char* keyword,
                        int64_t* state, int64_t* type, int64_t* position, int64_t* result,
                        vrx_flen card_len, vrx_flen keyword_len);
VRX_API int64_t GETLINOPTS(int64_t* file, int64_t* options, char* card, int64_t* length,
                           char* keyword, int64_t* state, int64_t* type, int64_t* position,
                           int64_t* result, vrx_flen card_len, vrx_flen keyword_len);

/* Fortran form of getlin_close. */
VRX_API void GTLCLOS(int64_t* file);

/* Blank-fills `name` over its hidden length, stores the full length of the
 * current file name (0 when there is none) and copies what fits. */
VRX_API void GTLFNAM(int64_t* file, char* name, int64_t* name_length, vrx_flen name_len);

VRX_EXTERN_C_END

#endif /* VRX_READER_H */
