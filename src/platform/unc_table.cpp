// The local-path/UNC conversion table: built once per process from the
// machine's shared directories, mapped network locations and substituted
// drives (read through the OS layer's name sources), freed at process exit.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "fileio/file_table.h"
#include "os/alloc.h"
#include "os/os.h"
#include "platform/platform.h"

namespace vrx::platform {

PlatformState platform_state = {{}, nullptr, kTableNotBuilt};

uint32_t normalise_copy(char* to, const char* from, uint32_t size) {
  uint32_t i = 0;
  for (; i < size && from[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(from[i]);
    to[i] = c == '\\' ? '/' : static_cast<char>(std::tolower(c));
  }
  if (i == size) --i;  // filled: the terminator takes the last place
  to[i] = '\0';
  return i + 1;
}

namespace {

// One entry as the sources describe it, in the table's normalised form.
// Every string is at most kTableString - 1 characters before a '/' is
// appended; composed prefixes stay within the buffers below.
struct SourceEntry {
  char key[2 * kTableString + kHostBuffer];
  char value[2 * kTableString + kHostBuffer];
};

// Normalises `from` into `to` (kTableString bytes). A string that would have
// to be cut is refused: its first 255 characters name another directory, and
// a pair made of it would convert names that lie outside the share.
bool normalised_source(char* to, const char* from) {
  if (std::strlen(from) >= kTableString) return false;
  normalise_copy(to, from, kTableString);
  return true;
}

void append_slash(char* s) {
  size_t n = std::strlen(s);
  if (n == 0 || s[n - 1] != '/') {
    s[n] = '/';
    s[n + 1] = '\0';
  }
}

// Pair of a shared directory: its local path, and //host/share/.
bool share_pair(const char* host, const char* name, const char* path, SourceEntry* e) {
  char share[kTableString];
  if (!normalised_source(e->key, path) || !normalised_source(share, name)) return false;
  append_slash(e->key);
  std::snprintf(e->value, sizeof e->value, "//%s/%s/", host, share);
  return true;
}

// Pair of a mapped network location: its local root, and its remote name.
bool network_pair(const char* root, const char* remote, SourceEntry* e) {
  if (!normalised_source(e->key, root) || !normalised_source(e->value, remote) ||
      e->key[0] == '\0' || e->value[0] == '\0')
    return false;
  append_slash(e->key);
  append_slash(e->value);
  return true;
}

// Substitution of a drive "x:..." by the directory it stands for, without
// its final '/'.
bool substitute_entry(const char* root, const char* target, SourceEntry* e) {
  if (root[0] == '\0' || root[1] != ':' || !normalised_source(e->value, target)) return false;
  e->key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
  e->key[1] = ':';
  e->key[2] = '\0';
  size_t n = std::strlen(e->value);
  if (n > 0 && e->value[n - 1] == '/') e->value[n - 1] = '\0';
  return true;
}

// Space one entry's strings take in the block.
size_t string_bytes(const SourceEntry& e) {
  return std::strlen(e.key) + 1 + std::strlen(e.value) + 1;
}

// What one pass over the sources found.
struct PassCounts {
  uint32_t share_pairs;
  uint32_t drive_pairs;
  uint32_t substitutes;
  size_t bytes;
};

// Entry readers of the two snapshots, with the buffers they fill.
struct SourceBuffers {
  char name[kShareNameBuffer];
  char path[kSourcePathBuffer];
  char root[kSourcePathBuffer];
  char target[kSourcePathBuffer];
  SourceEntry entry;
};

enum class EntryKind { none, share_pair, drive_pair, substitute };

EntryKind share_at(uint32_t i, const char* host, SourceBuffers* b) {
  if (!os::name_sources.share_entry(i, b->name, sizeof b->name, b->path, sizeof b->path))
    return EntryKind::none;
  return share_pair(host, b->name, b->path, &b->entry) ? EntryKind::share_pair : EntryKind::none;
}

EntryKind location_at(uint32_t i, SourceBuffers* b) {
  switch (os::name_sources.location_entry(i, b->root, sizeof b->root, b->target,
                                          sizeof b->target)) {
    case os::LocationKind::network:
      return network_pair(b->root, b->target, &b->entry) ? EntryKind::drive_pair
                                                         : EntryKind::none;
    case os::LocationKind::substituted:
      return substitute_entry(b->root, b->target, &b->entry) ? EntryKind::substitute
                                                             : EntryKind::none;
    case os::LocationKind::other:
      break;
  }
  return EntryKind::none;
}

void release_sources() {
  os::name_sources.release_shares();
  os::name_sources.release_locations();
}

int32_t report_inconsistency(const char* what, int which, uint32_t present, uint32_t counted) {
  std::fprintf(stderr, "Internal logic error building %s info. (%d, %d, %d)\n", what, which,
               static_cast<int>(present), static_cast<int>(counted));
  return kTableInconsistent;
}

// Byte order of keys: unsigned characters, as the runtime's string compare.
bool key_before(const NamePair& a, const NamePair& b) {
  if (a.key_length != b.key_length) return a.key_length > b.key_length;
  return std::memcmp(a.key, b.key, a.key_length) < 0;
}

// Runs at process exit: frees the table. Later conversions (from other exit
// routines) find no table and convert nothing.
void unc_atexit_cleanup() {
  os::rt_free(platform_state.unc_table);
  platform_state.unc_table = nullptr;
}

// The second pass: fills the table's lists from the sources, checking each
// list and the string space against the first pass's counts.
int32_t fill_table(UncTable* t, const PassCounts& counted, uint32_t shares, uint32_t locations,
                   const char* host, char* strings, SourceBuffers& b) {
  uint32_t pairs = 0, subs = 0;
  size_t used = 0;
  auto put = [&](NamePair* slot) {
    size_t klen = std::strlen(b.entry.key), vlen = std::strlen(b.entry.value);
    char* key = strings + used;
    std::memcpy(key, b.entry.key, klen + 1);
    char* value = key + klen + 1;
    std::memcpy(value, b.entry.value, vlen + 1);
    used += klen + 1 + vlen + 1;
    *slot = NamePair{key, value, static_cast<uint32_t>(klen), static_cast<uint32_t>(vlen)};
  };
  for (uint32_t i = 0; i < shares; ++i) {
    if (share_at(i, host, &b) == EntryKind::none) continue;
    // The strings must fit the space counted as well as the entries: a
    // source that answers differently now would otherwise write past it.
    if (pairs >= counted.share_pairs + counted.drive_pairs ||
        used + string_bytes(b.entry) > counted.bytes)
      return report_inconsistency("local path/UNC", 1, pairs,
                                  counted.share_pairs + counted.drive_pairs);
    put(&t->to_unc[pairs++]);
  }
  for (uint32_t i = 0; i < locations; ++i) {
    EntryKind kind = location_at(i, &b);
    if (kind == EntryKind::none) continue;
    bool over_space = used + string_bytes(b.entry) > counted.bytes;
    if (kind == EntryKind::drive_pair) {
      if (pairs >= counted.share_pairs + counted.drive_pairs || over_space)
        return report_inconsistency("local path/UNC", 2, pairs,
                                    counted.share_pairs + counted.drive_pairs);
      put(&t->to_unc[pairs++]);
    } else {
      if (subs >= counted.substitutes || over_space)
        return report_inconsistency("SUBST", 1, subs, counted.substitutes);
      put(&t->substitutes[subs++]);
    }
  }
  if (subs != counted.substitutes) return report_inconsistency("SUBST", 2, subs, counted.substitutes);
  if (pairs != counted.share_pairs + counted.drive_pairs)
    return report_inconsistency("local path/UNC", 3, pairs,
                                counted.share_pairs + counted.drive_pairs);
  return kTableBuilt;
}

int32_t build_table() {
  if (os::name_sources.unsupported_system()) {
    std::fputs("This option is not availabie for Windows Me/98/95.\n", stderr);
    return kTableUnsupportedSystem;
  }
  char host[kHostBuffer];
  if (os::name_sources.host_name(host, sizeof host) == 0) {
    uint32_t code = os::last_error();
    std::fprintf(stderr, "GetComputerNameEx failed, error code = %#x, error message = \"%s\"\n",
                 code, fileio::file_os_error_text(code));
    return kTableNoHostName;
  }
  normalise_copy(host, host, sizeof host);

  int64_t shares = os::name_sources.enumerate_shares();
  if (shares < 0) return kTableSharesFailed;
  int64_t locations = os::name_sources.enumerate_locations();
  if (locations < 0) {
    os::name_sources.release_shares();
    return kTableRootsFailed;
  }
  // Entry indexes are 32-bit; a source never lists more.
  uint32_t nshares = static_cast<uint32_t>(std::min<int64_t>(shares, UINT32_MAX));
  uint32_t nlocations = static_cast<uint32_t>(std::min<int64_t>(locations, UINT32_MAX));

  // First pass: count the entries and the space their strings need.
  SourceBuffers b;
  PassCounts counted{0, 0, 0, 0};
  for (uint32_t i = 0; i < nshares; ++i) {
    if (share_at(i, host, &b) == EntryKind::none) continue;
    ++counted.share_pairs;
    counted.bytes += string_bytes(b.entry);
  }
  for (uint32_t i = 0; i < nlocations; ++i) {
    EntryKind kind = location_at(i, &b);
    if (kind == EntryKind::none) continue;
    ++(kind == EntryKind::drive_pair ? counted.drive_pairs : counted.substitutes);
    counted.bytes += string_bytes(b.entry);
  }

  uint32_t pairs = counted.share_pairs + counted.drive_pairs;
  size_t lists = (2 * static_cast<size_t>(pairs) + counted.substitutes) * sizeof(NamePair);
  auto* block = static_cast<char*>(os::rt_malloc(sizeof(UncTable) + lists + counted.bytes));
  if (!block) {
    release_sources();
    return kTableNoMemory;
  }
  if (!os::at_process_exit(unc_atexit_cleanup)) {
    std::fputs("Unable to register UNC_atexit_cleanup().", stderr);
    os::rt_free(block);
    release_sources();
    return kTableNoExitRoutine;
  }
  auto* t = reinterpret_cast<UncTable*>(block);
  auto* entries = reinterpret_cast<NamePair*>(block + sizeof(UncTable));
  *t = UncTable{entries, entries + pairs, entries + 2 * pairs, pairs, counted.substitutes};

  int32_t result = fill_table(t, counted, nshares, nlocations, host, block + sizeof(UncTable) + lists, b);
  if (result != kTableBuilt) {
    os::rt_free(block);
    release_sources();
    return result;
  }
  for (uint32_t i = 0; i < pairs; ++i) {
    const NamePair& p = t->to_unc[i];
    t->to_path[i] = NamePair{p.value, p.key, p.value_length, p.key_length};
  }
  // Stable: two pairs with the same key keep the order of the sources
  // (shares before locations), so the first source listed wins.
  std::stable_sort(t->to_unc, t->to_unc + pairs, key_before);
  std::stable_sort(t->to_path, t->to_path + pairs, key_before);
  release_sources();
  platform_state.unc_table = t;
  return kTableBuilt;
}

}  // namespace

int32_t unc_table_build() {
  PlatformState& st = platform_state;
  if (st.unc_build_state <= 0) return st.unc_build_state;
  st.unc_build_state = build_table();
  return st.unc_build_state;
}

int32_t unc_lookup(const NamePair* list, uint32_t count, const char* name, uint32_t length,
                   char* out, int32_t size) {
  for (uint32_t i = 0; i < count; ++i) {
    const NamePair& e = list[i];
    uint32_t k = e.key_length;
    uint32_t value_length = e.value_length;
    const char* rest;
    if (length >= k && std::memcmp(name, e.key, k) == 0) {
      rest = name + k;  // below the prefix, or the prefix itself with its '/'
    } else if (length + 1 == k && std::memcmp(name, e.key, length) == 0) {
      rest = name + length;  // the prefix without its final '/'
      // ... and so the value without its own, unless it is a root ("/" or
      // a drive's "c:/"): "" would name no directory at all, and "c:" the
      // current directory of that drive.
      if (value_length > 1 && e.value[value_length - 2] != ':') --value_length;
    } else {
      continue;
    }
    size_t rest_length = std::strlen(rest);
    size_t total = value_length + rest_length;
    if (!out || size < 1 || total + 1 > static_cast<size_t>(size)) return kConvertedTooLong;
    // `rest` never lies in `out`: callers pass a work copy of their input.
    std::memmove(out, e.value, value_length);
    std::memmove(out + value_length, rest, rest_length);
    out[total] = '\0';
    return kConverted;
  }
  return kNotConverted;
}

bool unc_resolve_substitute(const char* path, char* work) {
  const UncTable* t = platform_state.unc_table;
  if (!t || path[0] == '\0' || path[1] != ':') return false;
  for (uint32_t i = 0; i < t->substitute_count; ++i) {
    const NamePair& sub = t->substitutes[i];
    if (sub.key[0] != path[0]) continue;
    // Target (at most 255 characters) and path (at most 259) fit the work area.
    std::memcpy(work, sub.value, sub.value_length);
    std::strcpy(work + sub.value_length, path + 2);
    return true;
  }
  return false;
}

}  // namespace vrx::platform
