#pragma once
// One I2C_RDWR request on an open i2c-dev node, with the kernel's limits
// checked first: at most 42 messages of at most 8192 bytes.

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace hw::i2c
{

inline constexpr unsigned kMaxMessages = 42;
inline constexpr unsigned kMaxLength = 8192;

// The ioctl's result (messages done), or -1 with errno; EINVAL for a
// request the kernel would refuse.
inline int transfer(int fd, i2c_msg* msgs, unsigned count)
{
    if (count == 0 || count > kMaxMessages)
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

} // namespace hw::i2c
