// Fortran-callable forms of the reader: arguments by reference, card and
// keyword blank-padded over their hidden lengths; they add no behaviour.
#include <cstring>

#include "reader/reader.h"
#include "vrx_reader.h"

using namespace vrx::reader;

extern "C" {

VRX_API int64_t GETLIN(int64_t* file, char* card, int64_t* length, char* keyword,
                       int64_t* state, int64_t* type, int64_t* result, vrx_flen card_len,
                       vrx_flen keyword_len) {
  // A null file pointer reads file 0, and the hidden lengths go to getlin_read as they stand, so
  // unlike the C forms no byte is kept back for a NUL.
  int64_t r = getlin_read(file ? *file : 0, kOptionsGetlin, card, card_len, length, keyword,
                          keyword_len, state, type, nullptr);
  if (result) *result = r;
  return r;
}

VRX_API int64_t GETLINX(int64_t* file, char* card, int64_t* length, char* keyword,
                        int64_t* state, int64_t* type, int64_t* position, int64_t* result,
                        vrx_flen card_len, vrx_flen keyword_len) {
  int64_t r = getlin_read(file ? *file : 0, kOptionsGetlinx, card, card_len, length, keyword,
                          keyword_len, state, type, position);
  if (result) *result = r;
  return r;
}

VRX_API int64_t GETLINOPTS(int64_t* file, int64_t* options, char* card, int64_t* length,
                           char* keyword, int64_t* state, int64_t* type, int64_t* position,
                           int64_t* result, vrx_flen card_len, vrx_flen keyword_len) {
  // A null options pointer counts as no options; kOptOptionsForm is always added, as in
  // getlinecx_opts.
  int64_t r = getlin_read(file ? *file : 0, (options ? *options : 0) | kOptOptionsForm, card,
                          card_len, length, keyword, keyword_len, state, type, position);
  if (result) *result = r;
  return r;
}

// A null pointer closes file 0.
VRX_API void GTLCLOS(int64_t* file) { close_reader(file ? *file : 0); }

VRX_API void GTLFNAM(int64_t* file, char* name, int64_t* name_length, vrx_flen name_len) {
  // The blank fill comes first, so when no name can be had the buffer stays all blanks and the
  // length is 0.
  if (name && name_len > 0) std::memset(name, ' ', static_cast<size_t>(name_len));
  const char* current = getlin_filename(file ? *file : 0);
  int64_t full = current ? static_cast<int64_t>(std::strlen(current)) : 0;
  // The length reported is that of the whole name, while the copy is cut to the buffer: a
  // 12-character name into an 8-character buffer gives 8 characters copied and a length of 12.
  if (name_length) *name_length = full;
  if (name && name_len > 0 && full > 0)
    std::memcpy(name, current, static_cast<size_t>(full < name_len ? full : name_len));
}

}  // extern "C"
