#pragma once

// A file opened and record-locked for one operation; unlocked and closed
// when it goes out of scope. Built on the locking module that the library
// carries.

#include <cstdio>
#include <fcntl.h>

#include "common/locking/unixlib.h"

namespace locking
{

class LockedFile
{
  public:
    // Opens path with flags (mode 0777 when O_CREAT is among them) and takes
    // a write or a read lock. A failed open prints a message.
    LockedFile(const char* path, int flags, bool write)
    {
        fd_ = (flags & O_CREAT) ? sigwrap_open_mode(path, flags, 0777) : sigwrap_open(path, flags);
        if (fd_ == -1)
        {
            std::printf("Error while opening the file %s\n", path);
            return;
        }
        if (write)
            file_lock_write(fd_);
        else
            file_lock_read(fd_);
    }
    ~LockedFile()
    {
        if (fd_ != -1)
        {
            file_unlock(fd_);
            sigwrap_close(fd_);
        }
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool opened() const { return fd_ != -1; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

} // namespace locking
