// lock-holder flock|read PATH: takes flock(LOCK_EX) or a whole-file read
// record lock on PATH, says "locked" on standard output and holds the lock
// until standard input ends. Run as another user, it is the local user who
// holds a lock of the system's for as long as they like.

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "flock") != 0 && std::strcmp(argv[1], "read") != 0))
    {
        std::fprintf(stderr, "usage: lock-holder flock|read PATH\n");
        return 2;
    }
    int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        std::perror(argv[2]);
        return 1;
    }
    int rc;
    if (std::strcmp(argv[1], "flock") == 0)
        rc = flock(fd, LOCK_EX);
    else
    {
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        rc = fcntl(fd, F_SETLKW, &lock);
    }
    if (rc != 0)
    {
        std::perror("lock");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0)
    {}
    return 0;
}
