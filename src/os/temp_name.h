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
// What the system says of the name `path`.
enum class NameState {
  free,       // nothing of that name exists
  taken,      // something of that name exists
  unknown     // the name cannot be checked; errno says why
};
VRX_INTERNAL NameState name_state(const char* path);

}  // namespace vrx::os
