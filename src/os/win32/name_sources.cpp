// Windows backend of the name sources for the local-path/UNC conversion:
// the server service's disk shares with their paths from the registry, the
// mapped network drives with their remote paths, the substituted drives,
// and the DNS host name.
#include "os/win32/win32.h"

// The network management declarations need windows.h first.
#include <lm.h>

#include <cstring>

namespace vrx::os {

namespace {

// Where the server service keeps each share's parameters, one value per
// share named like it; and where each mapped drive's remote path lives.
constexpr const char* kSharesKey = "SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares";
constexpr const char* kNetworkKey = "Network\\";
constexpr const char* kPathEntry = "Path=";
constexpr size_t kPathEntryLength = 5;
// Longest registry value data read (a longer value contributes nothing).
constexpr DWORD kMaxValueBytes = 4095;
// The drive strings ("c:\\", ...) of all 26 letters fit in 105 bytes.
constexpr DWORD kDriveStringsBytes = 128;
constexpr DWORD kDeviceTargetBytes = 256;

// The snapshots between enumerate and release.
struct SourceState {
  SHARE_INFO_1* shares;  // from NetShareEnum, released with NetApiBufferFree
  DWORD share_count;
  char drives[kDriveStringsBytes];
  const char* drive_at[26];
  uint32_t drive_count;
};
SourceState source_state = {};

// Copies `s` NUL-terminated into buffer[size]; false when it does not fit.
bool store(const char* s, char* buffer, uint32_t size) {
  size_t len = std::strlen(s);
  if (!buffer || len + 1 > size) return false;
  std::memcpy(buffer, s, len + 1);
  return true;
}

// Reads the string value `name` of key `key` under `root` into
// data[kMaxValueBytes + 2] (two terminators appended, so that a list of
// strings ends too). Its type goes to *type; false when it is missing or
// longer than kMaxValueBytes.
bool read_value(HKEY root, const char* key, const char* name, char* data, DWORD* type) {
  HKEY h;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  DWORD size = kMaxValueBytes;
  LONG rc = RegQueryValueExA(h, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return false;
  data[size] = '\0';
  data[size + 1] = '\0';
  return true;
}

// The text behind "Path=" in a share's registry value: the value itself
// for a single string, one of its strings for a list. Null when there is
// none, or when it is empty.
const char* path_in_share_value(const char* data, DWORD type) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    if (std::strncmp(data, kPathEntry, kPathEntryLength) != 0) return nullptr;
    return data[kPathEntryLength] ? data + kPathEntryLength : nullptr;
  }
  if (type == REG_MULTI_SZ) {
    for (const char* s = data; *s; s += std::strlen(s) + 1)
      if (std::strncmp(s, kPathEntry, kPathEntryLength) == 0 && s[kPathEntryLength])
        return s + kPathEntryLength;
  }
  return nullptr;
}

bool win32_unsupported_system() {
  // The 95/98/Me family sets the high bit of the version word.
  return (GetVersion() & 0x80000000u) != 0;
}

uint32_t win32_host_name(char* buffer, uint32_t size) {
  char name[256];
  DWORD len = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsHostname, name, &len)) {
    win32::record_system_error();
    return 0;
  }
  if (len == 0) {
    set_last_error(error_gen_failure);
    return 0;
  }
  if (!buffer || len + 1 > size) {
    set_last_error(kErrorMoreData);
    return 0;
  }
  std::memcpy(buffer, name, len + 1);
  return len;
}

void win32_release_shares() {
  if (source_state.shares) NetApiBufferFree(source_state.shares);
  source_state.shares = nullptr;
  source_state.share_count = 0;
}

