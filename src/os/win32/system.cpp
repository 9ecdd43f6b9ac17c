// Windows backend: time, page size, heap block extent, console width,
// temporary names, exit routines, the memory layer's hooks and environment
// variables.
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os/alloc.h"
#include "os/temp_name.h"
#include "os/win32/win32.h"

namespace vrx::os {

int64_t time_now() { return static_cast<int64_t>(_time64(nullptr)); }

size_t page_size() {
  static size_t cached = 0;
  if (cached == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    cached = info.dwPageSize > 0 ? info.dwPageSize : 4096;
  }
  return cached;
}

size_t heap_block_extent(const void* block) {
  return block ? _msize(const_cast<void*>(block)) : 0;
}

int console_width() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return -1;
  int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? width : -1;
}

bool is_directory(const char* path) {
  if (!path || !*path) return false;
  DWORD bits = GetFileAttributesA(path);
  return bits != INVALID_FILE_ATTRIBUTES && (bits & FILE_ATTRIBUTE_DIRECTORY);
}

const char* system_temp_directory(char* buffer, size_t size) {
  DWORD n = GetTempPathA(static_cast<DWORD>(size), buffer);
  return n > 0 && n < size ? buffer : ".";
}

uint64_t process_number() { return GetCurrentProcessId(); }

NameState name_state(const char* path) {
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return NameState::taken;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
      return NameState::free;
    case ERROR_ACCESS_DENIED:
      errno = EACCES;
      return NameState::unknown;
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      return NameState::unknown;
    default:
      errno = EIO;
      return NameState::unknown;
  }
}

long env_get(const char* name, char* buf, size_t size) {
  if (!name || !*name) return -1;
  // Straight into the caller's buffer when the value fits (a variable set
  // to "" reads as 0 with no error); a longer value is read whole into a
  // block of its own, so that its full length is reported and its start
  // handed back cut to the buffer.
  char probe[1];
  char* into = buf && size > 0 ? buf : probe;
  DWORD room = buf && size > 0 ? static_cast<DWORD>(size < 0x7FFFFFFF ? size : 0x7FFFFFFF) : 1;
  SetLastError(ERROR_SUCCESS);
  DWORD got = GetEnvironmentVariableA(name, into, room);
  if (got == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return -1;
    if (buf && size > 0) buf[0] = '\0';
    return 0;
  }
  if (got < room) return static_cast<long>(got);
  char* value = static_cast<char*>(rt_malloc(got));
  if (!value) return -1;
  DWORD len = GetEnvironmentVariableA(name, value, got);
  if (len == 0 || len >= got) {
    // Changed in between by another thread: report it as not set.
    rt_free(value);
    return -1;
  }
  if (buf && size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buf, value, n);
    buf[n] = '\0';
  }
  rt_free(value);
  return static_cast<long>(len);
}

uint32_t env_set(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return error_invalid_parameter;
  if (!value) {
    SetLastError(ERROR_SUCCESS);
    char probe[1];
    if (GetEnvironmentVariableA(name, probe, sizeof probe) == 0 &&
        GetLastError() == ERROR_ENVVAR_NOT_FOUND)
      return kErrorEnvvarNotFound;
  }
  // The C runtime keeps a copy of the environment of its own for getenv;
  // keep it in step so that callers reading either see the same value. The
  // runtime's copy first: it cannot hold an empty value, and removing its
  // entry removes the system's too, which the call below then sets.
  _putenv_s(name, value ? value : "");
  if (!SetEnvironmentVariableA(name, value)) return static_cast<uint32_t>(GetLastError());
  return error_success;
}

bool at_process_exit(void (*routine)()) { return std::atexit(routine) == 0; }

}  // namespace vrx::os
