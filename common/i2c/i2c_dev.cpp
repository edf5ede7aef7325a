/*
 * Opens i2c-dev bus nodes by number and sends one I2C_RDWR request, after checking the kernel's
 * count and length limits before the ioctl.
 */
#include <bmc/i2c_dev.hpp>

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>

namespace bmc::i2c
{
namespace
{

int openNode(const char* format, int bus)
{
    // 32 bytes hold "/dev/i2c-" (9) plus the longest int ("-2147483648", 11) and the NUL.
    char path[32];
    std::snprintf(path, sizeof path, format, bus);
    return ::open(path, O_RDWR | O_CLOEXEC);
}

} // namespace

int openBus(int bus)
{
    return openNode("/dev/i2c-%d", bus);
}

int openBusFallback(int bus)
{
    const int fd = openNode("/dev/i2c/%d", bus);
    // errno is read straight after the failed open, before any other call can change it.
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR))
        return fd;
    return openBus(bus);
}

int transfer(int fd, i2c_msg* msgs, unsigned count)
{
    if (!msgs || count == 0 || count > kMaxMessages)
    {
        errno = EINVAL;
        return -1;
    }
    for (unsigned i = 0; i < count; ++i)
    {
        if (msgs[i].len > kMaxLength)
        {
            errno = EINVAL;
            return -1;
        }
    }
    i2c_rdwr_ioctl_data data{msgs, count};
    return ::ioctl(fd, I2C_RDWR, &data);
}

} // namespace bmc::i2c
