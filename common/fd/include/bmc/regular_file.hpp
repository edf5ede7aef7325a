#pragma once

// Opens a file for reading only when it is a regular file (a symbolic link to
// one is followed): anything else at a path where a file was meant is not
// taken. Inline code over the C library, like fd.hpp.

#include <bmc/fd.hpp>

#include <fcntl.h>
#include <sys/stat.h>

namespace bmc
{

// The open descriptor, or none when the path cannot be opened or holds no
// regular file. O_NONBLOCK: a FIFO would otherwise hold the open until a
// writer comes (a regular file's reads ignore it).
inline Fd openRegularFile(const char* path)
{
    Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)))
        fd.reset();
    return fd;
}

} // namespace bmc
