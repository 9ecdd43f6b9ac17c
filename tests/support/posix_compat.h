/* The few POSIX calls the test programs use, for the Windows build (mingw-w64
 * under Wine or on Windows). Included ahead of every test source there by
 * the build (-include); on other systems it is empty. Plain C where it can
 * be, so that the C example programs take it too. */
#ifndef VRX_TEST_POSIX_COMPAT_H
#define VRX_TEST_POSIX_COMPAT_H
#ifdef _WIN32

/* 64-bit off_t, so that truncate() makes files beyond 4 GiB as on POSIX. */
#ifndef _FILE_OFFSET_BITS
#  define _FILE_OFFSET_BITS 64
#endif

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif
/* The system's environment block; the runtime's getenv reads a copy of
 * its own, which _putenv_s keeps in step. */
__declspec(dllimport) int __stdcall SetEnvironmentVariableA(const char* name, const char* value);
#ifdef __cplusplus
}
#endif

/* setenv: both copies of the environment. The runtime's copy cannot hold
 * an empty value; the system's block, which the library reads, then holds
 * it. */
static inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  if (_putenv_s(name, value) != 0) return -1;
  if (value[0] == '\0') SetEnvironmentVariableA(name, "");
  return 0;
}

static inline int unsetenv(const char* name) {
  _putenv_s(name, "");
  SetEnvironmentVariableA(name, NULL);
  return 0;
}

#ifdef __cplusplus
/* The current directory with '/' separators, the form in which the
 * library hands back names on every system (tests compare the two). */
inline char* vrx_test_getcwd(char* buffer, int size) {
  if (!_getcwd(buffer, size)) return NULL;
  for (char* p = buffer; *p; ++p)
    if (*p == '\\') *p = '/';
  return buffer;
}
#  define getcwd vrx_test_getcwd

/* Files the tests open themselves are binary, as on POSIX, so that what
 * the library writes is compared byte for byte. */
inline const int vrx_test_binary_files = (_fmode = _O_BINARY, 0);

/* File mode bits keep nobody from reading a file here: every user is what
 * root is on POSIX, for tests that ask. */
inline int geteuid() { return 0; }

inline int mkdir(const char* path, int /*mode*/) { return _mkdir(path); }

/* truncate with a 64-bit length (the runtime's takes 32 bits). */
inline int truncate(const char* path, long long length) {
  int fd = _open(path, _O_WRONLY | _O_BINARY);
  if (fd < 0) return -1;
  int rc = _chsize_s(fd, length) == 0 ? 0 : -1;
  _close(fd);
  return rc;
}

inline int pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY); }

/* Only the question "is this descriptor open?" is asked. */
#  ifndef F_GETFD
#    define F_GETFD 1
#  endif
inline int fcntl(int fd, int /*command*/) { return _get_osfhandle(fd) == -1 ? -1 : 0; }
#endif /* __cplusplus */

#endif /* _WIN32 */
#endif /* VRX_TEST_POSIX_COMPAT_H */
