// The reader's C entry points (NUL placement in card and keyword) and the
// current file name; all reading goes through getlin_read.
#include <cstring>

#include "reader/reader.h"
#include "vrx_fileio.h"
#include "vrx_reader.h"

namespace vrx::reader {

namespace {

// C conventions around getlin_read: a card above 80 bytes keeps its last
// byte for a NUL, the keyword always does.
int64_t read_c_form(int64_t file, int64_t options, char* card, int64_t card_size,
                    int64_t* length, char* keyword, int64_t keyword_size, int64_t* state,
                    int64_t* type, int64_t* position, int64_t* result) {
  if (!card) card_size = 0;
  int64_t card_length = card_size > 80 ? card_size - 1 : card_size;
  int64_t keyword_length = keyword ? keyword_size - 1 : 0;
  int64_t r = getlin_read(file, options, card, card_length, length, keyword, keyword_length,
                          state, type, position);
  if (card_size > 80) card[card_size - 1] = '\0';
  if (keyword && keyword_size >= 1) keyword[keyword_size - 1] = '\0';
  if (result) *result = r;
  return r;
}

}  // namespace

}  // namespace vrx::reader

using namespace vrx::reader;

extern "C" {

VRX_API int64_t getlinec(int64_t file, char* card, int64_t card_size, int64_t* length,
                         char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                         int64_t* result) {
  return read_c_form(file, kOptionsGetlin, card, card_size, length, keyword, keyword_size,
                     state, type, nullptr, result);
}

VRX_API int64_t getlinecx(int64_t file, char* card, int64_t card_size, int64_t* length,
                          char* keyword, int64_t keyword_size, int64_t* state, int64_t* type,
                          int64_t* position, int64_t* result) {
  return read_c_form(file, kOptionsGetlinx, card, card_size, length, keyword, keyword_size,
                     state, type, position, result);
}

VRX_API int64_t getlinecx_opts(int64_t file, int64_t options, char* card, int64_t card_size,
                               int64_t* length, char* keyword, int64_t keyword_size,
                               int64_t* state, int64_t* type, int64_t* position,
                               int64_t* result) {
  return read_c_form(file, options | kOptOptionsForm, card, card_size, length, keyword,
                     keyword_size, state, type, position, result);
}

VRX_API void getlin_close(int64_t file) { close_reader(file); }

VRX_API const char* getlin_filename(int64_t file) {
  if (reader.initialised < 0 || file != reader.deck.file_number || reader.include_level < 0 ||
      reader.include_level > kMaxIncludeLevel)
    return nullptr;
  const InputFile* record = reader.include_stack[reader.include_level];
  if (!record) return nullptr;
  // file_name stores at most 261 characters; the buffer keeps one for the NUL.
  constexpr int32_t kRoom = kFileNameBufferSize - 1;
  int64_t name_length = 0, status = 0;
  file_name(record->file_number, reader.file_name, kRoom, &name_length, &status);
  if (status != 0 || name_length < 1) return nullptr;
  reader.file_name[name_length < kRoom ? name_length : kRoom] = '\0';
  return reader.file_name;
}

}  // extern "C"
