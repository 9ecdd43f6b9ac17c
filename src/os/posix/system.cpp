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
#include "os/temp_name.h"

namespace vrx::os {

int64_t time_now() { return static_cast<int64_t>(std::time(nullptr)); }

// The value is cached after the first call; 4096 is used when sysconf gives no positive answer.
size_t page_size() {
  static size_t cached = 0;
  if (cached == 0) {
    long n = sysconf(_SC_PAGESIZE);
    cached = n > 0 ? static_cast<size_t>(n) : 4096;
  }
  return cached;
}

// Gives the block's usable size, which may exceed the size asked for; a null block gives 0.
size_t heap_block_extent(const void* block) {
  return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

// -1 when standard output is not a terminal or the terminal reports zero columns.
int console_width() {
  if (!isatty(STDOUT_FILENO)) return -1;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return -1;
  return ws.ws_col;
}

bool is_directory(const char* path) {
  struct stat st;
  return path && *path && posix::syscalls.stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// TMPDIR is used only when it names a directory and fits with its terminator: with size 10,
// "/var/tmp/x" (10 characters) falls back to "/tmp".
const char* system_temp_directory(char* buffer, size_t size) {
  const char* tmpdir = std::getenv("TMPDIR");
  if (!is_directory(tmpdir) || std::strlen(tmpdir) >= size) return "/tmp";
  std::snprintf(buffer, size, "%s", tmpdir);
  return buffer;
}

uint64_t process_number() { return static_cast<uint64_t>(getpid()); }

// lstat counts a dangling symbolic link as taken; any errno but ENOENT leaves the answer unknown,
// with errno kept for the caller.
NameState name_state(const char* path) {
  struct stat st;
  if (posix::syscalls.lstat(path, &st) == 0) return NameState::taken;
  return errno == ENOENT ? NameState::free : NameState::unknown;
}

// Returns the full length even when truncated: value "abcdef" with size 4 stores "abc" and returns
// 6.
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
  // A name containing '=' is refused, as setenv would reject it.
  if (!name || !*name || std::strchr(name, '=')) return error_invalid_parameter;
  if (!value) {
    if (!std::getenv(name)) return kErrorEnvvarNotFound;
    return unsetenv(name) == 0 ? error_success : error_invalid_parameter;
  }
  return setenv(name, value, 1) == 0 ? error_success : error_not_enough_memory;
}

bool at_process_exit(void (*routine)()) { return posix::syscalls.atexit(routine) == 0; }

}  // namespace vrx::os
