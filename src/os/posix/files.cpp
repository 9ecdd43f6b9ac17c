// POSIX backend of the file handle services: open, read, write, position,
// truncate, size, close, the standard handles and the last error code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "os/os.h"
#include "os/posix/syscalls.h"

namespace vrx::os {

namespace {
thread_local uint32_t last_error_code = 0;

// Records the error code of the errno value left by a failed call.
void fail_with_errno() { last_error_code = posix::error_from_errno(errno); }

// Descriptor of a handle; the handle is the descriptor itself.
int fd_of(file_handle h) { return h >= 0 && h <= INT_MAX ? static_cast<int>(h) : -1; }

// True when `h` can name a descriptor; else sets error_invalid_handle.
bool valid(file_handle h) {
  if (fd_of(h) >= 0) return true;
  last_error_code = error_invalid_handle;
  return false;
}
}  // namespace

namespace posix {

namespace {
int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int real_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }

int real_atexit(void (*routine)()) { return ::atexit(routine); }

constexpr syscall_table real_syscalls{real_open,   ::read,        ::write,   ::lseek,
                                      ::ftruncate, real_fstat,    ::close,   real_stat,
                                      ::opendir,   ::readdir,     ::closedir, ::getcwd,
                                      ::gethostname, real_atexit};
}  // namespace

// Constant-initialised: valid before any code of the library runs.
syscall_table syscalls = real_syscalls;

void reset_syscalls() { syscalls = real_syscalls; }

bool native_name(const char* name, char* out, size_t size) {
  size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    if (i + 1 >= size) {
      last_error_code = error_filename_too_long;
      return false;
    }
    out[i] = name[i] == '\\' ? '/' : name[i];
  }
  out[i] = '\0';
  return true;
}

}  // namespace posix

uint32_t last_error() { return last_error_code; }
void set_last_error(uint32_t code) { last_error_code = code; }

