// POSIX backend of the name services: file attributes, directory
// enumeration with wildcards, full path names and search along a list.
#include <cerrno>
#include <climits>
#include <cstring>

#include "os/alloc.h"
#include "os/os.h"
#include "os/posix/syscalls.h"
#include "os/wildcard.h"

namespace vrx::os {

struct directory_search {
  DIR* dir;                   // null for a pattern without wildcards
  char directory[PATH_MAX];   // directory part with its final '/', or ""
  char pattern[261];          // last part of the pattern
  bool done;                  // no further match can come
};

namespace {

uint32_t attributes_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return attr_directory;
  if (S_ISREG(st.st_mode))
    return attr_archive | ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? attr_readonly : 0);
  return attr_device;
}

bool has_wildcards(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

// Joins directory part and name; false when the result does not fit.
bool join(const char* dir, const char* name, char* out, size_t size) {
  size_t a = std::strlen(dir), b = std::strlen(name);
  if (a + b + 1 > size) return false;
  std::memcpy(out, dir, a);
  std::memcpy(out + a, name, b + 1);
  return true;
}

// Fills *f from the entry `name` of the search's directory; false when the
// entry vanished or its name is longer than a found name can hold.
bool describe(const directory_search* s, const char* name, found_file* f) {
  size_t len = std::strlen(name);
  if (len >= sizeof f->name) return false;
  char path[PATH_MAX];
  if (!join(s->directory, name, path, sizeof path)) return false;
  struct stat st;
  if (posix::syscalls.stat(path, &st) != 0) return false;
  std::memcpy(f->name, name, len + 1);
  f->attributes = attributes_of(st);
  f->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  return true;
}

// What the system says of the name `path` (not null) into *st; false with
// the last error set when the name is empty, too long or not there.
bool stat_name(const char* path, struct stat* st) {
  char native[PATH_MAX];
  if (!posix::native_name(path, native, sizeof native)) return false;
  if (native[0] == '\0') {
    set_last_error(error_path_not_found);
    return false;
  }
  if (posix::syscalls.stat(native, st) != 0) {
    set_last_error(posix::error_from_errno(errno));
    return false;
  }
  return true;
}

}  // namespace

uint32_t file_attributes(const char* path) {
  struct stat st;
  if (!path || !stat_name(path, &st)) return invalid_attributes;
  return attributes_of(st);
}

directory_search* find_first_file(const char* pattern, found_file* first) {
  char native[PATH_MAX];
  if (!pattern || !posix::native_name(pattern, native, sizeof native)) return nullptr;
  const char* slash = std::strrchr(native, '/');
  const char* last = slash ? slash + 1 : native;
  if (*last == '\0' || std::strlen(last) >= sizeof(directory_search::pattern)) {
    set_last_error(error_file_not_found);
    return nullptr;
  }
  auto* s = static_cast<directory_search*>(rt_malloc(sizeof(directory_search)));
  if (!s) {
    set_last_error(error_not_enough_memory);
    return nullptr;
  }
  size_t dir_len = static_cast<size_t>(last - native);
  std::memcpy(s->directory, native, dir_len);
  s->directory[dir_len] = '\0';
  std::strcpy(s->pattern, std::strcmp(last, "*.*") == 0 ? "*" : last);
  s->dir = nullptr;
  s->done = false;
  if (!has_wildcards(s->pattern)) {
    // One name: it matches when it exists.
    s->done = true;
    if (describe(s, s->pattern, first)) return s;
    set_last_error(file_attributes(native) == invalid_attributes ? last_error()
                                                                 : error_file_not_found);
    rt_free(s);
    return nullptr;
  }
  s->dir = posix::syscalls.opendir(dir_len ? s->directory : ".");
  if (!s->dir) {
    set_last_error(errno == ENOENT ? error_path_not_found : posix::error_from_errno(errno));
    rt_free(s);
    return nullptr;
  }
  if (find_next_file(s, first)) return s;
  // Nothing matched, or the listing failed: the failure's own code then.
  uint32_t why = last_error();
  find_close(s);
  set_last_error(why == kErrorNoMoreFiles ? error_file_not_found : why);
  return nullptr;
}

