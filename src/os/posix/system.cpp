// POSIX backend: time, page size, heap block extent, console width,
// temporary names, exit routines, the memory layer's hooks and environment
// variables.
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os/alloc.h"
#include "os/os.h"
#include "os/posix/syscalls.h"

namespace vrx::os {

int64_t time_now() { return static_cast<int64_t>(std::time(nullptr)); }

size_t page_size() {
  static size_t cached = 0;
  if (cached == 0) {
    long n = sysconf(_SC_PAGESIZE);
    cached = n > 0 ? static_cast<size_t>(n) : 4096;
  }
  return cached;
}

size_t heap_block_extent(const void* block) {
  return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

int console_width() {
  if (!isatty(STDOUT_FILENO)) return -1;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return -1;
  return ws.ws_col;
}

namespace {
bool is_directory(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

char* temp_name(const char* dir, const char* prefix, uint64_t* counter) {
  const char* tmp = std::getenv("TMP");
  const char* where = is_directory(tmp) ? tmp : is_directory(dir) ? dir : nullptr;
  if (!where) where = is_directory(std::getenv("TMPDIR")) ? std::getenv("TMPDIR") : "/tmp";
  if (!prefix) prefix = "";
  size_t dlen = std::strlen(where);
  bool slash = dlen > 0 && (where[dlen - 1] == '/' || where[dlen - 1] == '\\');
  // Process id and the caller's counter make the name unique within this
  // machine; a name that exists already is skipped.
  uint64_t own_counter = 0;
  if (!counter) counter = &own_counter;
  size_t cap = dlen + std::strlen(prefix) + 48;
  char* name = static_cast<char*>(rt_malloc(cap));
  if (!name) {
    errno = ENOMEM;
    return nullptr;
  }
  for (int attempt = 0; attempt < 100000; ++attempt) {
    std::snprintf(name, cap, "%s%s%s%lx%lu", where, slash ? "" : "/", prefix,
                  static_cast<unsigned long>(getpid()), static_cast<unsigned long>(++*counter));
    struct stat st;
    if (lstat(name, &st) != 0 && errno == ENOENT) return name;
  }
  rt_free(name);
  errno = EEXIST;
  return nullptr;
}

long env_get(const char* name, char* buf, size_t size) {
  if (!name || !*name) return -1;
  const char* value = std::getenv(name);
  if (!value) return -1;
  size_t len = std::strlen(value);
  if (buf && size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(buf, value, n);
    buf[n] = '\0';
  }
  return static_cast<long>(len);
}

uint32_t env_set(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return error_invalid_parameter;
  if (!value) {
    if (!std::getenv(name)) return kErrorEnvvarNotFound;
    return unsetenv(name) == 0 ? error_success : error_invalid_parameter;
  }
  return setenv(name, value, 1) == 0 ? error_success : error_not_enough_memory;
}

bool at_process_exit(void (*routine)()) { return posix::syscalls.atexit(routine) == 0; }

void write_trace_unit(int64_t unit, const uint64_t* words, int64_t nwords) {
  // No Fortran runtime is connected to the library here: the line is dropped.
  (void)unit;
  (void)words;
  (void)nwords;
}

int reserved_address_ranges(AddressRange* ranges, int max) {
  // The system keeps no ranges that the runtime heap could hand out.
  (void)ranges;
  (void)max;
  return 0;
}

}  // namespace vrx::os
