// Preparing an INCLUDE file name (apostrophes, logical name, default
// extension, subdirectory request) and the directory search for it.
#include <cstring>

#include "os/os.h"
#include "reader/include_search.h"
#include "vrx_fileio.h"

namespace vrx::reader {

namespace {

constexpr const char* kDefaultExtension = ".dat";

bool is_separator(char c) { return c == '/' || c == '\\'; }

void lower_case(char* text, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

// Value of environment variable `name` into buf[0..kEnvValueSize]: true when
// it is set, not empty and within the 520 characters the reader uses (a
// longer value, which would be cut into some other directory, is not used).
bool env_value(const char* name, char* buf) {
  long n = vrx::os::env_get(name, buf, kEnvValueSize + 1);
  return n > 0 && n <= kEnvValueSize;
}

// Replaces a leading logical name NAME: by the value of the variable NAME
// when that is set: value, "/" unless the rest starts with a separator, the
// rest; cut to 260 characters and lower-cased.
void expand_logical_name(IncludeName& out) {
  const char* colon = static_cast<const char*>(std::memchr(out.name, ':', out.length));
  if (!colon || colon == out.name) return;
  char variable[kIncludeNameSize + 1];
  size_t variable_length = static_cast<size_t>(colon - out.name);
  std::memcpy(variable, out.name, variable_length);
  variable[variable_length] = '\0';
  char value[kEnvValueSize + 1];
  if (!env_value(variable, value)) return;

  const char* rest = colon + 1;
  size_t rest_length = static_cast<size_t>(out.name + out.length - rest);
  char joined[kEnvValueSize + 1 + kIncludeNameSize + 1];
  size_t n = std::strlen(value);
  std::memcpy(joined, value, n);
  if (rest_length == 0 || !is_separator(rest[0])) joined[n++] = '/';
  std::memcpy(joined + n, rest, rest_length);
  n += rest_length;
  if (n > static_cast<size_t>(kIncludeNameSize)) n = kIncludeNameSize;
  std::memcpy(out.name, joined, n);
  out.name[n] = '\0';
  out.length = static_cast<int64_t>(n);
  lower_case(out.name, out.length);
}

// The default extension: VRX_JIDTYPE when set, else ".dat"; with a leading
// "." and lower-cased. Returns its length (buf holds kEnvValueSize + 2).
size_t default_extension(char* buf) {
  char value[kEnvValueSize + 1];
  size_t n = 0;
  if (env_value("VRX_JIDTYPE", value)) {
    if (value[0] != '.') buf[n++] = '.';
    size_t v = std::strlen(value);
    std::memcpy(buf + n, value, v);
    n += v;
  } else {
    n = std::strlen(kDefaultExtension);
    std::memcpy(buf, kDefaultExtension, n);
  }
  buf[n] = '\0';
  lower_case(buf, static_cast<int64_t>(n));
  return n;
}

// True when the part of the name from its last "." (a "." after the last
// ":", "/" or "\") is exactly `extension`.
bool ends_in_extension(const IncludeName& out, const char* extension) {
  for (int64_t i = out.length; i > 0; --i) {
    char c = out.name[i - 1];
    if (c == ':' || is_separator(c)) return false;
    if (c == '.') return std::strcmp(out.name + i - 1, extension) == 0;
  }
  return false;
}

// Column (from 1) of the first fault of a subdirectory request whose "*" is
// at `star` in text[0..n-1]; 0 when it is well formed: the "*" first or
// after a separator, a separator after it, and no separator further on.
int64_t subdirectory_syntax_column(const char* text, int64_t n, int64_t star) {
  if (star > 0 && !is_separator(text[star - 1])) return star;  // the character before "*"
  if (star + 1 >= n || !is_separator(text[star + 1])) return star + 2;  // the one after it
  for (int64_t i = star + 2; i < n; ++i)
    if (is_separator(text[i])) return i + 1;
  return 0;
}

// How a candidate is looked up along one directory list (null: the name
// as it stands); the full name of a hit goes NUL-terminated to
// found[0..260] and its length is returned, else 0.
using Lookup = int64_t (*)(const char* candidate, const char* list, char* found);

// file_find of `candidate` along `list`: a regular file.
int64_t find(const char* candidate, const char* list, char* found) {
  int64_t n = file_find(candidate, list, found, kIncludeNameSize, nullptr);
  if (n <= 0) return 0;  // not there, or a misplaced "*" in the list
  if (n > kIncludeNameSize) n = kIncludeNameSize;
  found[n] = '\0';
  return n;
}

// `path` when it names something that exists and is neither a regular
// file nor a directory (a pipe, socket or device): its full name.
int64_t unusable(const char* path, char* found) {
  uint32_t attributes = vrx::os::file_attributes(path);
  if (attributes == vrx::os::invalid_attributes || (attributes & vrx::os::attr_directory) ||
      !(attributes & vrx::os::attr_device))
    return 0;
  uint32_t n = vrx::os::full_path_name(path, found, kIncludeNameSize + 1);
  return n <= static_cast<uint32_t>(kIncludeNameSize) ? n : 0;
}

// The same lookup as find() for what the search refuses as not a regular
// file: the name itself, or each directory of the list in turn. A
// subdirectory walk is not gone through again for this.
int64_t find_unusable(const char* candidate, const char* list, char* found) {
  if (!list) return unusable(candidate, found);
  if (std::strchr(list, '*')) return 0;
  size_t name_length = std::strlen(candidate);
  for (const char* entry = list; *entry;) {
    const char* end = std::strchr(entry, ';');
    size_t n = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
    const char* next = entry + n + (end ? 1 : 0);
    for (; n > 0 && *entry == ' '; --n) ++entry;
    while (n > 0 && entry[n - 1] == ' ') --n;
    char path[kEnvValueSize + 2 + kIncludeNameSize + 1];
    if (n > 0 && n + 1 + name_length < sizeof path) {
      std::memcpy(path, entry, n);
      path[n] = '/';
      std::memcpy(path + n + 1, candidate, name_length + 1);
      if (int64_t length = unusable(path, found)) return length;
    }
    entry = next;
  }
  return 0;
}

// A plain name: ".", then for RFINCLUDE and RFALTER RFADIR and SSSALTERDIR,
// the including file's search path, VRX_JIDPATH, then for INCLUDE RFADIR
// and SSSALTERDIR.
int64_t search_directories(Lookup lookup, const char* candidate, int64_t kind,
                           const char* search_path, char* found) {
  char value[kEnvValueSize + 1];
  int64_t n = lookup(candidate, ".", found);
  bool alter_dirs_first = kind != kKindInclude;
  if (!n && alter_dirs_first && env_value("RFADIR", value)) n = lookup(candidate, value, found);
  if (!n && alter_dirs_first && env_value("SSSALTERDIR", value))
    n = lookup(candidate, value, found);
  if (!n && search_path && search_path[0]) n = lookup(candidate, search_path, found);
  if (!n && env_value("VRX_JIDPATH", value)) n = lookup(candidate, value, found);
  if (!n && !alter_dirs_first && env_value("RFADIR", value)) n = lookup(candidate, value, found);
  if (!n && !alter_dirs_first && env_value("SSSALTERDIR", value))
    n = lookup(candidate, value, found);
  return n;
}

// A subdirectory request dir/*/file: the file part looked for in dir and
// every directory below it ("./*" when the "*" comes first).
int64_t search_subdirectories(Lookup lookup, const char* candidate, int64_t star, char* found) {
  char list[kIncludeNameSize + 3];
  size_t n = 0;
  if (star == 0) {
    list[n++] = '.';
    list[n++] = '/';
  }
  std::memcpy(list + n, candidate, static_cast<size_t>(star));
  n += static_cast<size_t>(star);
  list[n++] = '*';
  list[n] = '\0';
  return lookup(candidate + star + 2, list, found);
}

}  // namespace

void prepare_include_name(const char* gathered, int64_t length, IncludeName& out) {
  out = IncludeName{};
  if (length > kIncludeNameSize) length = kIncludeNameSize;
  for (int64_t i = 0; i < length; ++i)
    if (gathered[i] != '\'') out.name[out.length++] = gathered[i];
  out.name[out.length] = '\0';
  expand_logical_name(out);

  char extension[kEnvValueSize + 2];
  size_t e = default_extension(extension);
  std::memcpy(out.extended, out.name, static_cast<size_t>(out.length) + 1);
  out.extended_length = out.length;
  if (!ends_in_extension(out, extension) &&
      out.length + static_cast<int64_t>(e) <= kIncludeNameSize) {
    std::memcpy(out.extended + out.length, extension, e + 1);
    out.extended_length += static_cast<int64_t>(e);
    out.extension_added = true;
  }

  out.directory_part = (out.length >= 2 && out.name[1] == ':') ||
                       std::memchr(out.name, '/', out.length) ||
                       std::memchr(out.name, '\\', out.length);
  const char* star = static_cast<const char*>(std::memchr(out.name, '*', out.length));
  out.star = star ? star - out.name : -1;
  out.syntax_column =
      star ? subdirectory_syntax_column(out.extended, out.extended_length, out.star) : 0;
}

namespace {

int64_t search_candidates(Lookup lookup, const IncludeName& name, int64_t kind,
                          const char* search_path, char* found) {
  const char* candidates[2] = {name.extended, name.name};
  int count = name.extension_added ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    int64_t n;
    if (name.star >= 0)
      n = search_subdirectories(lookup, candidates[i], name.star, found);
    else if (name.directory_part)
      n = lookup(candidates[i], nullptr, found);
    else
      n = search_directories(lookup, candidates[i], kind, search_path, found);
    if (n > 0) return n;
  }
  found[0] = '\0';
  return 0;
}

}  // namespace

int64_t search_include_file(const IncludeName& name, int64_t kind, const char* search_path,
                            char* found) {
  return search_candidates(find, name, kind, search_path, found);
}

int64_t search_unusable_include_file(const IncludeName& name, int64_t kind,
                                     const char* search_path, char* found) {
  return search_candidates(find_unusable, name, kind, search_path, found);
}

}  // namespace vrx::reader
