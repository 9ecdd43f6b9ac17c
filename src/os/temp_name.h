// The small system primitives under the portable temporary-name loop
// (temp_name.cpp); each backend provides them in its system.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::os {

// True when `path` (may be null or empty: false) names a directory.
VRX_INTERNAL bool is_directory(const char* path);
// The system's directory for temporary files into buffer[size] (a final
// separator may remain); the buffer, or a fallback that always exists.
VRX_INTERNAL const char* system_temp_directory(char* buffer, size_t size);
// The number of this process.
VRX_INTERNAL uint64_t process_number();
// True when nothing of the name `path` exists (and the system says so:
// a name that cannot be checked is not free).
VRX_INTERNAL bool name_is_free(const char* path);

}  // namespace vrx::os