int64_t win32_enumerate_shares() {
  win32_release_shares();
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  NET_API_STATUS rc =
      NetShareEnum(nullptr, 1, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
  if (rc != NERR_Success && rc != ERROR_MORE_DATA) {
    if (buffer) NetApiBufferFree(buffer);
    set_last_error(static_cast<uint32_t>(rc));
    return -1;
  }
  source_state.shares = reinterpret_cast<SHARE_INFO_1*>(buffer);
  source_state.share_count = read;
  return static_cast<int64_t>(read);
}

bool win32_share_entry(uint32_t i, char* name, uint32_t name_size, char* path,
                       uint32_t path_size) {
  if (i >= source_state.share_count || !source_state.shares) return false;
  const SHARE_INFO_1& share = source_state.shares[i];
  if (share.shi1_type != STYPE_DISKTREE || !share.shi1_netname) return false;
  // Share names come as wide characters; the registry value is read under
  // the name in the ANSI code page.
  char share_name[257];
  int n = WideCharToMultiByte(CP_ACP, 0, share.shi1_netname, -1, share_name,
                              sizeof share_name - 1, nullptr, nullptr);
  if (n <= 1) return false;
  share_name[n - 1] = '\0';
  char data[kMaxValueBytes + 2];
  DWORD type = REG_NONE;
  if (!read_value(HKEY_LOCAL_MACHINE, kSharesKey, share_name, data, &type)) return false;
  const char* local = path_in_share_value(data, type);
  return local && store(share_name, name, name_size) && store(local, path, path_size);
}

void win32_release_locations() {
  source_state.drive_count = 0;
  source_state.drives[0] = '\0';
}

int64_t win32_enumerate_locations() {
  win32_release_locations();
  DWORD len = GetLogicalDriveStringsA(kDriveStringsBytes - 1, source_state.drives);
  if (len == 0) {
    win32::record_system_error();
    return -1;
  }
  if (len >= kDriveStringsBytes - 1) {
    set_last_error(kErrorMoreData);
    return -1;
  }
  source_state.drives[len] = '\0';
  for (const char* d = source_state.drives; *d && source_state.drive_count < 26;
       d += std::strlen(d) + 1)
    source_state.drive_at[source_state.drive_count++] = d;
  return source_state.drive_count;
}

LocationKind win32_location_entry(uint32_t i, char* root, uint32_t root_size, char* target,
                                  uint32_t target_size) {
  if (i >= source_state.drive_count) return LocationKind::other;
  const char* drive = source_state.drive_at[i];  // "x:\\"
  if (drive[0] == '\0' || drive[1] != ':') return LocationKind::other;
  UINT type = GetDriveTypeA(drive);
  if (type == DRIVE_REMOTE) {
    // The user's mapping of that letter names the remote path.
    char key[16] = {};
    std::strcpy(key, kNetworkKey);
    size_t at = std::strlen(key);
    char letter = drive[0];
    key[at] = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
    char data[kMaxValueBytes + 2];
    DWORD value_type = REG_NONE;
    if (!read_value(HKEY_CURRENT_USER, key, "RemotePath", data, &value_type)) return LocationKind::other;
    if ((value_type != REG_SZ && value_type != REG_EXPAND_SZ) || !data[0] ||
        !store(drive, root, root_size) || !store(data, target, target_size))
      return LocationKind::other;
    return LocationKind::network;
  }
  if (type == DRIVE_FIXED) {
    // A substituted drive's device is "\??\" followed by the directory.
    char device[3] = {drive[0], ':', '\0'};
    char to[kDeviceTargetBytes];
    if (QueryDosDeviceA(device, to, sizeof to) == 0) return LocationKind::other;
    to[sizeof to - 1] = '\0';
    if (std::strlen(to) <= 5 || std::strncmp(to, "\\??\\", 4) != 0) return LocationKind::other;
    if (!store(drive, root, root_size) || !store(to + 4, target, target_size))
      return LocationKind::other;
    return LocationKind::substituted;
  }
  return LocationKind::other;
}

constexpr NameSourceTable win32_name_sources{
    win32_unsupported_system, win32_host_name,          win32_enumerate_shares,
    win32_share_entry,        win32_release_shares,     win32_enumerate_locations,
    win32_location_entry,     win32_release_locations};

}  // namespace

NameSourceTable name_sources = win32_name_sources;

void reset_name_sources() { name_sources = win32_name_sources; }

}  // namespace vrx::os
