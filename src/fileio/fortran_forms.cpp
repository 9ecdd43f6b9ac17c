// Upper-case Fortran-callable forms of the file operations: thin wrappers
// that convert arguments (by reference, blank-padded strings) and call the value form.
#include <cerrno>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "vrx_fileio.h"

using namespace vrx::fileio;

namespace {

// Room for a blank-padded Fortran name: longer than any expanded name, so
// that a too-long name stays too long after the copy.
constexpr int fortran_name_room = 1044;

// Modes 100 and 101 are not open to the Fortran forms: they read text.
int64_t fortran_mode(int64_t mode) { return mode == 100 || mode == 101 ? 0 : mode; }

// A refused content (code 13) is reported to Fortran callers as code 22,
// the runtime's "invalid argument", in errno as well.
void fortran_code(int64_t* code, int64_t* status) {
  // Only this pairing is rewritten; any other code or status reaches the caller unchanged.
  if (*status == open_bad_content && *code == code_invalid_data) {
    *code = code_bad_command;
    errno = static_cast<int>(code_bad_command);
  }
}

}  // namespace

extern "C" {

VRX_API void FILOPN(int64_t* mode, const char* name, int64_t* code, int64_t* status,
                    vrx_flen name_len) {
  char c_name[fortran_name_room];
  // Trailing blanks are dropped and the rest is cut to 1043 characters plus a terminator, so a
  // name of 10 characters padded to 80 reaches the value form as 10.
  fortran_to_c(name, name_len, c_name, sizeof c_name);
  // Mode 100 or 101 opens as mode 0; every other mode passes through as given.
  file_open(fortran_mode(*mode), c_name, code, status);
  fortran_code(code, status);
}

VRX_API void FILOPNB(int64_t* modes, const char* name, int64_t* code, int64_t* status,
                     vrx_flen name_len) {
  char c_name[fortran_name_room];
  fortran_to_c(name, name_len, c_name, sizeof c_name);
  // The first word of the array is the open mode, filtered as in FILOPN; the words after it go on
  // to the binary open as they stand.
  file_open_bin(fortran_mode(modes[0]), modes + 1, c_name, code, status);
  fortran_code(code, status);
}

VRX_API void FILFLUSH(const int64_t* number, int64_t* status) { *status = file_flush(*number); }

// The close discards any status; FILCLSST is the form that returns one.
VRX_API void FILCLS(int64_t* number) { file_close(*number); }

VRX_API void FILCLSST(const int64_t* number, int64_t* status) {
  *status = file_close_status(*number);
}

VRX_API void FILREW(int64_t* number) { file_rewind(*number); }

VRX_API void FILQRY(int64_t* number, int64_t* format, int64_t* size, int64_t* status) {
  file_query(*number, format, size, status);
}

VRX_API void FILQRYN(const char* name, int64_t* type, int64_t* size, int64_t* status,
                     vrx_flen name_len) {
  char c_name[fortran_name_room];
  fortran_to_c(name, name_len, c_name, sizeof c_name);
  file_query_name(c_name, type, size, status);
}

VRX_API void FILRD(int64_t* number, char* line, int64_t* length, int64_t* count,
                   int64_t* status) {
  file_read(*number, line, *length, count, status);
}

VRX_API void FILWRT(int64_t* number, const char* text, int64_t* length, int64_t* status) {
  file_write(*number, text, *length, status);
}

VRX_API void FILRDB(int64_t* number, int64_t* data, int64_t* count, int64_t* delivered,
                    const int64_t* types, int64_t* type_count, int64_t* status) {
  file_read_bin(*number, data, *count, delivered, types, *type_count, status);
}

VRX_API void FILRDBR(int64_t* number, int64_t* data, int64_t* count, int64_t* delivered,
                     const int64_t* types, int64_t* type_count, int64_t* remaining,
                     int64_t* status) {
  file_read_bin_rec(*number, data, *count, delivered, types, *type_count, remaining, status);
}

VRX_API void FILWRTB(int64_t* number, const int64_t* data, int64_t* count, const int64_t* types,
                     int64_t* type_count, int64_t* status) {
  file_write_bin(*number, data, *count, types, *type_count, status);
}

VRX_API void FILSETPOS(int64_t* number, int64_t* how, int64_t* position, int64_t* status) {
  // Position points at two words, the high and low 32 bits of an offset; the value form reads them
  // as the requested offset, clears them and writes the logical position back into them.
  file_set_pos(*number, *how, position, status);
}

VRX_API void FILNAME(int64_t* number, char* name, int64_t* name_length, int64_t* status,
                     vrx_flen name_len) {
  // No C copy is needed: the value form blank-pads the caller's buffer of name_len characters
  // itself.
  file_name(*number, name, name_len, name_length, status);
}

VRX_API void FILFIND(const char* name, const char* path, char* found, int64_t* result,
                     vrx_flen name_len, vrx_flen path_len, vrx_flen found_len) {
  char c_name[fortran_name_room];
  char c_path[fortran_name_room];
  fortran_to_c(name, name_len, c_name, sizeof c_name);
  fortran_to_c(path, path_len, c_path, sizeof c_path);
  // On a hit the path is blank-padded into found; on no hit or a failed search found keeps its old
  // contents and result alone tells the outcome.
  file_find(c_name, c_path, found, found_len, result);
}

VRX_API void FILERR(int64_t* number, int64_t* code, char* text, int64_t* length,
                    int64_t* text_length, int64_t* status) {
  // A null message means the file number is not open; the status says so, and the text becomes all
  // blanks with length 0.
  const char* message = file_errmsg(*number, *code, status);
  int64_t n = 0;
  while (message && message[n]) ++n;
  // The text is cut to the caller's length, but text_length keeps the full count: a 40-character
  // message into 20 characters stores 20 and reports 40.
  c_to_fortran(message ? message : "", n, text, *length);
  *text_length = n;
}

}  // extern "C"
