/* VRXSolverMemoryMgt: exported message routing of the input deck reader and
 * the process-wide reader error code. */
#ifndef VRX_MESSAGES_H
#define VRX_MESSAGES_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* A caller's message routine: receives one NUL-terminated line and its
 * length in characters. A Fortran subroutine with one character argument
 * has exactly this shape (the hidden length follows the address). */
typedef void (*vrx_getlin_msg_routine)(const char* text, int32_t length);

/* Routes every later reader message line to `routine`; a null routine
 * silences them. There is no way back to standard output. */
VRX_API void VRXsetGetlinMessageRoutine(vrx_getlin_msg_routine routine);

/* Delivers the first `length` characters of `text` (no terminator needed)
 * as one line: to standard output followed by a line feed and flushed, or
 * to the registered routine. A length below 1 delivers one blank (to a
 * routine: the text " " with the length 2). */
VRX_API void VRXprintGetlinMsg(const char* text, int64_t length);

/* The reader error code: -208 after a fatal reader message, else what the
 * caller set; 0 at start. Closing the reader does not reset it. */
VRX_API void VRXsetGetlinErrorCode(int32_t code);
VRX_API void VRXgetGetlinErrorCode(int32_t* code);
VRX_API void VRXresetGetlinErrorCode(void);

VRX_EXTERN_C_END

#endif /* VRX_MESSAGES_H */
