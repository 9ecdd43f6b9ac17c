// Fortran-callable forms of the replacement entry points: the text with its
// hidden length, the result stored through the last argument.
#include "reader/replacement.h"
#include "vrx_reader.h"

using namespace vrx::reader;

extern "C" {

VRX_API int64_t GETLINREPSYM(const char* text, int64_t* result, vrx_flen text_len) {
  int64_t r = text ? parserepsym(text, text_len, kTableRepsym) : kRepNothing;
  if (result) *result = r;
  return r;
}

VRX_API int64_t GETLINREPWIDTH(const char* text, int64_t* result, vrx_flen text_len) {
  int64_t r = text ? parserepwidth(text, text_len, nullptr, kWidthApi) : kRepNothing;
  if (result) *result = r;
  return r;
}

}  // extern "C"
