// Read statistics: the lines that report when an include file is entered and
// how many records each file gave. Not reported yet.
#include "reader/reader.h"

namespace vrx::reader {

void readstatistics(int64_t, InputFile&, const char*, int64_t) {}

}  // namespace vrx::reader
