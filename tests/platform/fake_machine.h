// A machine of the test's own for the path conversion: its host name, the
// directories it shares and its local roots, served through the OS layer's
// replaceable name sources. A source may answer differently in the table
// build's second pass, to show what the build does when the passes disagree.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"

namespace fake_machine {

namespace os = vrx::os;

struct Share {
  std::string name;
  std::string path;  // empty: the share has no local path (contributes nothing)
};

struct Location {
  std::string root;
  std::string target;
  os::LocationKind kind;
};

struct Machine {
  bool unsupported = false;
  std::string host = "NODE1";
  uint32_t host_error = 0;     // non-zero: the host name cannot be read, with this code
  bool shares_fail = false;    // the share enumeration fails
  bool locations_fail = false; // the local roots cannot be read
  std::vector<Share> shares;
  std::vector<Location> locations;
  // Answers of the build's second pass, when set (same number of entries).
  std::vector<Share> shares_second;
  std::vector<Location> locations_second;
  // Bookkeeping: passes seen and snapshots still held.
  int share_pass = 0;
  int location_pass = 0;
  int held = 0;
};

inline Machine machine;

inline bool store(const std::string& s, char* buffer, uint32_t size) {
  if (s.size() + 1 > size) return false;
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  return true;
}

inline void install() {
  os::name_sources.unsupported_system = [] { return machine.unsupported; };
  os::name_sources.host_name = [](char* buffer, uint32_t size) -> uint32_t {
    if (machine.host_error != 0) {
      os::set_last_error(machine.host_error);
      return 0;
    }
    return store(machine.host, buffer, size) ? static_cast<uint32_t>(machine.host.size()) : 0;
  };
  os::name_sources.enumerate_shares = []() -> int64_t {
    if (machine.shares_fail) return -1;
    ++machine.held;
    return static_cast<int64_t>(machine.shares.size());
  };
  os::name_sources.share_entry = [](uint32_t i, char* name, uint32_t name_size, char* path,
                                    uint32_t path_size) {
    if (i == 0) ++machine.share_pass;
    const auto& list =
        machine.share_pass > 1 && !machine.shares_second.empty() ? machine.shares_second
                                                                 : machine.shares;
    if (i >= list.size() || list[i].path.empty()) return false;
    return store(list[i].name, name, name_size) && store(list[i].path, path, path_size);
  };
  os::name_sources.release_shares = [] { --machine.held; };
  os::name_sources.enumerate_locations = []() -> int64_t {
    if (machine.locations_fail) return -1;
    ++machine.held;
    return static_cast<int64_t>(machine.locations.size());
  };
  os::name_sources.location_entry = [](uint32_t i, char* root, uint32_t root_size, char* target,
                                       uint32_t target_size) {
    if (i == 0) ++machine.location_pass;
    const auto& list = machine.location_pass > 1 && !machine.locations_second.empty()
                           ? machine.locations_second
                           : machine.locations;
    if (i >= list.size() || !store(list[i].root, root, root_size) ||
        !store(list[i].target, target, target_size))
      return os::LocationKind::other;
    return list[i].kind;
  };
  os::name_sources.release_locations = [] { --machine.held; };
}

}  // namespace fake_machine
