/* Allocation recorder: preloaded into a program (LD_PRELOAD), it passes
 * every malloc, calloc, realloc, free and aligned allocation on to the C
 * library and appends one record per event to the file
 * "$VRX_ALLOC_TRACE.<pid>" (nothing is recorded when the variable is not
 * set). Each process of a program writes its own file.
 *
 * File: the 8 bytes "VRXTRC01", then records of three little-endian 64-bit
 * words: (kind << 56 | bytes), result address, old address (realloc) or 0.
 * Kinds: 1 allocate, 2 release, 3 resize; an allocation that failed is not
 * recorded. bench/trace_file.h reads it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);

enum { kAllocate = 1, kRelease = 2, kResize = 3 };
enum { kBufferWords = 3 * 21846 }; /* about 512 KiB */

static uint64_t buffer[kBufferWords];
static size_t used;      /* words in buffer */
static int fd = -1;      /* -1 not yet opened, -2 recording off */
static int lock_word;
static __thread int inside; /* the recorder's own calls are not recorded */

static void lock(void) {
  while (__atomic_test_and_set(&lock_word, __ATOMIC_ACQUIRE)) {
  }
}
static void unlock(void) { __atomic_clear(&lock_word, __ATOMIC_RELEASE); }

static void flush_locked(void) {
  size_t bytes = used * sizeof(uint64_t), done = 0;
  const char* p = (const char*)buffer;
  while (fd >= 0 && done < bytes) {
    ssize_t n = write(fd, p + done, bytes - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  used = 0;
}

static void open_locked(void) {
  const char* prefix = getenv("VRX_ALLOC_TRACE");
  char path[4096];
  if (!prefix || !*prefix) {
    fd = -2;
    return;
  }
  snprintf(path, sizeof path, "%s.%ld", prefix, (long)getpid());
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    fd = -2;
    return;
  }
  if (write(fd, "VRXTRC01", 8) != 8) fd = -2;
}

static void record(uint64_t kind, uint64_t bytes, const void* result, const void* old) {
  if (inside) return;
  inside = 1;
  lock();
  if (fd == -1) open_locked();
  if (fd >= 0) {
    if (used + 3 > kBufferWords) flush_locked();
    buffer[used++] = kind << 56 | (bytes & 0x00FFFFFFFFFFFFFFULL);
    buffer[used++] = (uint64_t)(uintptr_t)result;
    buffer[used++] = (uint64_t)(uintptr_t)old;
  }
  unlock();
  inside = 0;
}

/* A forked child starts a file of its own; the parent's unwritten records
 * stay the parent's. */
static void child_after_fork(void) {
  lock_word = 0;
  used = 0;
  if (fd >= 0) close(fd);
  fd = -1;
}

__attribute__((constructor)) static void start(void) {
  pthread_atfork(NULL, NULL, child_after_fork);
}

__attribute__((destructor)) static void finish(void) {
  lock();
  flush_locked();
  unlock();
}

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) record(kAllocate, n, p, NULL);
  return p;
}

void* calloc(size_t count, size_t size) {
  void* p = __libc_calloc(count, size);
  if (p) record(kAllocate, (uint64_t)count * size, p, NULL);
  return p;
}

void* realloc(void* old, size_t n) {
  void* p = __libc_realloc(old, n);
  if (!old) {
    if (p) record(kAllocate, n, p, NULL);
  } else if (n == 0) {
    record(kRelease, 0, old, NULL);
  } else if (p) {
    record(kResize, n, p, old);
  }
  return p;
}

void free(void* p) {
  if (!p) return;
  record(kRelease, 0, p, NULL);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  if (p) record(kAllocate, n, p, NULL);
  return p;
}

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  if (!p) return 12; /* ENOMEM */
  record(kAllocate, n, p, NULL);
  *out = p;
  return 0;
}
