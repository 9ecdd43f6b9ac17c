/* VRXSolverMemoryMgt: exported reader operations. */
#ifndef VRX_READER_H
#define VRX_READER_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

VRX_EXTERN_C_END

#endif /* VRX_READER_H */
