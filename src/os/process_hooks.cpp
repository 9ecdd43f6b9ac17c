// Process facilities the same on every system: the library connects to no
// Fortran runtime, and no system here keeps address ranges that the runtime
// heap could hand out.
#include "os/os.h"

namespace vrx::os {

void write_trace_unit(int64_t unit, const uint64_t* words, int64_t nwords) {
  // No Fortran runtime is connected to the library: the line is dropped.
  (void)unit;
  (void)words;
  (void)nwords;
}

int reserved_address_ranges(AddressRange* ranges, int max) {
  (void)ranges;
  (void)max;
  return 0;
}

}  // namespace vrx::os
