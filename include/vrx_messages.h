/* VRXSolverMemoryMgt: exported messages operations. */
#ifndef VRX_MESSAGES_H
#define VRX_MESSAGES_H

#include "vrx_export.h"

VRX_EXTERN_C_BEGIN

VRX_EXTERN_C_END

#endif /* VRX_MESSAGES_H */
