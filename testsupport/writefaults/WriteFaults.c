// Loaded with LD_PRELOAD into a test program: makes chosen writes, flushes, renames and folder
// creations under one folder fail with a chosen error, the way a full or failing disk does.
// Calls elsewhere, and every call while nothing is armed, go straight to the C library.
#define _GNU_SOURCE
#include "testsupport/writefaults/WriteFaults.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char folder[PATH_MAX];
static size_t folderLength;
static int armedOperations;
static long failAt;  // 1-based call number among the armed operations; 0 counts only
static int failError;
static int failFromThenOn;
static long seen;
static long calls[KIV_WRITE_FAULT_OPERATION_COUNT];
static long injected;

static void* next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) abort();
  return symbol;
}

#define REAL(name) \
  static __typeof__(&name) real = NULL; \
  if (!real) real = (__typeof__(&name))next(#name)

static int under(const char* path) {
  if (!path || folderLength == 0) return 0;
  return strncmp(path, folder, folderLength) == 0 && (path[folderLength] == '\0' || path[folderLength] == '/');
}

static int pathUnder(int dirfd, const char* path) {
  if (!path) return 0;
  if (path[0] == '/') return under(path);
  char base[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, base, sizeof base - 1);
    if (n < 0) return 0;
    base[n] = '\0';
  }
  char full[PATH_MAX * 2];
  snprintf(full, sizeof full, "%s/%s", base, path);
  return under(full);
}

static int fdUnder(int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  return under(path);
}

// Whether this call fails, and counts it. `isUnder` is only asked while something is armed.
static int shouldFail(int operation, int isUnder) {
  if (!isUnder) return 0;
  int fail = 0;
  pthread_mutex_lock(&lock);
  if (armedOperations & (1 << operation)) {
    ++calls[operation];
    ++seen;
    if (failAt > 0 && (seen == failAt || (failFromThenOn && seen > failAt))) {
      fail = 1;
      ++injected;
    }
  }
  pthread_mutex_unlock(&lock);
  return fail;
}

static int armed(int operation) {
  pthread_mutex_lock(&lock);
  int a = (armedOperations & (1 << operation)) != 0;
  pthread_mutex_unlock(&lock);
  return a;
}

static int failFd(int operation, int fd) { return armed(operation) && shouldFail(operation, fdUnder(fd)); }

static int failPath(int operation, int dirfd, const char* path) {
  return armed(operation) && shouldFail(operation, pathUnder(dirfd, path));
}

static int currentError(void) {
  pthread_mutex_lock(&lock);
  int e = failError;
  pthread_mutex_unlock(&lock);
  return e;
}

void kiv_write_faults_arm(const char* under, int operations, long nth, int error, int fromThenOn) {
  char resolved[PATH_MAX];
  const char* path = realpath(under, resolved) ? resolved : under;
  pthread_mutex_lock(&lock);
  snprintf(folder, sizeof folder, "%s", path);
  folderLength = strlen(folder);
  while (folderLength > 1 && folder[folderLength - 1] == '/') folder[--folderLength] = '\0';
  armedOperations = operations;
  failAt = nth;
  failError = error;
  failFromThenOn = fromThenOn;
  seen = 0;
  injected = 0;
  memset(calls, 0, sizeof calls);
  pthread_mutex_unlock(&lock);
}

void kiv_write_faults_disarm(void) {
  pthread_mutex_lock(&lock);
  armedOperations = 0;
  failAt = 0;
  pthread_mutex_unlock(&lock);
}

long kiv_write_faults_calls(int operation) {
  pthread_mutex_lock(&lock);
  long n = operation >= 0 && operation < KIV_WRITE_FAULT_OPERATION_COUNT ? calls[operation] : 0;
  pthread_mutex_unlock(&lock);
  return n;
}

long kiv_write_faults_injected(void) {
  pthread_mutex_lock(&lock);
  long n = injected;
  pthread_mutex_unlock(&lock);
  return n;
}

#define FAIL_WITH(value) \
  do { \
    errno = currentError(); \
    return value; \
  } while (0)

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  if (failFd(KIV_WRITE_FAULT_WRITE, fd)) FAIL_WITH(-1);
  return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  REAL(pwrite);
  if (failFd(KIV_WRITE_FAULT_WRITE, fd)) FAIL_WITH(-1);
  return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  REAL(pwrite64);
  if (failFd(KIV_WRITE_FAULT_WRITE, fd)) FAIL_WITH(-1);
  return real(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  REAL(writev);
  if (failFd(KIV_WRITE_FAULT_WRITE, fd)) FAIL_WITH(-1);
  return real(fd, parts, count);
}

int fsync(int fd) {
  REAL(fsync);
  if (failFd(KIV_WRITE_FAULT_FSYNC, fd)) FAIL_WITH(-1);
  return real(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  if (failFd(KIV_WRITE_FAULT_FSYNC, fd)) FAIL_WITH(-1);
  return real(fd);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (armed(KIV_WRITE_FAULT_RENAME) &&
      shouldFail(KIV_WRITE_FAULT_RENAME, pathUnder(AT_FDCWD, from) || pathUnder(AT_FDCWD, to)))
    FAIL_WITH(-1);
  return real(from, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
  REAL(renameat);
  if (armed(KIV_WRITE_FAULT_RENAME) &&
      shouldFail(KIV_WRITE_FAULT_RENAME, pathUnder(fromFd, from) || pathUnder(toFd, to)))
    FAIL_WITH(-1);
  return real(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags) {
  REAL(renameat2);
  if (armed(KIV_WRITE_FAULT_RENAME) &&
      shouldFail(KIV_WRITE_FAULT_RENAME, pathUnder(fromFd, from) || pathUnder(toFd, to)))
    FAIL_WITH(-1);
  return real(fromFd, from, toFd, to, flags);
}

// A folder that exists already is EEXIST on any disk, full or not: only a new one can fail.
static int isNew(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  if (armed(KIV_WRITE_FAULT_MKDIR) && isNew(AT_FDCWD, path) && failPath(KIV_WRITE_FAULT_MKDIR, AT_FDCWD, path))
    FAIL_WITH(-1);
  return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  if (armed(KIV_WRITE_FAULT_MKDIR) && isNew(dirfd, path) && failPath(KIV_WRITE_FAULT_MKDIR, dirfd, path))
    FAIL_WITH(-1);
  return real(dirfd, path, mode);
}
