#include <vmdisk/device_io.hpp>

#include "say.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vmdisk
{

int openDevice(const char* name, int flags, const char* errorFormat)
{
    std::string path = std::string("/dev/") + name;
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        sayError(errorFormat, errno);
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
// the device's end; the rest of buffer is zeros then.
bool reachedEnd(int fd, void* buffer, int64_t offset, int length, size_t count)
{
    uint64_t size = 0;
    if (!deviceSize(fd, size) || static_cast<uint64_t>(offset) + count < size)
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
