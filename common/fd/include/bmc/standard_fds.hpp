#pragma once

// Descriptors 0, 1 and 2 open before a program opens anything. One closed
// at start would be taken by the program's first open, a device node
// perhaps, and what the program prints would be written into that. Inline
// code over the C library, like fd.hpp.

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>

namespace bmc
{

// Opens "/dev/null" on each of descriptors 0, 1 and 2 that is closed; ends
// the process with status 255 when that fails. The first statement of a
// program's main.
inline void openStandardFds()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open: the open gets fd or fails.
        if (::open("/dev/null", O_RDWR | O_NOCTTY) != fd)
            std::_Exit(255);
    }
}

} // namespace bmc
