/* VRXSolverMemoryMgt: exported environment-variable operations and the
 * conversion between local path names and UNC names of shared directories. */
#ifndef VRX_PLATFORM_H
#define VRX_PLATFORM_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

/* ---- Environment variables ---------------------------------------------- */

/* Value of the variable `name`: in buffer[0..size-1] when it fits there,
 * else in the library's static buffer of 8192 bytes (valid until the next
 * call that uses it). Null when the variable is not set, has an empty value,
 * or does not fit either buffer. buffer may be null or size 0. */
VRX_API char* get_environment_var(const char* name, char* buffer, int64_t size);

/* Sets `name` to `value` (a null value removes the variable). Returns a copy
 * of name from malloc, which the caller releases with free(), or null on
 * failure. */
VRX_API char* set_environment_var(const char* name, const char* value);

/* Sets or removes like set_environment_var without a copy: returns name on
 * success, null on failure or when name is null or empty. */
VRX_API const char* reset_environment_var(const char* name, const char* value);

/* ---- Local path and UNC name conversion ---------------------------------- */

/* Both operations deliver normalised names (lower case, '/' separators) into
 * out[0..size-1], NUL-terminated; out may be the input buffer. Statuses:
 * 0 converted; 1 no conversion applies, out holds the normalised name;
 * 2 converted but the result does not fit; 3 no conversion applies and the
 * normalised name does not fit; 4 input null or empty; negative: the
 * conversion table could not be built (-1 shares, -2 local roots, -3 memory,
 * -4 exit routine, -5 inconsistent sources, -6 unsupported system, -7 host
 * name), returned by every call of the process. */

/* Local path (or UNC name) to the UNC name under which other machines reach
 * it. */
VRX_API int32_t pathtouncname(const char* path, char* out, int32_t size);

/* UNC name of this machine's shares or mapped locations back to the local
 * path; a local path comes back full and normalised with status 1. */
VRX_API int32_t unctopathname(const char* name, char* out, int32_t size);

VRX_EXTERN_C_END

#endif /* VRX_PLATFORM_H */
