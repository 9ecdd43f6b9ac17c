// The raw POSIX calls behind the file services, reached through one table of
// function pointers so that tests can make any call fail.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "vrx_internal.h"

namespace vrx::os::posix {

// fcntl with one integer argument (the call itself is variadic).
inline int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// Every system call the OS layer makes. The defaults are the real
// calls; a test replaces an entry (and restores it with reset_syscalls()).
struct syscall_table {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*ftruncate)(int fd, off_t length);
  int (*fstat)(int fd, struct stat* st);
  int (*close)(int fd);
  int (*stat)(const char* path, struct stat* st);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  char* (*getcwd)(char* buf, size_t size);
  // Process services.
  int (*gethostname)(char* name, size_t size);
  int (*atexit)(void (*routine)());
  // Whether a name is taken, a symbolic link included (temporary names).
  // Last, with its real call as default, so the table's initialisers need
  // not name it.
  int (*lstat)(const char* path, struct stat* st) = ::lstat;
  // Reads or sets a descriptor's status flags (F_GETFL, F_SETFL: the open
  // clears the non-blocking flag it opened with).
  int (*fcntl)(int fd, int command, int argument) = real_fcntl;
};

// The table in use.
VRX_INTERNAL extern syscall_table syscalls;

// Puts the real calls back into every entry.
VRX_INTERNAL void reset_syscalls();

// Windows-numbered system error code for an errno value.
VRX_INTERNAL uint32_t error_from_errno(int err);

// Where the name sources of the local-path/UNC conversion are read from:
// the file-sharing service's configuration (its share sections' path
// entries) and the table of mounted file systems. Tests point these at
// files of their own; reset_name_sources() puts the system's paths back.
struct NameSourceFiles {
  const char* share_config;
  const char* mount_table;
};
VRX_INTERNAL extern NameSourceFiles name_source_files;

// Copies `name` into out[0..size-1] with every '\\' turned into '/'.
// false (last error error_filename_too_long) when it does not fit.
VRX_INTERNAL bool native_name(const char* name, char* out, size_t size);

}  // namespace vrx::os::posix