file_handle open_file(const char* name, file_access access, file_disposition disposition) {
  char path[PATH_MAX];
  if (!name || !posix::native_name(name, path, sizeof path)) {
    if (!name) last_error_code = error_invalid_parameter;
    return invalid_file_handle;
  }
  if (path[0] == '\0') {
    last_error_code = error_path_not_found;
    return invalid_file_handle;
  }
  // Non-blocking for the open alone: opening a pipe that has no writer, or
  // a device that waits for a line, would otherwise wait without end. What
  // is not a file the caller may use is refused below, before any transfer.
  int flags = O_CLOEXEC | O_NONBLOCK | (access == file_access::read ? O_RDONLY : O_RDWR);
  if (disposition == file_disposition::create_always) flags |= O_CREAT | O_TRUNC;
  if (disposition == file_disposition::open_always) flags |= O_CREAT;
  // A pipe is written through a write-only descriptor. One that could also
  // read would be a reader of its own: a pipe whose real reader had gone
  // would fill and wait for ever instead of failing. Without any reader the
  // open fails at once. (A failing stat here only means "not known to be a
  // pipe": the open then reports what is wrong.)
  bool pipe_target = false;
  if (access == file_access::read_write) {
    struct stat before;
    if (posix::syscalls.stat(path, &before) == 0 && S_ISFIFO(before.st_mode)) {
      flags = (flags & ~O_ACCMODE) | O_WRONLY;
      pipe_target = true;
    }
  }
  int fd;
  do {
    fd = posix::syscalls.open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && pipe_target && errno == ENXIO) {
    last_error_code = kErrorPipeNotConnected;
    return invalid_file_handle;
  }
  if (fd < 0) {
    // A missing directory on the way is "path not found", a missing last
    // part "file not found": callers tell the two apart.
    int err = errno;
    if (err == ENOENT) {
      char* slash = std::strrchr(path, '/');
      if (slash && slash != path) {
        *slash = '\0';
        struct stat st;
        if (posix::syscalls.stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
          last_error_code = error_path_not_found;
          return invalid_file_handle;
        }
      }
    }
    errno = err;
    fail_with_errno();
    return invalid_file_handle;
  }
  // Refusals after the open: the descriptor is closed and the refusal's
  // code stays the one reported (a failing close adds nothing to it).
  auto refuse = [fd](uint32_t code) {
    posix::syscalls.close(fd);
    last_error_code = code;
    return invalid_file_handle;
  };
  struct stat st;
  if (posix::syscalls.fstat(fd, &st) != 0) return refuse(posix::error_from_errno(errno));
  // A directory is not a file (a Windows system cannot open one as a file
  // at all): refused with the code it gives there.
  if (S_ISDIR(st.st_mode)) return refuse(error_access_denied);
  // Reading takes regular files only: a pipe, socket or device never ends
  // or waits for input. Writing also takes a character device (a null
  // device, a terminal) and a pipe with a reader (opened write-only above;
  // one that became a pipe or stopped being one since is refused); a block
  // device or a socket is no place for the solver's files.
  bool writing = access == file_access::read_write;
  bool usable = S_ISFIFO(st.st_mode)
                    ? pipe_target
                    : !pipe_target && (S_ISREG(st.st_mode) || (writing && S_ISCHR(st.st_mode)));
  if (!usable) return refuse(kErrorBadFileType);
  // Transfers wait as on any file: non-blocking was for the open alone
  // (it would make a terminal's or a locked file's transfer fail at once).
  int fl = posix::syscalls.fcntl(fd, F_GETFL, 0);
  if (fl < 0 || posix::syscalls.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)
    return refuse(posix::error_from_errno(errno));
  // The files are read front to back; tell the system so. Advice only: a
  // system that does not take it reads the file all the same.
  if (S_ISREG(st.st_mode)) (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

bool read_file(file_handle h, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  if (!valid(h)) return false;
  ssize_t n;
  do {
    n = posix::syscalls.read(fd_of(h), buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    fail_with_errno();
    return false;
  }
  *got = static_cast<uint32_t>(n);
  return true;
}

namespace {
// Writes with SIGPIPE held back, so that a pipe without reader becomes the
// error code EPIPE instead of a signal that ends the process. A SIGPIPE
// raised by this write is taken off the pending set before the mask is
// restored; one that was pending before is left alone.
ssize_t write_without_sigpipe(int fd, const void* data, size_t size) {
  sigset_t pipe_only, old_mask, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  bool masked = pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask) == 0;
  ssize_t n = posix::syscalls.write(fd, data, size);
  int err = errno;
  if (masked) {
    if (n < 0 && err == EPIPE && !was_pending) {
      timespec zero{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }
  errno = err;
  return n;
}
}  // namespace

bool write_file(file_handle h, const void* data, uint32_t size) {
  if (!valid(h)) return false;
  const char* p = static_cast<const char*>(data);
  uint32_t left = size;
  while (left > 0) {
    ssize_t n = write_without_sigpipe(fd_of(h), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with_errno();
      return false;
    }
    if (n == 0) {  // nothing taken and no error: the device is full
      last_error_code = error_disk_full;
      return false;
    }
    p += n;
    left -= static_cast<uint32_t>(n);
  }
  return true;
}

bool set_file_position(file_handle h, int64_t distance, file_origin origin, int64_t* position) {
  if (!valid(h)) return false;
  int whence = origin == file_origin::begin ? SEEK_SET
               : origin == file_origin::current ? SEEK_CUR : SEEK_END;
  off_t at = posix::syscalls.lseek(fd_of(h), static_cast<off_t>(distance), whence);
  if (at < 0) {
    // With a valid origin, EINVAL means the new position would lie before
    // the start of the file: the code the system itself gives for that.
    if (errno == EINVAL)
      set_last_error(kErrorNegativeSeek);
    else
      fail_with_errno();
    return false;
  }
  if (position) *position = static_cast<int64_t>(at);
  return true;
}

bool truncate_file(file_handle h) {
  if (!valid(h)) return false;
  // A pipe or device has no end of its own to set: nothing to do.
  struct stat st;
  if (posix::syscalls.fstat(fd_of(h), &st) != 0) {
    fail_with_errno();
    return false;
  }
  if (!S_ISREG(st.st_mode)) return true;
  int64_t at = 0;
  if (!set_file_position(h, 0, file_origin::current, &at)) return false;
  if (posix::syscalls.ftruncate(fd_of(h), static_cast<off_t>(at)) != 0) {
    fail_with_errno();
    return false;
  }
  return true;
}

bool file_size(file_handle h, int64_t* size) {
  *size = 0;
  if (!valid(h)) return false;
  struct stat st;
  if (posix::syscalls.fstat(fd_of(h), &st) != 0) {
    fail_with_errno();
    return false;
  }
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool close_file(file_handle h) {
  if (!valid(h)) return false;
  if (posix::syscalls.close(fd_of(h)) != 0 && errno != EINTR) {
    fail_with_errno();
    return false;
  }
  return true;
}

file_handle standard_input() { return STDIN_FILENO; }
file_handle standard_output() { return STDOUT_FILENO; }

}  // namespace vrx::os
