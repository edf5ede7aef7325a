#include <tamric/warn_fifo.hpp>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tamric
{

bool isOwnFifo(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void prepareFifo(const char* path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && !isOwnFifo(st))
        unlink(path);
    if (mkfifo(path, 0644) != 0)
        printf("create fifo error %s \n", path);
}

int openFifo(const char* path)
{
    // Read and write: the pipe always has a writer (this end), so a read
    // never sees an end of file and the pipe is never closed under a writer
    // that has just opened it; what it wrote would go with the last close.
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !isOwnFifo(st))
    {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace tamric
