// Names of open files, the file search along a directory list (with the
// recursive directory walk) and the texts of system error codes.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "fileio/file_table.h"
#include "fileio/fileio_codes.h"
#include "vrx_fileio.h"

namespace vrx::fileio {

namespace {

constexpr int path_buffer = max_name + 1;  // a found path or a searched path with its NUL
constexpr int max_path_list = 1043;        // characters of a path list that are used

// The layer's one error-text buffer: 256 characters and a terminator.
char error_text_buffer[257];

int64_t report(int64_t* status, int64_t value) {
  if (status) *status = value;
  return value;
}

// The directory walk of a recursive search. Each directory is entered once,
// known by its identity rather than its name, so that links back to a
// directory above (which would repeat the tree below it without end, each
// turn a longer name) or several links to one directory cost one visit.
// At most kMaxWalkDirectories are entered per search: that bounds the time
// a search may take (a listing and an attribute query per entry) and lets
// the identities live in a fixed table, so the walk allocates nothing that
// could fail halfway. Depth needs no limit of its own: every path walked
// fits in path_buffer, so it is at most about 130 directories deep.
constexpr int kMaxWalkDirectories = 4096;
struct Walk {
  os::file_identity entered[kMaxWalkDirectories];
  int count;
  bool stopped;  // the limit was reached: nothing more is entered
};
Walk walk;  // one search at a time, as every file service

// True when `dir` is entered now; false when it was entered before, its
// identity cannot be learnt (it is then not walked), or the limit is
// reached (the walk stops).
bool enter_directory(Walk& w, const char* dir) {
  if (w.stopped) return false;
  os::file_identity id;
  if (!os::identify_file(dir, &id)) return false;
  for (int i = 0; i < w.count; ++i)
    if (w.entered[i].volume == id.volume && w.entered[i].index == id.index) return false;
  if (w.count == kMaxWalkDirectories) {
    w.stopped = true;
    return false;
  }
  w.entered[w.count++] = id;
  return true;
}

// Searches `file` in `dir` and, when `w` is given, in every directory below
// it (the directory itself first, then each subdirectory depth first in the
// order the system lists them, each directory once). The full path of the
// first hit goes to found[path_buffer]; returns its length or 0. A
// directory path that cannot hold the name within path_buffer is not
// searched (nor anything below it).
int64_t search_dir(const char* dir, const char* file, Walk* w, char* found) {
  char path[path_buffer];
  size_t dir_len = std::strlen(dir), file_len = std::strlen(file);
  bool slash = dir_len > 0 && (dir[dir_len - 1] == '\\' || dir[dir_len - 1] == '/');
  size_t total = dir_len + (slash ? 0 : 1) + file_len;
  if (total >= sizeof path) return 0;
  if (w && !enter_directory(*w, dir)) return 0;
  std::memcpy(path, dir, dir_len);
  if (!slash) path[dir_len] = '\\';
  std::memcpy(path + dir_len + (slash ? 0 : 1), file, file_len + 1);
  if (os::file_attributes(path) != os::invalid_attributes) {
    uint32_t n = os::full_path_name(path, found, path_buffer);
    return n < static_cast<uint32_t>(path_buffer) ? n : 0;  // a path too long to hold: no hit
  }
  if (!w) return 0;

  // Enumerate dir\* and descend into each subdirectory.
  char pattern[path_buffer];
  size_t base = dir_len + (slash ? 0 : 1);
  if (base + 1 >= sizeof pattern) return 0;
  std::memcpy(pattern, path, base);
  pattern[base] = '*';
  pattern[base + 1] = '\0';
  os::found_file entry;
  os::directory_search* search = os::find_first_file(pattern, &entry);
  if (!search) return 0;
  int64_t result = 0;
  do {
    if (!(entry.attributes & os::attr_directory)) continue;
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    size_t sub_len = std::strlen(entry.name);
    if (base + sub_len >= sizeof pattern) continue;
    char sub[path_buffer];
    std::memcpy(sub, path, base);
    std::memcpy(sub + base, entry.name, sub_len + 1);
    result = search_dir(sub, file, w, found);
  } while (result == 0 && !w->stopped && os::find_next_file(search, &entry));
  // A listing that was only read from has nothing to lose at its release.
  (void)os::find_close(search);
  return result;
}

// The search proper: the candidate's length (found holds it), 0 or -1.
int64_t file_search(const char* name, const char* path_list, char* found) {
  char expanded[max_name + 1];
  bool cut = false;
  int name_len = file_expand_name(name, expanded, &cut);
  if (name_len == 0 || cut) return find_nothing;  // a cut name is some other file's

  // The used part of the path list: without outer blanks, at most
  // max_path_list characters.
  const char* list = path_list ? path_list : "";
  while (*list == ' ') ++list;
  size_t list_len = std::strlen(list);
  while (list_len > 0 && list[list_len - 1] == ' ') --list_len;
  if (list_len > static_cast<size_t>(max_path_list)) list_len = max_path_list;
  char used[max_path_list + 1];
  std::memcpy(used, list, list_len);
  used[list_len] = '\0';

  int64_t length = 0;
  bool has_directory = (name_len > 2 && expanded[1] == ':') || std::strpbrk(expanded, "/\\");
  if (has_directory) {
    std::memcpy(found, expanded, static_cast<size_t>(name_len) + 1);
    length = name_len;
  } else if (!std::strchr(used, '*')) {
    if (list_len == 0) return find_nothing;
    uint32_t n = os::search_path(used, expanded, found, path_buffer);
    length = n < static_cast<uint32_t>(path_buffer) ? n : 0;
  } else {
    for (const char* entry = used; *entry && length == 0;) {
      const char* end = std::strchr(entry, ';');
      size_t n = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
      const char* next = entry + n + (end ? 1 : 0);
      char dir[path_buffer];
      if (n >= sizeof dir) {  // longer than any directory path can be: skipped
        entry = next;
        continue;
      }
      for (size_t i = 0; i < n; ++i) dir[i] = entry[i] == '/' ? '\\' : entry[i];
      while (n > 0 && std::isspace(static_cast<unsigned char>(dir[n - 1]))) --n;
      dir[n] = '\0';
      entry = next;
      if (n == 0) continue;
      bool recursive = false;
      if (char* star = std::strchr(dir, '*')) {
        size_t at = static_cast<size_t>(star - dir);
        if (at + 1 != n || at == 0 || dir[at - 1] != '\\') return find_bad_asterisk;
        dir[--n] = '\0';
        recursive = true;
      }
      if (n > 3 && dir[n - 1] == '\\' &&
          (dir[1] == ':' || (dir[0] == '\\' && dir[1] == '\\')))
        dir[--n] = '\0';
      uint32_t attributes = os::file_attributes(dir);
      if (attributes != os::invalid_attributes && (attributes & os::attr_directory)) {
        walk.count = 0;
        walk.stopped = false;
        length = search_dir(dir, expanded, recursive ? &walk : nullptr, found);
      }
    }
  }

  // Acceptance: an existing file that is read-only, archived or normal.
  if (length <= 0) return length;
  uint32_t attributes = os::file_attributes(found);
  if (attributes == os::invalid_attributes) return find_nothing;
  if ((attributes & 0x77) == 0) attributes = os::attr_normal;
  if ((attributes & os::attr_directory) || (attributes & 0xA1) == 0) return find_nothing;
  return length;
}

}  // namespace

void c_to_fortran(const char* text, int64_t n, char* out, int64_t size) {
  if (!out || size <= 0) return;
  int64_t take = n < size ? n : size;
  if (take > 0) std::memmove(out, text, static_cast<size_t>(take));
  if (take < 0) take = 0;
  std::memset(out + take, ' ', static_cast<size_t>(size - take));
}

void fortran_to_c(const char* text, vrx_flen len, char* out, int size) {
  int64_t n = text && len > 0 ? len : 0;
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = '\0';
}

const char* file_os_error_text(int64_t code) {
  std::memset(error_text_buffer, ' ', 256);
  error_text_buffer[256] = '\0';
  uint32_t n = os::error_text(code, error_text_buffer, sizeof error_text_buffer);
  if (n > 256) n = 256;
  while (n > 0 && error_text_buffer[n - 1] == ' ') --n;
  if (n == 0) {
    std::snprintf(error_text_buffer, sizeof error_text_buffer, unknown_code_format,
                  static_cast<int>(code));
  } else {
    error_text_buffer[n] = '\0';
  }
  return error_text_buffer;
}

}  // namespace vrx::fileio

