/* VRXSolverMemoryMgt: memory contexts, keyed areas, the input deck reader
 * and file access for solver programs. Include this for the whole surface. */
#ifndef VRXSOLVERMEMORYMGT_H
#define VRXSOLVERMEMORYMGT_H

#include "vrx_export.h"
#include "vrx_memory.h"
#include "vrx_fileio.h"
#include "vrx_messages.h"
#include "vrx_reader.h"
#include "vrx_platform.h"

#endif
