// Name matching with the wildcards '*' and '?', shared by every backend that
// enumerates directories itself. Portable: it only compares characters.
#pragma once

#include "vrx_internal.h"

namespace vrx::os {

// True when `name` matches `pattern`: '*' matches any run of characters
// (also none), '?' exactly one, every other character itself (case counts).
VRX_INTERNAL bool wildcard_match(const char* pattern, const char* name);

}  // namespace vrx::os
