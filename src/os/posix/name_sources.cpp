// POSIX backend of the name sources for the local-path/UNC conversion: the
// file-sharing service's share definitions, the mounted network file
// systems as mapped locations, and the host name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "os/alloc.h"
#include "os/os.h"
#include "os/posix/syscalls.h"

namespace vrx::os {

namespace posix {
// The service's configuration file and the kernel's table of this
// process's mounts.
constexpr NameSourceFiles kSystemNameSourceFiles = {"/etc/samba/smb.conf", "/proc/self/mounts"};
NameSourceFiles name_source_files = kSystemNameSourceFiles;
}  // namespace posix

namespace {

// The snapshots' strings and lists take their memory from the runtime
// wrappers, as every record of the library does, so that the allocation
// switch reaches them; a failure is std::bad_alloc, which the enumerate
// entries turn into error_not_enough_memory (nothing else here allocates).
using Text = std::basic_string<char, std::char_traits<char>, RuntimeAllocator<char>>;
template <class T>
using List = std::vector<T, RuntimeAllocator<T>>;

// Longest source file read; a larger one is read up to this size (its
// further definitions are not seen). Both files are a few KiB in practice.
constexpr size_t kMaxSourceBytes = 4u << 20;

struct ShareDefinition {
  Text name;
  Text path;
  bool printable = false;
  bool available = true;
};

struct MountEntry {
  Text root;    // mount point
  Text remote;  // //server/share... for network file systems, else empty
};

// The snapshots between enumerate and release.
struct SourceState {
  List<ShareDefinition> shares;
  List<MountEntry> mounts;
};
SourceState source_state;

// Reads the whole file at `path` into `out`. false with last_error() set
// when it cannot be read; *missing tells a file that does not exist.
bool read_source(const char* path, Text* out, bool* missing) {
  *missing = false;
  out->clear();
  int fd;
  do {
    fd = posix::syscalls.open(path, O_RDONLY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *missing = errno == ENOENT;
    set_last_error(posix::error_from_errno(errno));
    return false;
  }
  char chunk[8192];
  bool ok = true;
  while (out->size() < kMaxSourceBytes) {
    ssize_t n = posix::syscalls.read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      set_last_error(posix::error_from_errno(errno));
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(chunk, static_cast<size_t>(n));
  }
  posix::syscalls.close(fd);
  return ok;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Text trimmed(const Text& s) {
  size_t a = 0, b = s.size();
  while (a < b && is_blank(s[a])) ++a;
  while (b > a && is_blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Key of a "key = value" line: case and blanks do not count.
Text key_of(const Text& s) {
  Text k;
  for (char c : s)
    if (!is_blank(c)) k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return k;
}

bool truth_of(const Text& value) {
  Text v = key_of(value);
  return v == "yes" || v == "true" || v == "1" || v == "on";
}

// The share sections of the service's configuration: "[name]" opens a
// section, "key = value" lines set its parameters, lines starting with '#'
// or ';' are comments and a line ending in '\' continues on the next.
// Only the parameters that decide whether a section is a shared directory
// and where it lies are kept.
List<ShareDefinition> parse_share_config(const Text& text) {
  List<ShareDefinition> shares;
  bool in_share = false;
  size_t at = 0;
  while (at < text.size()) {
    Text line;
    // Join continued lines.
    for (;;) {
      size_t end = text.find('\n', at);
      if (end == Text::npos) end = text.size();
      Text piece = text.substr(at, end - at);
      at = end < text.size() ? end + 1 : end;
      while (!piece.empty() && is_blank(piece.back())) piece.pop_back();
      if (!piece.empty() && piece.back() == '\\' && at < text.size()) {
        piece.pop_back();
        line += piece;
        continue;
      }
      line += piece;
      break;
    }
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      Text name = trimmed(line.substr(1, close == Text::npos ? Text::npos
                                                                            : close - 1));
      Text key = key_of(name);
      // The global section sets defaults and the printers section stands
      // for every printer queue: neither is a shared directory.
      in_share = !name.empty() && key != "global" && key != "printers";
      if (in_share) shares.push_back(ShareDefinition{name, "", false, true});
      continue;
    }
    if (!in_share) continue;
    size_t eq = line.find('=');
    if (eq == Text::npos) continue;
    Text key = key_of(line.substr(0, eq));
    Text value = trimmed(line.substr(eq + 1));
    ShareDefinition& share = shares.back();
    if (key == "path" || key == "directory")
      share.path = value;
    else if (key == "printable" || key == "printok")
      share.printable = truth_of(value);
    else if (key == "available")
      share.available = truth_of(value);
  }
  return shares;
}

// One field of a mount table line, with the octal escapes (\040 for a
// blank, \011, \012, \134) turned back into their characters.
Text unescaped(const Text& field) {
  Text out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The remote name of a mounted network file system in the //server/share
// form: the sharing protocol's own "//server/share/dir" as it is, the
// network file system's "server:/export/dir" as //server/export/dir. Empty
// for every other kind of file system.
Text remote_name(const Text& type, const Text& source) {
  if (type == "cifs" || type == "smb3" || type == "smbfs") {
    if (source.size() > 2 && (source[0] == '/' || source[0] == '\\') &&
        (source[1] == '/' || source[1] == '\\'))
      return source;
    return "";
  }
  if (type == "nfs" || type == "nfs4") {
    size_t colon = source.find(":/");
    if (colon == Text::npos || colon == 0) return "";
    return "//" + source.substr(0, colon) + source.substr(colon + 1);
  }
  return "";
}

List<MountEntry> parse_mount_table(const Text& text) {
  List<MountEntry> mounts;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == Text::npos) end = text.size();
    Text line = text.substr(at, end - at);
    at = end + 1;
    // source mount-point type options dump pass
    Text fields[3];
    size_t pos = 0;
    int n = 0;
    for (; n < 3; ++n) {
      while (pos < line.size() && is_blank(line[pos])) ++pos;
      size_t stop = pos;
      while (stop < line.size() && !is_blank(line[stop])) ++stop;
      if (stop == pos) break;
      fields[n] = line.substr(pos, stop - pos);
      pos = stop;
    }
    if (n < 3 || fields[0][0] == '#') continue;
    mounts.push_back(MountEntry{unescaped(fields[1]), remote_name(fields[2], unescaped(fields[0]))});
  }
  return mounts;
}

// Copies `s` NUL-terminated into buffer[size]; false when it does not fit.
bool store(const Text& s, char* buffer, uint32_t size) {
  if (!buffer || s.size() + 1 > size) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

bool posix_unsupported_system() { return false; }

uint32_t posix_host_name(char* buffer, uint32_t size) {
  char name[256] = {};
  if (posix::syscalls.gethostname(name, sizeof name - 1) != 0) {
    set_last_error(posix::error_from_errno(errno));
    return 0;
  }
  // The host's own label: a fully qualified name loses its domain.
  char* dot = std::strchr(name, '.');
  if (dot) *dot = '\0';
  size_t len = std::strlen(name);
  if (len == 0) {
    set_last_error(error_gen_failure);
    return 0;
  }
  if (!buffer || len + 1 > size) {
    set_last_error(kErrorMoreData);
    return 0;
  }
  std::memcpy(buffer, name, len + 1);
  return static_cast<uint32_t>(len);
}

int64_t posix_enumerate_shares() {
  try {
    source_state.shares.clear();
    Text text;
    bool missing = false;
    // No configuration: the service shares nothing here.
    if (!read_source(posix::name_source_files.share_config, &text, &missing)) return missing ? 0 : -1;
    source_state.shares = parse_share_config(text);
    return static_cast<int64_t>(source_state.shares.size());
  } catch (const std::bad_alloc&) {
    set_last_error(error_not_enough_memory);
    return -1;
  }
}

bool posix_share_entry(uint32_t i, char* name, uint32_t name_size, char* path,
                       uint32_t path_size) {
  if (i >= source_state.shares.size()) return false;
  const ShareDefinition& share = source_state.shares[i];
  // A path with a substitution (%U, %S, ...) differs per user or share
  // name: no one directory to convert.
  if (share.printable || !share.available || share.path.empty() ||
      share.path.find('%') != Text::npos)
    return false;
  return store(share.name, name, name_size) && store(share.path, path, path_size);
}

void posix_release_shares() { List<ShareDefinition>().swap(source_state.shares); }

int64_t posix_enumerate_locations() {
  try {
    source_state.mounts.clear();
    Text text;
    bool missing = false;
    if (!read_source(posix::name_source_files.mount_table, &text, &missing)) return -1;
    source_state.mounts = parse_mount_table(text);
    return static_cast<int64_t>(source_state.mounts.size());
  } catch (const std::bad_alloc&) {
    set_last_error(error_not_enough_memory);
    return -1;
  }
}

LocationKind posix_location_entry(uint32_t i, char* root, uint32_t root_size, char* target,
                                  uint32_t target_size) {
  if (i >= source_state.mounts.size()) return LocationKind::other;
  const MountEntry& m = source_state.mounts[i];
  // Nothing here stands for a directory the way a substituted drive does.
  if (m.remote.empty() || !store(m.root, root, root_size) ||
      !store(m.remote, target, target_size))
    return LocationKind::other;
  return LocationKind::network;
}

void posix_release_locations() { List<MountEntry>().swap(source_state.mounts); }

constexpr NameSourceTable posix_name_sources{
    posix_unsupported_system, posix_host_name,          posix_enumerate_shares,
    posix_share_entry,        posix_release_shares,     posix_enumerate_locations,
    posix_location_entry,     posix_release_locations};

}  // namespace

NameSourceTable name_sources = posix_name_sources;

void reset_name_sources() {
  name_sources = posix_name_sources;
  posix::name_source_files = posix::kSystemNameSourceFiles;
}

}  // namespace vrx::os
