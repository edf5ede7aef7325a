#pragma once

// A file opened and record-locked for one operation; unlocked and closed
// when it goes out of scope. Built on the locking module that the library
// carries.

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include <bmc/fd.hpp>

#include "unixlib.hpp"

namespace locking
{

class LockedFile
{
  public:
    // Opens path with flags (mode 0777 when O_CREAT is among them) and takes
    // a write or a read lock, waiting for it no longer than what is left of
    // the call's bound. Only a regular file is taken, and a link is not
    // followed: a FIFO there would block the open, and with it every caller
    // waiting for the component's lock. A failed open prints a message.
    LockedFile(const char* path, int flags, bool write)
    {
        const int openFlags = flags | O_NONBLOCK | O_NOFOLLOW;
        fd_.reset((flags & O_CREAT) ? sigwrap_open_mode(path, openFlags, 0777)
                                    : sigwrap_open(path, openFlags));
        if (fd_ && !isRegularFile())
            fd_.reset();
        if (!fd_)
        {
            std::printf("Error while opening the file %s\n", path);
            return;
        }
        // Past the bound the operation goes on without the lock, as it does
        // after any failed lock.
        unixlib::recordLockWithin(fd_.get(), write ? F_WRLCK : F_RDLCK, unixlib::boundLeftMs());
    }
    ~LockedFile()
    {
        if (fd_)
            file_unlock(fd_.get());
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool opened() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }

  private:
    // And, being one, reads and writes it blocking again.
    bool isRegularFile() const
    {
        struct stat st;
        if (fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        const int status = fcntl(fd_.get(), F_GETFL);
        return status != -1 && fcntl(fd_.get(), F_SETFL, status & ~O_NONBLOCK) == 0;
    }

    bmc::Fd fd_;
};

} // namespace locking
