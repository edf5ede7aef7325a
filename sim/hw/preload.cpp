// Test-only stand-in for i2c-dev and the XDMA driver. Loaded with LD_PRELOAD
// (or linked into a test program), it replaces the C library's open, close,
// ioctl, read, write, fcntl, mmap and poll: the calls on "/dev/i2c-N" and
// "/dev/i2c/N" go to the simulated nodes while SIM_I2C_MODEL names a model
// file (i2c_nodes.cpp), those on "/dev/aspeed-xdma" to the simulated engine
// while SIM_XDMA_MODEL names one (xdma_node.cpp). Everything else passes
// through to the C library.

#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include <bmc/export.h>
#include "i2c_nodes.hpp"
#include "preload_io.hpp"
#include "xdma_node.hpp"

namespace i2c = sim::i2c;
namespace preload = sim::preload;
namespace xdma = sim::xdma;

namespace
{

// Finds the definition of name that comes after this library in the search order, so a wrapper can
// hand the call on. It returns null when nothing else defines the name, and every caller checks
// for that.
template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using OpenAt2Fn = int (*)(int, const char*, int);

// Forwards to the next definition of name, or straight to the openat system call when no library
// provides one.
int passOpenAt(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (auto fn = next<OpenAtFn>(name))
        return fn(dirfd, path, flags, mode);
    return static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
}

// The mode argument exists only with O_CREAT or O_TMPFILE, and reading it otherwise would take a
// value the caller never passed. O_TMPFILE spans several flag bits, so the whole mask is compared.
mode_t modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

BMC_EXPORT int __open_2(const char* path, int flags);
BMC_EXPORT int __open64_2(const char* path, int flags);
BMC_EXPORT int __openat_2(int dirfd, const char* path, int flags);
BMC_EXPORT int __openat64_2(int dirfd, const char* path, int flags);

// The I2C simulator is tried first, then the XDMA engine; whichever owns the path returns true and
// sets fd. Otherwise the real open is looked up once, on the first call, with the raw openat call
// as the last resort.
BMC_EXPORT int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenFn>("open");
    return fn ? fn(path, flags, mode) : passOpenAt("openat", AT_FDCWD, path, flags, mode);
}

BMC_EXPORT int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenFn>("open64");
    // The raw fallback needs O_LARGEFILE added, since open64 implies it.
    return fn ? fn(path, flags, mode)
              : passOpenAt("openat", AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

BMC_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    // Only absolute paths are offered to the simulators, because a relative path depends on dirfd
    // and cannot be matched by name.
    if (path[0] == '/' && (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd)))
        return fd;
    return passOpenAt("openat", dirfd, path, flags, mode);
}

BMC_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (path[0] == '/' && (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd)))
        return fd;
    // Looks up openat64 itself and falls back to the openat system call only when no definition
    // exists.
    return passOpenAt("openat64", dirfd, path, flags, mode);
}

// The fortified variants take no mode, so a call that passes through hands on 0. Otherwise they
// follow open, including the O_LARGEFILE added for the 64-bit names.
BMC_EXPORT int __open_2(const char* path, int flags)
{
    int fd;
    if (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags, 0);
}

BMC_EXPORT int __open64_2(const char* path, int flags)
{
    int fd;
    if (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open64_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

BMC_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd)))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags, 0);
}

BMC_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && (i2c::simOpen(path, flags, fd) || xdma::deviceOpen(path, flags, fd)))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat64_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags | O_LARGEFILE, 0);
}

// Both simulators are told of every close, whether the descriptor is theirs or not, and the real
// close then runs as well.
BMC_EXPORT int close(int fd)
{
    i2c::simClose(fd);
    xdma::deviceClose(fd);
    static const auto fn = next<int (*)(int)>("close");
    return fn ? fn(fd) : static_cast<int>(::syscall(SYS_close, fd));
}

BMC_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    // Exactly one pointer-sized argument is taken for any request. The I2C simulator sees that
    // argument, while the XDMA engine decides on the request alone.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int result;
    if (i2c::simIoctl(fd, request, arg, result) || xdma::deviceIoctl(fd, request, result))
        return result;
    static const auto fn = next<int (*)(int, unsigned long, ...)>("ioctl");
    return fn ? fn(fd, request, arg) : static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

BMC_EXPORT int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // Every fcntl goes to simFcntl together with the real function, and simFcntl decides what to
    // do with the descriptor.
    static const auto fn = next<i2c::FcntlFn>("fcntl");
    return i2c::simFcntl(fn, fd, cmd, arg);
}

BMC_EXPORT int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static const auto fn = next<i2c::FcntlFn>("fcntl64");
    return i2c::simFcntl(fn, fd, cmd, arg);
}

BMC_EXPORT ssize_t read(int fd, void* buf, size_t count)
{
    ssize_t result;
    if (i2c::simReadWrite(fd, buf, count, true, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, void*, size_t)>("read");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_read, fd, buf, count);
}

BMC_EXPORT ssize_t write(int fd, const void* buf, size_t count)
{
    ssize_t result;
    // One function serves both directions, so the const buffer is cast and false marks a write. A
    // write that I2C does not take is offered to the XDMA engine.
    if (i2c::simReadWrite(fd, const_cast<void*>(buf), count, false, result) ||
        xdma::deviceWrite(fd, buf, count, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, const void*, size_t)>("write");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_write, fd, buf, count);
}

BMC_EXPORT void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    void* result;
    // Only the XDMA engine can claim a mapping; anything else goes to the C library's mmap.
    if (xdma::deviceMmap(length, prot, flags, fd, offset, result))
        return result;
    return preload::realMmap(addr, length, prot, flags, fd, offset);
}

#if !defined(__USE_FILE_OFFSET64) && defined(__USE_LARGEFILE64) && __SIZEOF_POINTER__ == 4
// Built only where off_t is narrower than off64_t. An offset that does not fit in off_t skips the
// engine and goes to the real mmap64, and the result is MAP_FAILED when no mmap64 is found.
BMC_EXPORT void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    void* result;
    if (offset == static_cast<off_t>(offset) &&
        xdma::deviceMmap(length, prot, flags, fd, static_cast<off_t>(offset), result))
        return result;
    static const auto fn = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    return fn ? fn(addr, length, prot, flags, fd, offset) : MAP_FAILED;
}
#endif

BMC_EXPORT int poll(pollfd* fds, nfds_t nfds, int timeout)
{
    static const auto fn = next<int (*)(pollfd*, nfds_t, int)>("poll");
    // I2C entries that are not ready are hidden from the real poll and restored right after it.
    // This happens before the XDMA engine sees the array and result. Without a real poll the
    // result is -1.
    const auto hidden = i2c::hideUnready(fds, nfds);
    int result = fn ? fn(fds, nfds, timeout) : -1;
    i2c::putBack(fds, hidden);
    xdma::devicePolled(fds, nfds, result);
    return result;
}

} // extern "C"
