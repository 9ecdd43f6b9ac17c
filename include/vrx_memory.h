/* VRXSolverMemoryMgt: exported memory operations. */
#ifndef VRX_MEMORY_H
#define VRX_MEMORY_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

VRX_EXTERN_C_END

#endif /* VRX_MEMORY_H */