using namespace vrx::fileio;

extern "C" {

VRX_API int64_t file_name(int64_t number, char* name, int32_t length, int64_t* name_length,
                          int64_t* status) {
  file_table_init();
  c_to_fortran("", 0, name, length);
  int64_t scratch = 0;
  if (!name_length) name_length = &scratch;
  *name_length = 0;
  if (number < first_number || number > last_number) return report(status, name_out_of_range);
  const file_entry& e = file_table.entries[number - first_number];
  if (e.std_stream < 0 || e.access < 0) return report(status, name_not_open);
  if (!e.display_name || e.name_length < 1) return report(status, name_none);
  *name_length = e.name_length;
  c_to_fortran(e.display_name, e.name_length, name, length);
  return report(status, name_ok);
}

VRX_API int64_t file_find(const char* name, const char* path, char* found, int32_t length,
                          int64_t* result) {
  file_table_init();
  char candidate[path_buffer];
  int64_t n = file_search(name, path, candidate);
  if (n > 0) c_to_fortran(candidate, n, found, length);
  if (result) *result = n;
  return n;
}

VRX_API const char* file_errmsg(int64_t number, int64_t code, int64_t* status) {
  file_table_init();
  if (number != 0 && !open_entry(number)) {
    report(status, errmsg_not_open);
    return nullptr;
  }
  report(status, 0);
  return file_os_error_text(code);
}

}  // extern "C"
