// Windows backend of the name services: file attributes, directory
// enumeration with wildcards, full path names and search along a list.
#include <cstring>

#include "os/alloc.h"
#include "os/win32/win32.h"

namespace vrx::os {

struct directory_search {
  HANDLE find;
};

namespace {

// The attribute bits callers test, as the system reports them.
constexpr uint32_t kKnownAttributes = attr_readonly | attr_hidden | attr_system |
                                      attr_directory | attr_archive | attr_device | attr_normal;

bool describe(const WIN32_FIND_DATAA& data, found_file* f) {
  size_t len = std::strlen(data.cFileName);
  if (len >= sizeof f->name) return false;
  std::memcpy(f->name, data.cFileName, len + 1);
  f->attributes = data.dwFileAttributes & kKnownAttributes;
  f->size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                ? 0
                : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

// Stores `path` (length `len`) NUL-terminated into buffer when it fits, with
// '/' separators; the return value as full_path_name() gives it.
uint32_t store_name(char* path, uint32_t len, char* buffer, uint32_t size) {
  if (len + 1 > size || !buffer) return len + 1;
  win32::to_forward_slashes(path);
  std::memcpy(buffer, path, len + 1);
  return len;
}

}  // namespace

uint32_t file_attributes(const char* path) {
  if (!path) {
    set_last_error(error_invalid_parameter);
    return invalid_attributes;
  }
  if (path[0] == '\0') {
    set_last_error(error_path_not_found);
    return invalid_attributes;
  }
  DWORD bits = GetFileAttributesA(path);
  if (bits == INVALID_FILE_ATTRIBUTES) {
    win32::record_system_error();
    return invalid_attributes;
  }
  return bits & kKnownAttributes;
}

directory_search* find_first_file(const char* pattern, found_file* first) {
  if (!pattern || !*pattern) {
    set_last_error(error_file_not_found);
    return nullptr;
  }
  auto* s = static_cast<directory_search*>(rt_malloc(sizeof(directory_search)));
  if (!s) {
    set_last_error(error_not_enough_memory);
    return nullptr;
  }
  WIN32_FIND_DATAA data;
  s->find = FindFirstFileA(pattern, &data);
  if (s->find == INVALID_HANDLE_VALUE) {
    win32::record_system_error();
    rt_free(s);
    return nullptr;
  }
  // Entries whose names a found_file cannot hold are passed over.
  while (!describe(data, first)) {
    if (!FindNextFileA(s->find, &data)) {
      win32::record_system_error();
      find_close(s);
      set_last_error(error_file_not_found);
      return nullptr;
    }
  }
  return s;
}

bool find_next_file(directory_search* s, found_file* next) {
  if (!s) {
    set_last_error(kErrorNoMoreFiles);
    return false;
  }
  WIN32_FIND_DATAA data;
  do {
    // The end of the listing is ERROR_NO_MORE_FILES (18); any other code
    // is a listing cut short, reported as it is.
    if (!FindNextFileA(s->find, &data)) {
      win32::record_system_error();
      return false;
    }
  } while (!describe(data, next));
  return true;
}

bool find_close(directory_search* s) {
  if (!s) return true;
  bool closed = FindClose(s->find) != 0;
  if (!closed) win32::record_system_error();
  rt_free(s);
  return closed;
}

bool identify_file(const char* path, file_identity* id) {
  if (!path || !id) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  if (path[0] == '\0') {
    set_last_error(error_path_not_found);
    return false;
  }
  // Opened for no access at all, which needs no rights to the file; backup
  // semantics let a directory be opened, and reparse points (links) are
  // followed to what they name.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    win32::record_system_error();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(h, &info) != 0;
  if (!known) win32::record_system_error();
  if (!CloseHandle(h) && known) {
    win32::record_system_error();
    known = false;
  }
  if (!known) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

uint32_t full_path_name(const char* path, char* buffer, uint32_t size) {
  if (!path || !*path) {
    set_last_error(error_invalid_parameter);
    return 0;
  }
  char work[MAX_PATH * 4];
  DWORD len = GetFullPathNameA(path, sizeof work, work, nullptr);
  if (len == 0) {
    win32::record_system_error();
    return 0;
  }
  if (len >= sizeof work) {
    // Longer than any name the file layer keeps: report what it needs.
    return len;
  }
  return store_name(work, len, buffer, size);
}

uint32_t search_path(const char* list, const char* name, char* buffer, uint32_t size) {
  if (!list || !name || !*name) {
    set_last_error(error_invalid_parameter);
    return 0;
  }
  // An empty list searches nowhere (a null one would mean the system's
  // own search order).
  if (!*list) {
    set_last_error(error_file_not_found);
    return 0;
  }
  char work[MAX_PATH * 4];
  DWORD len = SearchPathA(list, name, nullptr, sizeof work, work, nullptr);
  if (len == 0) {
    win32::record_system_error();
    return 0;
  }
  if (len >= sizeof work) return len;
  return store_name(work, len, buffer, size);
}

}  // namespace vrx::os