bool find_next_file(directory_search* s, found_file* next) {
  if (!s || s->done || !s->dir) {
    set_last_error(kErrorNoMoreFiles);
    return false;
  }
  // readdir tells the end of the listing from a failure only by errno,
  // which it leaves alone at the end.
  for (;;) {
    errno = 0;
    struct dirent* d = posix::syscalls.readdir(s->dir);
    if (!d) break;
    if (wildcard_match(s->pattern, d->d_name) && describe(s, d->d_name, next)) return true;
  }
  int err = errno;
  s->done = true;
  set_last_error(err == 0 ? kErrorNoMoreFiles : posix::error_from_errno(err));
  return false;
}

bool find_close(directory_search* s) {
  if (!s) return true;
  bool closed = true;
  if (s->dir && posix::syscalls.closedir(s->dir) != 0) {
    set_last_error(posix::error_from_errno(errno));
    closed = false;
  }
  rt_free(s);
  return closed;
}

bool identify_file(const char* path, file_identity* id) {
  if (!path || !id) {
    set_last_error(error_invalid_parameter);
    return false;
  }
  struct stat st;
  if (!stat_name(path, &st)) return false;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

uint32_t full_path_name(const char* path, char* buffer, uint32_t size) {
  char native[PATH_MAX];
  if (!path || !posix::native_name(path, native, sizeof native)) return 0;
  if (native[0] == '\0') {
    set_last_error(error_invalid_parameter);
    return 0;
  }
  // Work area: the current directory, '/', the name.
  char work[2 * PATH_MAX + 2];
  size_t len = 0;
  if (native[0] != '/') {
    if (!posix::syscalls.getcwd(work, PATH_MAX)) {
      set_last_error(posix::error_from_errno(errno));
      return 0;
    }
    len = std::strlen(work);
    work[len++] = '/';
  }
  std::strcpy(work + len, native);

  // Rebuild part by part: empty parts and "." vanish, ".." drops the part
  // before it (never above the root).
  char out[sizeof work];
  size_t out_len = 0;
  for (char* part = work; *part;) {
    char* end = std::strchr(part, '/');
    size_t n = end ? static_cast<size_t>(end - part) : std::strlen(part);
    if (n == 0 || (n == 1 && part[0] == '.')) {
      // nothing to add
    } else if (n == 2 && part[0] == '.' && part[1] == '.') {
      while (out_len > 0 && out[out_len - 1] != '/') --out_len;
      if (out_len > 0) --out_len;
    } else {
      out[out_len++] = '/';
      std::memcpy(out + out_len, part, n);
      out_len += n;
    }
    part += n;
    if (*part == '/') ++part;
  }
  if (out_len == 0) out[out_len++] = '/';
  out[out_len] = '\0';
  if (out_len + 1 > size || !buffer) return static_cast<uint32_t>(out_len + 1);
  std::memcpy(buffer, out, out_len + 1);
  return static_cast<uint32_t>(out_len);
}

uint32_t search_path(const char* list, const char* name, char* buffer, uint32_t size) {
  if (!list || !name || !*name) {
    set_last_error(error_invalid_parameter);
    return 0;
  }
  char candidate[PATH_MAX];
  for (const char* entry = list; *entry;) {
    const char* end = std::strchr(entry, ';');
    size_t n = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
    size_t name_len = std::strlen(name);
    if (n > 0 && n + 1 + name_len < sizeof candidate) {
      std::memcpy(candidate, entry, n);
      size_t at = n;
      if (candidate[at - 1] != '/' && candidate[at - 1] != '\\') candidate[at++] = '/';
      std::memcpy(candidate + at, name, name_len + 1);
      if (file_attributes(candidate) != invalid_attributes)
        return full_path_name(candidate, buffer, size);
    }
    entry += n;
    if (*entry == ';') ++entry;
  }
  set_last_error(error_file_not_found);
  return 0;
}

}  // namespace vrx::os
