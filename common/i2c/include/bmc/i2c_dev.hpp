#pragma once
// The Linux i2c-dev nodes: opening a bus by number and one I2C_RDWR request
// with the kernel's limits checked first.

#include <linux/i2c.h>

namespace bmc::i2c
{

inline constexpr unsigned kMaxMessages = 42; // I2C_RDWR_IOCTL_MAX_MSGS
inline constexpr unsigned kMaxLength = 8192; // longest message the kernel takes

// Opens "/dev/i2c-N" read-write (close-on-exec); -1 with errno on failure.
int openBus(int bus);

// Opens "/dev/i2c/N", and "/dev/i2c-N" only when the first does not exist
// (ENOENT or ENOTDIR); any other failure of the first is returned as it is.
int openBusFallback(int bus);

// One I2C_RDWR request: the ioctl's result (messages done), or -1 with
// errno. A request the kernel would refuse (no messages, more than
// kMaxMessages, one longer than kMaxLength) fails with EINVAL unsent.
int transfer(int fd, i2c_msg* msgs, unsigned count);

} // namespace bmc::i2c
