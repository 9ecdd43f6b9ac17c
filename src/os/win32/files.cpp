// Windows backend of the file handle services: open, read, write, position,
// truncate, size, close, the standard handles and the last error code.
#include "os/win32/win32.h"

namespace vrx::os {

namespace {
thread_local uint32_t last_error_code = 0;

// True when `h` can name a handle; else sets error_invalid_handle.
bool valid(file_handle h) {
  if (h > 0) return true;
  last_error_code = error_invalid_handle;
  return false;
}
}  // namespace

namespace win32 {

void record_system_error() { last_error_code = static_cast<uint32_t>(GetLastError()); }

void to_forward_slashes(char* path) {
  for (; *path; ++path)
    if (*path == '\\') *path = '/';
}

}  // namespace win32

uint32_t last_error() { return last_error_code; }
void set_last_error(uint32_t code) { last_error_code = code; }

file_handle open_file(const char* name, file_access access, file_disposition disposition) {
  if (!name) {
    last_error_code = error_invalid_parameter;
    return invalid_file_handle;
  }
  if (name[0] == '\0') {
    last_error_code = error_path_not_found;
    return invalid_file_handle;
  }
  DWORD rights = GENERIC_READ | (access == file_access::read_write ? GENERIC_WRITE : 0);
  DWORD how = disposition == file_disposition::open_existing   ? OPEN_EXISTING
              : disposition == file_disposition::create_always ? CREATE_ALWAYS
                                                               : OPEN_ALWAYS;
  // Others may read and write the file meanwhile, as the solver's programs
  // share scratch and result files; the files are read front to back.
  HANDLE h = CreateFileA(name, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, how,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win32::record_system_error();
    return invalid_file_handle;
  }
  // A directory cannot be opened without backup semantics, so the handle
  // is a file, a device or a pipe; still make sure no directory slips by.
  // Reading takes disk files only (a pipe or a console waits for input, a
  // device such as NUL never ends); reading and writing also takes a
  // character device (NUL, a console) and a pipe, whose server reads it.
  auto refuse = [h](uint32_t code) {
    CloseHandle(h);
    last_error_code = code;
    return invalid_file_handle;
  };
  // The type "unknown" is told from a failure by the last error, which the
  // open may have set (183 when OPEN_ALWAYS found the file): cleared first.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
    return refuse(static_cast<uint32_t>(GetLastError()));
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
      return refuse(static_cast<uint32_t>(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refuse(error_access_denied);
  } else if (!(access == file_access::read_write &&
                 (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE))) {
    return refuse(kErrorBadFileType);
  }
  return win32::file_handle_of(h);
}

bool read_file(file_handle h, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (!valid(h)) return false;
  DWORD n = 0;
  if (!ReadFile(win32::handle_of(h), buffer, size, &n, nullptr)) {
    // A pipe whose writer has gone has simply ended.
    if (GetLastError() == ERROR_BROKEN_PIPE) return true;
    win32::record_system_error();
    return false;
  }
  *got = n;
  return true;
}

bool write_file(file_handle h, const void* data, uint32_t size) {
  if (!valid(h)) return false;
  const char* p = static_cast<const char*>(data);
  uint32_t left = size;
  while (left > 0) {
    DWORD n = 0;
    if (!WriteFile(win32::handle_of(h), p, left, &n, nullptr)) {
      // A pipe whose reader has gone answers "being closed" (232) or
      // "ended" (109); callers test for the one code.
      DWORD code = GetLastError();
      last_error_code = code == ERROR_NO_DATA ? error_broken_pipe : static_cast<uint32_t>(code);
      return false;
    }
    if (n == 0) {  // nothing taken and no error: the device is full
      last_error_code = error_disk_full;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

bool set_file_position(file_handle h, int64_t distance, file_origin origin, int64_t* position) {
  if (!valid(h)) return false;
  DWORD method = origin == file_origin::begin     ? FILE_BEGIN
                 : origin == file_origin::current ? FILE_CURRENT
                                                  : FILE_END;
  LARGE_INTEGER move, at;
  move.QuadPart = distance;
  if (!SetFilePointerEx(win32::handle_of(h), move, &at, method)) {
    win32::record_system_error();
    return false;
  }
  if (position) *position = at.QuadPart;
  return true;
}

bool truncate_file(file_handle h) {
  if (!valid(h)) return false;
  // A pipe or device has no end of its own to set: nothing to do.
  if (GetFileType(win32::handle_of(h)) != FILE_TYPE_DISK) return true;
  if (!SetEndOfFile(win32::handle_of(h))) {
    win32::record_system_error();
    return false;
  }
  return true;
}

bool file_size(file_handle h, int64_t* size) {
  *size = 0;
  if (!valid(h)) return false;
  LARGE_INTEGER n;
  if (!GetFileSizeEx(win32::handle_of(h), &n)) {
    win32::record_system_error();
    return false;
  }
  *size = n.QuadPart;
  return true;
}

bool close_file(file_handle h) {
  if (!valid(h)) return false;
  if (!CloseHandle(win32::handle_of(h))) {
    win32::record_system_error();
    return false;
  }
  return true;
}

file_handle standard_input() { return win32::kStandardInputMarker; }
file_handle standard_output() { return win32::kStandardOutputMarker; }

}  // namespace vrx::os
