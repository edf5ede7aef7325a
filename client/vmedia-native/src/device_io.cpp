#include <vmdisk/device_io.hpp>

#include "say.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace vmdisk
{

namespace
{

// Whether a component of name is "." or "..": "/dev/" + name could then
// name a file outside "/dev/". A "/" alone is allowed ("cciss/c0d0").
bool hasDotComponent(std::string_view name)
{
    for (;;)
    {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "." || part == "..")
            return true;
        if (slash == std::string_view::npos)
            return false;
        name.remove_prefix(slash + 1);
    }
}

// 0 when fd is a block device, made blocking again; else the errno.
int checkBlockDevice(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISBLK(st.st_mode))
        return ENOTBLK;
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
        return errno;
    return 0;
}

int refuse(const char* errorFormat, int err)
{
    sayError(errorFormat, err);
    errno = err;
    return -1;
}

} // namespace

int openDevice(const char* name, int flags, const char* errorFormat)
{
    if (hasDotComponent(name))
        return refuse(errorFormat, EINVAL);
    const std::string path = std::string("/dev/") + name;
    // O_NONBLOCK: a FIFO there must not hang the open; the type is taken
    // from the opened descriptor, so nothing can be swapped in between.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(errorFormat, errno);
    if (const int err = checkBlockDevice(fd); err != 0)
    {
        ::close(fd);
        return refuse(errorFormat, err);
    }
    return fd;
}

bool deviceSize(int fd, uint64_t& size)
{
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0)
        return false;
    size = bytes;
    return true;
}

namespace
{

bool fits(size_t capacity, int length)
{
    if (length < 0 || static_cast<size_t>(length) > capacity)
    {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool done(ssize_t n, size_t& count, const char* errorFormat)
{
    if (n < 0)
    {
        sayError(errorFormat, errno);
        return false;
    }
    count = static_cast<size_t>(n);
    return true;
}

// A read that got count of length bytes at offset is whole when it reached
// the device's end; the rest of buffer is zeros then. A device of size 0 (a
// disk that went away, a drive without a medium) has nothing to read.
bool reachedEnd(int fd, void* buffer, int64_t offset, int length, size_t count)
{
    uint64_t size = 0;
    if (!deviceSize(fd, size) || size == 0 || static_cast<uint64_t>(offset) + count < size)
        return false;
    std::memset(static_cast<char*>(buffer) + count, 0, static_cast<size_t>(length) - count);
    return true;
}

} // namespace

bool readAt(int fd, void* buffer, size_t capacity, int64_t offset, int length, size_t& count,
            const char* errorFormat)
{
    ssize_t n =
        fits(capacity, length) ? ::pread(fd, buffer, static_cast<size_t>(length), offset) : -1;
    if (!done(n, count, errorFormat))
        return false;
    return count == static_cast<size_t>(length) || reachedEnd(fd, buffer, offset, length, count);
}

bool writeAt(int fd, const void* buffer, size_t capacity, int64_t offset, int length, size_t& count,
             const char* errorFormat)
{
    ssize_t n =
        fits(capacity, length) ? ::pwrite(fd, buffer, static_cast<size_t>(length), offset) : -1;
    return done(n, count, errorFormat);
}

} // namespace vmdisk
