#include <tamric/warn_fifo.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tamric
{

namespace
{

// Attempts at taking the path before giving up for now: another user may
// put something back between the moves.
constexpr int takeAttempts = 3;

// Only this user may read or write: a reader of another user would take
// records, a writer forge them.
constexpr mode_t fifoMode = 0600;

} // namespace

bool isOwnFifo(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0;
}

bool takeFifoPath(const char* path)
{
    // A directory of our own, random and made exclusively, beside the path:
    // another user can neither foresee nor enter it. rename works across
    // it, and root may rename another user's entry in the sticky /tmp.
    std::string scratch = std::string(path) + ".XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr)
        return false;
    const std::string fresh = scratch + "/fifo";
    bool taken = false;
    for (int attempt = 0; attempt < takeAttempts && !taken; ++attempt)
    {
        // Whatever is there moves out of the way and is removed, but never
        // recursively: a directory that is not empty stays under its new
        // name.
        const std::string old = scratch + "/old" + std::to_string(attempt);
        if (rename(path, old.c_str()) == 0 && unlink(old.c_str()) != 0)
            rmdir(old.c_str());
        if (mkfifo(fresh.c_str(), fifoMode) != 0)
            break;
        // Replaces at once whatever was put back meanwhile, but a directory.
        taken = rename(fresh.c_str(), path) == 0;
        if (!taken)
            unlink(fresh.c_str());
    }
    rmdir(scratch.c_str());
    return taken;
}

void prepareFifo(const char* path)
{
    struct stat st;
    const bool own = lstat(path, &st) == 0 && isOwnFifo(st);
    if (own || !takeFifoPath(path))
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

bool namesFifo(const char* path, int fd)
{
    // lstat: a link that leads to the FIFO, such as its /proc/<pid>/fd
    // entry, is not the FIFO, and producers' opens refuse it.
    struct stat atPath, open;
    return lstat(path, &atPath) == 0 && fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

} // namespace tamric
