/* Export and calling-convention macros shared by every public header of
 * VRXSolverMemoryMgt. Plain C: any C or C++ compiler accepts it. */
#ifndef VRX_EXPORT_H
#define VRX_EXPORT_H

#include <stdint.h>
#include <stddef.h>

/* VRX_API marks a routine the shared library exports. Which names are
 * really visible is fixed by the library's export list; the attribute only
 * keeps the compiler from hiding them first. */
#if defined(_WIN32)
#  if defined(VRX_BUILDING_LIBRARY)
#    define VRX_API __declspec(dllexport)
#  else
#    define VRX_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define VRX_API __attribute__((visibility("default")))
#else
#  define VRX_API
#endif

#ifdef __cplusplus
#  define VRX_EXTERN_C_BEGIN extern "C" {
#  define VRX_EXTERN_C_END }
#else
#  define VRX_EXTERN_C_BEGIN
#  define VRX_EXTERN_C_END
#endif

/* Hidden length of a Fortran character argument: a 32-bit value passed by
 * value after all other arguments, in the order of the character arguments.
 * (gfortran passes a 64-bit length; on x86-64 the low half is the same.) */
typedef int32_t vrx_flen;

#endif /* VRX_EXPORT_H */
