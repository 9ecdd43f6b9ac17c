// Pieces the Windows backend's files share: the system headers with the
// few macros they would otherwise leak, handle conversion, and recording
// of the thread's last error.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "os/os.h"

namespace vrx::os::win32 {

// The standard handles are held as markers resolved at each use, so that
// a program that points its standard streams elsewhere after the library
// took them is followed, as a POSIX descriptor number is. Odd values: the
// system's own handle values are multiples of four.
inline constexpr file_handle kStandardInputMarker = 0x7FFF0001;
inline constexpr file_handle kStandardOutputMarker = 0x7FFF0005;

// A file_handle holds the system handle's value; INVALID_HANDLE_VALUE is -1
// and so already the layer's invalid_file_handle.
inline HANDLE handle_of(file_handle h) {
  if (h == kStandardInputMarker) return GetStdHandle(STD_INPUT_HANDLE);
  if (h == kStandardOutputMarker) return GetStdHandle(STD_OUTPUT_HANDLE);
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h));
}
inline file_handle file_handle_of(HANDLE h) {
  return static_cast<file_handle>(reinterpret_cast<intptr_t>(h));
}

// Records GetLastError() of the call that just failed as the layer's last
// error, unchanged: callers compare the system's own codes.
VRX_INTERNAL void record_system_error();

// Turns every '\\' of `path` into '/' in place: the system's calls accept
// both, but the names this layer hands back use '/' on every backend.
VRX_INTERNAL void to_forward_slashes(char* path);

}  // namespace vrx::os::win32
