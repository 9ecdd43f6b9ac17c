// The temporary-name loop, the same on every system over the primitives of
// temp_name.h.
#include "os/temp_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/alloc.h"
#include "os/os.h"

namespace vrx::os {

char* temp_name(const char* dir, const char* prefix, uint64_t* counter) {
  // TMP when it names a directory, else the caller's directory, else the
  // system's.
  char tmp[4096];
  long tmp_len = env_get("TMP", tmp, sizeof tmp);
  char system_tmp[4096];
  const char* where = tmp_len > 0 && static_cast<size_t>(tmp_len) < sizeof tmp && is_directory(tmp)
                          ? tmp
                      : is_directory(dir) ? dir
                                          : system_temp_directory(system_tmp, sizeof system_tmp);
  if (!prefix) prefix = "";
  size_t dlen = std::strlen(where);
  bool slash = dlen > 0 && (where[dlen - 1] == '/' || where[dlen - 1] == '\\');
  // Process number and the caller's counter make the name unique within
  // this machine; a name that exists already is skipped.
  uint64_t own_counter = 0;
  if (!counter) counter = &own_counter;
  size_t cap = dlen + std::strlen(prefix) + 48;
  char* name = static_cast<char*>(rt_malloc(cap));
  if (!name) {
    errno = ENOMEM;
    return nullptr;
  }
  // A name the system cannot check ends the search at once with the
  // system's errno: trying further names would only repeat the failure.
  const unsigned long long process = process_number();
  for (int attempt = 0; attempt < 100000; ++attempt) {
    std::snprintf(name, cap, "%s%s%s%llx%llu", where, slash ? "" : "/", prefix, process,
                  static_cast<unsigned long long>(++*counter));
    NameState state = name_state(name);
    if (state == NameState::free) return name;
    if (state == NameState::unknown) {
      int err = errno;
      rt_free(name);
      errno = err;
      return nullptr;
    }
  }
  rt_free(name);
  errno = EEXIST;
  return nullptr;
}

}  // namespace vrx::os
