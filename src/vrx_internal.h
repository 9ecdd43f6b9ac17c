// Macros shared by the library's own sources (never installed).
// VRX_INTERNAL marks a routine shared across files of the library but not exported.
#pragma once

#include "vrx_export.h"

#if defined(__GNUC__) && !defined(_WIN32)
#  define VRX_INTERNAL __attribute__((visibility("hidden")))
#else
#  define VRX_INTERNAL
#endif
