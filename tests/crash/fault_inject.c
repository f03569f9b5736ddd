/* A preload library for the crash sweep: counts the calls that change files below one folder
 * (rename, write, fsync, unlink and their relatives) and, at the chosen one, kills the process
 * or fails the call with ENOSPC or EIO, as a full disk, a failing disk or a power cut would.
 * It can also make the clock and the random ids fixed, so two runs of one command write the
 * same bytes.
 *
 *   VOZ_FAULT_ROOT    only calls on paths below this folder count
 *   VOZ_FAULT_AT      the 1-based number of the counted call to fail (0 or unset: none)
 *   VOZ_FAULT_MODE    kill, enospc or eio
 *   VOZ_FAULT_COUNT   a file that holds the number of counted calls so far
 *   VOZ_FAULT_TRACE   a file that receives one line per counted call: its number, the call and
 *                     the path it changes ("12 rename a/.voz-1.tmp b/chapter.md")
 *   VOZ_FAULT_FIXED   when set, the wall clock stands still and random bytes come from a
 *                     counter, started at VOZ_FAULT_SEED (0 when unset)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static const char* root;
static size_t root_len;
static long fail_at;
static int mode;  /* 0 kill, 1 ENOSPC, 2 EIO */
static int count_fd = -1;
static int trace_fd = -1;
static int fixed;
static atomic_long counted;
static atomic_ulong uuid_counter;
static atomic_ulong random_counter;
static atomic_ulong random_calls;

