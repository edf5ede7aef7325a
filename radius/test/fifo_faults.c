// Test-only LD_PRELOAD library: brings about the moments that no local user
// can bring about on the real path, so that the guards against them can be
// seen at work. Each fault is chosen by an environment variable; without
// one the calls pass straight through. What it did is appended as lines to
// the file SIM_FAULT_LOG names (if any).
//
// SIM_SWAP_AFTER_STAT="NAME:OTHER" (in palvend): right after each fstatat of
// NAME inside a directory, NAME and OTHER of that directory change places
// (as a renameat2 RENAME_EXCHANGE of another user could between the check
// and the open). Logs "swap NAME <result>".
//
// SIM_FIXED_RANDOM=1 (in a lookup): getrandom fills every buffer with 0xab
// until the first mkfifo in "/var/NSSRADIUSQ.d" has been tried; later calls
// are the kernel's.
//
// SIM_MKFIFO_FAULT (in a lookup), for mkfifo of its own answer FIFO
// ("/var/NSSRADIUSQ.*"), which then reports success:
//   "owner": the FIFO made belongs to uid and gid 1234;
//   "mode":  the FIFO made has mode 0666, and chmod of it does nothing;
//   "file":  a regular file of mode 0600 is made in its place, holding the
//            bytes of the file SIM_MKFIFO_FILE names.
// Every mkfifo of an answer FIFO logs "mkfifo PATH <result>" (0 or errno).
//
// SIM_STOP_IN_WAIT=1 (in a lookup): the first poll after its answer FIFO was
// made stops the process (SIGSTOP) before it waits.

#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static const char answerPrefix[] = "/var/NSSRADIUSQ.";
static const char privateDir[] = "/var/NSSRADIUSQ.d/";

static int privateMkfifoTried;
static int answerFifoMade;

static void* next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

static void note(const char* format, ...)
{
    const char* path = getenv("SIM_FAULT_LOG");
    if (!path)
        return;
    int saved = errno;
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0 && n > 0)
    {
        size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
        if (write(fd, line, len) < 0)
        {}
    }
    if (fd >= 0)
        close(fd);
    errno = saved;
}

static void swapAfterStat(int dir, const char* name)
{
    const char* spec = getenv("SIM_SWAP_AFTER_STAT");
    const char* colon = spec ? strchr(spec, ':') : NULL;
    if (!colon || dir == AT_FDCWD || strncmp(name, spec, (size_t)(colon - spec)) != 0 ||
        name[colon - spec] != '\0')
        return;
    int saved = errno;
    long r = syscall(SYS_renameat2, dir, name, dir, colon + 1, 2 /* RENAME_EXCHANGE */);
    note("swap %s %d\n", name, r == 0 ? 0 : errno);
    errno = saved;
}

EXPORT int fstatat(int dir, const char* name, struct stat* st, int flags)
{
    int (*real)(int, const char*, struct stat*, int) =
        (int (*)(int, const char*, struct stat*, int))next("fstatat");
    int r = real(dir, name, st, flags);
    swapAfterStat(dir, name);
    return r;
}

EXPORT int fstatat64(int dir, const char* name, struct stat64* st, int flags)
{
    int (*real)(int, const char*, struct stat64*, int) =
        (int (*)(int, const char*, struct stat64*, int))next("fstatat64");
    int r = real(dir, name, st, flags);
    swapAfterStat(dir, name);
    return r;
}

EXPORT ssize_t getrandom(void* buf, size_t len, unsigned int flags)
{
    if (getenv("SIM_FIXED_RANDOM") && !privateMkfifoTried)
    {
        memset(buf, 0xab, len);
        return (ssize_t)len;
    }
    return syscall(SYS_getrandom, buf, len, flags);
}

static int copyInto(const char* path, const char* from)
{
    int in = from ? open(from, O_RDONLY | O_CLOEXEC) : -1;
    int out = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    char buf[4096];
    ssize_t n = 0;
    while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, (size_t)n) != n)
            n = -1;
    int ok = in >= 0 && out >= 0 && n == 0;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return ok ? 0 : -1;
}

static int faultyMkfifo(const char* path, mode_t mode)
{
    int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))next("mkfifo");
    const char* fault = getenv("SIM_MKFIFO_FAULT");
    if (!fault)
        return real(path, mode);
    if (strcmp(fault, "owner") == 0)
        return real(path, mode) == 0 && chown(path, 1234, 1234) == 0 ? 0 : -1;
    if (strcmp(fault, "mode") == 0)
    {
        int (*realChmod)(const char*, mode_t) = (int (*)(const char*, mode_t))next("chmod");
        return real(path, 0666) == 0 && realChmod(path, 0666) == 0 ? 0 : -1;
    }
    if (strcmp(fault, "file") == 0)
        return copyInto(path, getenv("SIM_MKFIFO_FILE"));
    return real(path, mode);
}

EXPORT int mkfifo(const char* path, mode_t mode)
{
    if (strncmp(path, answerPrefix, sizeof answerPrefix - 1) != 0)
    {
        int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))next("mkfifo");
        return real(path, mode);
    }
    int r = faultyMkfifo(path, mode);
    note("mkfifo %s %d\n", path, r == 0 ? 0 : errno);
    if (strncmp(path, privateDir, sizeof privateDir - 1) == 0)
        privateMkfifoTried = 1;
    if (r == 0)
        answerFifoMade = 1;
    return r;
}

EXPORT int chmod(const char* path, mode_t mode)
{
    const char* fault = getenv("SIM_MKFIFO_FAULT");
    if (fault && strcmp(fault, "mode") == 0 &&
        strncmp(path, answerPrefix, sizeof answerPrefix - 1) == 0)
        return 0;
    int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))next("chmod");
    return real(path, mode);
}

EXPORT int poll(struct pollfd* fds, nfds_t count, int timeout)
{
    if (answerFifoMade && getenv("SIM_STOP_IN_WAIT"))
    {
        answerFifoMade = 0;
        raise(SIGSTOP);
    }
    int (*real)(struct pollfd*, nfds_t, int) = (int (*)(struct pollfd*, nfds_t, int))next("poll");
    return real(fds, count, timeout);
}
