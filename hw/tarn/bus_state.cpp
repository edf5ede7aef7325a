#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "access.hpp"
#include <locking/unixlib.hpp>
#include <tarn.h>

namespace tarn
{
namespace
{
constexpr const char* kSuspendFile = "/var/i2c_suspend";
} // namespace

int get_i2cbus_status()
{
    // Only a missing file means enabled. O_NONBLOCK: a FIFO there must not
    // hang the open; it is refused below like anything but a regular file.
    const bmc::Fd file(sigwrap_open(kSuspendFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const int fd = file.get();
    if (fd < 0)
        return errno == ENOENT ? 1 : -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // An OFD lock: a classic one would be dropped by another thread's unlock
    // of the file while this one reads, letting a writer in.
    if (ofd_read_lock(fd) == -1)
    {
        std::fputs("Cannot get shared access to /var/i2c_suspend", stdout);
        return -1;
    }
    unsigned char state = 0;
    const bool read = sigwrap_read(fd, &state, 1) == 1;
    if (!read)
        std::fputs("Cannot read from i2c suspend status file", stdout);
    if (ofd_unlock(fd) == -1)
        std::fputs("Cannot unlock i2c suspend status file", stdout);
    return read ? state : -1;
}

} // namespace tarn

extern "C" int i2cbus_status(void)
{
    return tarn::get_i2cbus_status();
}
