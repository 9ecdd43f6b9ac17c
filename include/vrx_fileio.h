/* VRXSolverMemoryMgt: exported fileio operations. */
#ifndef VRX_FILEIO_H
#define VRX_FILEIO_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

VRX_EXTERN_C_END

#endif /* VRX_FILEIO_H */
