// The context registry: process-wide state, initialisation and MEMOPTS,
// context names, the push (setcontext) and the lookups by handle and name.
#include "memory/memory.h"

namespace vrx::memory {

MemoryState memory_state{};

}  // namespace vrx::memory
