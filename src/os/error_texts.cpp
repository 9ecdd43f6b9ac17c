// Texts of the system error codes (Windows numbering) that the OS layer and
// the file layer produce; the same on every backend.
#include <cstring>

#include "os/os.h"

namespace vrx::os {

namespace {
// Pairs a system error code with its text, which has no final line break.
struct error_row {
  int64_t code;
  const char* text;
};
// Sorted by code. Every code the layer maps an errno value to, and every
// code the file layer reports of its own, has a row.
constexpr error_row error_rows[] = {
    {0, "The operation completed successfully."},
    {1, "The function is not supported."},
    {2, "The system cannot find the file."},
    {3, "The system cannot find the path."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory to complete the command."},
    {13, "The data is not valid."},
    {14, "There is not enough storage to finish this operation."},
    {15, "The drive cannot be found."},
    {17, "The file cannot be moved to another disk drive."},
    {18, "There are no more files."},
    {19, "The medium is write protected."},
    {21, "The device is not ready."},
    {22, "The device does not recognize the command."},
    {31, "A device attached to the system is not working."},
    {32, "The file is in use by another process."},
    {33, "A part of the file is locked by another process."},
    {38, "The end of the file has been reached."},
    {39, "The disk is full."},
    {50, "The request is not supported."},
    {53, "The network path cannot be found."},
    {64, "The network name is no longer available."},
    {67, "The network name cannot be found."},
    {80, "The file already exists."},
    {87, "A parameter is not valid."},
    {109, "The pipe has been ended."},
    {110, "The system cannot open the device or file."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The file name, directory name or volume label syntax is not correct."},
    {131, "The file pointer cannot be moved before the start of the file."},
    {132, "The file pointer cannot be set on this device or file."},
    {145, "The directory is not empty."},
    {161, "The path name is not valid."},
    {170, "The resource is in use."},
    {183, "The file cannot be created because it already exists."},
    {203, "The environment variable cannot be found."},
    {206, "The file name or extension is too long."},
    {222, "The file is not a regular file: it is a pipe, socket or device."},
    {223, "The file is too large."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {267, "The directory name is not valid."},
    {1117, "An input or output device error stopped the request."},
    {1921, "The file name cannot be resolved by the system."},
};
}  // namespace

// Scans the rows in order and stops at the first whose code matches; the sort order is not used
// for the search.
uint32_t error_text(int64_t code, char* buffer, uint32_t size) {
  for (const error_row& row : error_rows) {
    if (row.code != code) continue;
    uint32_t len = static_cast<uint32_t>(std::strlen(row.text));
    // A null buffer or a size of 0 only measures: the length is returned and nothing is stored.
    if (buffer && size > 0) {
      // Cuts to size - 1 so the terminator fits. Example: a 30-character text with size 10 stores
      // 9 characters and a NUL, yet returns 30. A caller can compare the result with size to see
      // that the text was cut.
      uint32_t n = len < size - 1 ? len : size - 1;
      std::memcpy(buffer, row.text, n);
      buffer[n] = '\0';
    }
    // Returns the full length of the text, not the number of characters stored.
    return len;
  }
  // An unknown code stores nothing, not even a terminator. Every text in the table is non-empty,
  // so 0 here can only mean the code has no row, including for code 0, which has one.
  return 0;
}

}  // namespace vrx::os
