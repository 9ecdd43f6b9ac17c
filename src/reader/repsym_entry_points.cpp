// The caller's entry points of symbolic replacement: variables and widths
// defined before the deck is read, the report level, width data.
#include <cstring>

#include "reader/replacement.h"
#include "vrx_reader.h"

using namespace vrx::reader;

extern "C" {

VRX_API int32_t getlin_repsym(const char* text) {
  if (!text) return kRepNothing;
  return parserepsym(text, static_cast<int64_t>(std::strlen(text)), kTableRepsym);
}

VRX_API int32_t getlin_repwidth(const char* text) {
  if (!text) return kRepNothing;
  return parserepwidth(text, static_cast<int64_t>(std::strlen(text)), nullptr, kWidthApi);
}

VRX_API int32_t getlin_repinfo(uint32_t level) {
  constexpr uint32_t kMaxReportLevel = 8;
  // Once reading has started every level is refused, a bad one included.
  if (reading_started()) return kRepRefused;
  if (level > kMaxReportLevel) return kRepNothing;
  reader.report_level = static_cast<int32_t>(level);
  return kRepDone;
}

VRX_API int32_t setrepwidthdata(const int64_t* data) {
  if (!data) return kRepNothing;
  for (int s = 0; s < 2; ++s) {
    WidthSlot& slot = replacement.widths[kWidthApi].slot[s];
    slot.justification = static_cast<int32_t>(data[3 * s]);
    slot.minimum = static_cast<int32_t>(data[3 * s + 1]);
    slot.maximum = static_cast<int32_t>(data[3 * s + 2]);
  }
  return kRepDone;
}

}  // extern "C"