__attribute__((constructor)) static void init(void) {
  root = getenv("VOZ_FAULT_ROOT");
  root_len = root ? strlen(root) : 0;
  const char* at = getenv("VOZ_FAULT_AT");
  fail_at = at ? atol(at) : 0;
  const char* m = getenv("VOZ_FAULT_MODE");
  mode = !m || strcmp(m, "kill") == 0 ? 0 : strcmp(m, "enospc") == 0 ? 1 : 2;
  const char* count = getenv("VOZ_FAULT_COUNT");
  if (count) count_fd = (int)syscall(SYS_openat, AT_FDCWD, count, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const char* trace = getenv("VOZ_FAULT_TRACE");
  if (trace)
    trace_fd = (int)syscall(SYS_openat, AT_FDCWD, trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  fixed = getenv("VOZ_FAULT_FIXED") != NULL;
  const char* seed = getenv("VOZ_FAULT_SEED");
  const unsigned long start = seed ? strtoul(seed, NULL, 10) * 1000003UL : 0;
  atomic_store(&uuid_counter, start);
  atomic_store(&random_counter, start);
  atomic_store(&random_calls, start);
}

static int below_root(const char* path) {
  if (!root_len || !path) return 0;
  char buf[PATH_MAX];
  if (path[0] != '/') {
    /* relative to the working folder */
    if (!getcwd(buf, sizeof buf)) return 0;
    size_t n = strlen(buf);
    if (n + 1 + strlen(path) >= sizeof buf) return 0;
    buf[n] = '/';
    strcpy(buf + n + 1, path);
    path = buf;
  }
  return strncmp(path, root, root_len) == 0 && (path[root_len] == '/' || path[root_len] == '\0');
}

static int fd_below_root(int fd) {
  if (!root_len) return 0;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return below_root(target);
}

static int dirfd_path_below_root(int dirfd, const char* path) {
  if (!path) return 0;
  if (path[0] == '/' || dirfd == AT_FDCWD) return below_root(path);
  return fd_below_root(dirfd);
}

/* The path a descriptor, or a name relative to a folder descriptor, stands for (for the trace). */
static const char* fd_path(int fd, const char* name, char* out, size_t size) {
  if (name && (name[0] == '/' || fd == AT_FDCWD)) return name;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  if (n < 0) n = 0;
  out[n] = '\0';
  if (name && (size_t)n + 1 + strlen(name) < size) {
    out[n] = '/';
    strcpy(out + n + 1, name);
  }
  return out;
}

/* The same, only while tracing (nothing else needs it). */
static const char* traced(int fd, const char* name, char* out, size_t size) {
  return trace_fd >= 0 ? fd_path(fd, name, out, size) : NULL;
}

/* Counts one call (`call` on `a`, and `b` for a rename); answers 0 to go on, or -1 with errno set
 * to fail it (a kill never returns). */
static int fault_point(const char* call, const char* a, const char* b) {
  long n = atomic_fetch_add(&counted, 1) + 1;
  if (count_fd >= 0) {
    char buf[32];
    int len = snprintf(buf, sizeof buf, "%ld\n", n);
    syscall(SYS_pwrite64, count_fd, buf, (size_t)len, (off_t)0);
  }
  if (trace_fd >= 0) {
    char line[2 * PATH_MAX + 64];
    int len = snprintf(line, sizeof line, "%ld %s %s%s%s\n", n, call, a ? a : "", b ? " " : "", b ? b : "");
    if (len > (int)sizeof line - 1) len = (int)sizeof line - 1;
    syscall(SYS_write, trace_fd, line, (size_t)len);
  }
  if (fail_at <= 0 || n != fail_at) return 0;
  if (mode == 0) {
    syscall(SYS_kill, getpid(), SIGKILL);
    for (;;) pause();
  }
  errno = mode == 1 ? ENOSPC : EIO;
  return -1;
}

#define REAL(name, ret, ...)                                     \
  static ret (*real_##name)(__VA_ARGS__);                        \
  if (!real_##name) real_##name = (ret(*)(__VA_ARGS__))dlsym(RTLD_NEXT, #name)

int rename(const char* a, const char* b) {
  REAL(rename, int, const char*, const char*);
  if ((below_root(a) || below_root(b)) && fault_point("rename", a, b) != 0) return -1;
  return real_rename(a, b);
}

int renameat(int da, const char* a, int db, const char* b) {
  REAL(renameat, int, int, const char*, int, const char*);
  char pa[PATH_MAX], pb[PATH_MAX];
  if ((dirfd_path_below_root(da, a) || dirfd_path_below_root(db, b)) &&
      fault_point("rename", traced(da, a, pa, sizeof pa), traced(db, b, pb, sizeof pb)) != 0)
    return -1;
  return real_renameat(da, a, db, b);
}

int renameat2(int da, const char* a, int db, const char* b, unsigned flags) {
  REAL(renameat2, int, int, const char*, int, const char*, unsigned);
  char pa[PATH_MAX], pb[PATH_MAX];
  if ((dirfd_path_below_root(da, a) || dirfd_path_below_root(db, b)) &&
      fault_point("rename", traced(da, a, pa, sizeof pa), traced(db, b, pb, sizeof pb)) != 0)
    return -1;
  return real_renameat2(da, a, db, b, flags);
}

int unlink(const char* p) {
  REAL(unlink, int, const char*);
  if (below_root(p) && fault_point("unlink", p, NULL) != 0) return -1;
  return real_unlink(p);
}

int unlinkat(int d, const char* p, int flags) {
  REAL(unlinkat, int, int, const char*, int);
  char pp[PATH_MAX];
  if (dirfd_path_below_root(d, p) && fault_point("unlink", traced(d, p, pp, sizeof pp), NULL) != 0) return -1;
  return real_unlinkat(d, p, flags);
}

int rmdir(const char* p) {
  REAL(rmdir, int, const char*);
  if (below_root(p) && fault_point("rmdir", p, NULL) != 0) return -1;
  return real_rmdir(p);
}

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write, ssize_t, int, const void*, size_t);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("write", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  REAL(pwrite, ssize_t, int, const void*, size_t, off_t);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("write", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_pwrite(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  REAL(pwrite64, ssize_t, int, const void*, size_t, off_t);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("write", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_pwrite64(fd, buf, n, off);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
  REAL(writev, ssize_t, int, const struct iovec*, int);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("write", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_writev(fd, iov, n);
}

int fsync(int fd) {
  REAL(fsync, int, int);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("fsync", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, int, int);
  char pf[PATH_MAX];
  if (fd_below_root(fd) && fault_point("fsync", traced(fd, NULL, pf, sizeof pf), NULL) != 0) return -1;
  return real_fdatasync(fd);
}

/* ---- a fixed clock and counted ids, for runs that write the same bytes ---- */

static const time_t kFixedSeconds = 1800000000;

int clock_gettime(clockid_t id, struct timespec* ts) {
  REAL(clock_gettime, int, clockid_t, struct timespec*);
  if (fixed && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
    ts->tv_sec = kFixedSeconds;
    ts->tv_nsec = 0;
    return 0;
  }
  return real_clock_gettime(id, ts);
}

int gettimeofday(struct timeval* tv, void* tz) {
  REAL(gettimeofday, int, struct timeval*, void*);
  if (fixed) {
    tv->tv_sec = kFixedSeconds;
    tv->tv_usec = 0;
    return 0;
  }
  return real_gettimeofday(tv, tz);
}

time_t time(time_t* t) {
  REAL(time, time_t, time_t*);
  if (!fixed) return real_time(t);
  if (t) *t = kFixedSeconds;
  return kFixedSeconds;
}

/* Random bytes from a counter, for the ids made from them (libuuid draws through getrandom). */
ssize_t getrandom(void* buf, size_t n, unsigned flags) {
  REAL(getrandom, ssize_t, void*, size_t, unsigned);
  if (!fixed) return real_getrandom(buf, n, flags);
  unsigned char* out = buf;
  for (size_t i = 0; i < n; ++i) {
    unsigned long z = atomic_fetch_add(&random_counter, 1) * 0x9e3779b97f4a7c15UL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9UL;
    out[i] = (unsigned char)(z >> 56);
  }
  return (ssize_t)n;
}

/* libuuid also mixes in random(), seeded from the process id */
long random(void) {
  REAL(random, long, void);
  if (!fixed) return real_random();
  unsigned long z = (atomic_fetch_add(&random_calls, 1) + 1) * 0x9e3779b97f4a7c15UL;
  return (long)((z ^ (z >> 31)) & 0x7fffffffUL);
}

/* and jrand48(), seeded from the process and thread ids */
long jrand48(unsigned short xsubi[3]) {
  REAL(jrand48, long, unsigned short*);
  if (!fixed) return real_jrand48(xsubi);
  (void)xsubi;
  return 0;
}

typedef unsigned char uuid_bytes[16];
void uuid_generate_random(uuid_bytes out) {
  REAL(uuid_generate_random, void, uuid_bytes);
  if (!fixed) {
    real_uuid_generate_random(out);
    return;
  }
  unsigned long n = atomic_fetch_add(&uuid_counter, 1) + 1;
  memset(out, 0x5a, 16);
  for (int i = 0; i < 8; ++i) out[15 - i] = (unsigned char)(n >> (8 * i));
  out[6] = (out[6] & 0x0F) | 0x40;
  out[8] = (out[8] & 0x3F) | 0x80;
}
