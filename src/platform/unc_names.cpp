// pathtouncname and unctopathname: a local path to the UNC name other
// machines reach it under, and a UNC name of this machine back to the path.
#include <cstring>

#include "os/os.h"
#include "platform/platform.h"
#include "vrx_platform.h"

namespace vrx::platform {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_unc(const char* name) { return is_separator(name[0]) && is_separator(name[1]); }

// Common start of both conversions: clears out (unless it is the input),
// builds the table on first use. Returns the status to give back at once,
// or kConverted to go on.
int32_t common_start(const char* input, char* out, int32_t size) {
  if (out && size >= 1 && out != input) out[0] = '\0';
  int32_t built = unc_table_build();
  if (built != kTableBuilt) return built;
  if (!input || input[0] == '\0') return kNoName;
  return kConverted;
}

// The full, normalised form of a local path into full[kPathBuffer]. false
// when the path cannot be made full or its full form needs more than
// kPathBuffer - 1 characters: cutting it would name another file.
bool full_normalised(const char* path, char* full) {
  uint32_t n = os::full_path_name(path, full, kPathBuffer);
  if (n == 0 || n >= kPathBuffer) return false;
  normalise_copy(full, full, kPathBuffer);
  return true;
}

// Stores name (its length given) into out when it fits with its terminator.
bool store(const char* name, size_t length, char* out, int32_t size) {
  if (!out || size < 1 || length + 1 > static_cast<size_t>(size)) return false;
  std::memmove(out, name, length + 1);
  return true;
}

const UncTable kEmptyTable = {nullptr, nullptr, nullptr, 0, 0};
const UncTable& table() { return platform_state.unc_table ? *platform_state.unc_table : kEmptyTable; }

}  // namespace

}  // namespace vrx::platform

using namespace vrx::platform;

extern "C" {

VRX_API int32_t pathtouncname(const char* path, char* out, int32_t size) {
  int32_t start = common_start(path, out, size);
  if (start != kConverted) return start;
  if (is_unc(path)) {
    // Already a UNC name: its normalised copy, cut to the buffer.
    if (!out || size < 1) return kConvertedTooLong;
    size_t length = std::strlen(path);
    normalise_copy(out, path, static_cast<uint32_t>(size));
    return length >= static_cast<size_t>(size) ? kConvertedTooLong : kConverted;
  }
  char full[kPathBuffer];
  if (!full_normalised(path, full)) return kNotConvertedTooLong;
  uint32_t length = static_cast<uint32_t>(std::strlen(full));
  const UncTable& t = table();
  int32_t status = unc_lookup(t.to_unc, t.pair_count, full, length, out, size);
  if (status != kNotConverted) return status;
  char work[2 * kPathBuffer];
  if (unc_resolve_substitute(full, work)) {
    status = unc_lookup(t.to_unc, t.pair_count, work, static_cast<uint32_t>(std::strlen(work)),
                        out, size);
    if (status != kNotConverted) return status;
  }
  return store(full, length, out, size) ? kNotConverted : kNotConvertedTooLong;
}

VRX_API int32_t unctopathname(const char* name, char* out, int32_t size) {
  int32_t start = common_start(name, out, size);
  if (start != kConverted) return start;
  const UncTable& t = table();
  if (is_unc(name)) {
    // A name the work buffer cannot hold whole is not looked up: its first
    // 259 characters may well lie in a share it does not lie in.
    if (std::strlen(name) >= kPathBuffer) return kNotConvertedTooLong;
    char work[kPathBuffer];
    normalise_copy(work, name, kPathBuffer);
    uint32_t length = static_cast<uint32_t>(std::strlen(work));
    int32_t status = unc_lookup(t.to_path, t.pair_count, work, length, out, size);
    if (status != kNotConverted) return status;
    return store(work, length, out, size) ? kNotConverted : kNotConvertedTooLong;
  }
  char full[kPathBuffer];
  if (!full_normalised(name, full)) return kNotConvertedTooLong;
  char work[2 * kPathBuffer];
  const char* result = unc_resolve_substitute(full, work) ? work : full;
  return store(result, std::strlen(result), out, size) ? kNotConverted : kNotConvertedTooLong;
}

}  // extern "C"
