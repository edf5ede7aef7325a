#include "access.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <locking/unixlib.hpp>

namespace tarn
{
namespace
{

constexpr int kAttempts = 200;
constexpr long kRetryMicroseconds = 100;

// poll rather than select: a descriptor above 1023 does not fit an fd_set.
int waitFor(int fd, short events, int seconds)
{
    pollfd p{fd, events, 0};
    int n;
    do
    {
        n = ::poll(&p, 1, seconds * 1000);
    } while (n == -1 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n == 0)
    {
        errno = ETIMEDOUT;
        return -1;
    }
    if (p.revents & POLLNVAL)
    {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// The node's lock belongs to the open file description (an OFD lock), not
// to the process: another thread's unlock or close of the node leaves it.
int nodeLock(int fd, int cmd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // the whole file; l_pid 0
    return ::fcntl(fd, cmd, &lock);
}

// Whether a classic lock of this very process keeps a read lock off the
// node. OFD locks conflict with it, and nothing would ever release it.
bool blockedByThisProcess(int fd)
{
    struct flock probe = {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK &&
           probe.l_pid == ::getpid();
}

int nodeReadLock(int fd)
{
    if (blockedByThisProcess(fd))
    {
        errno = EDEADLK;
        return -1;
    }
    return nodeLock(fd, F_OFD_SETLKW, F_RDLCK);
}

} // namespace

int shared_file_lock(int fd)
{
    if (nodeReadLock(fd) == 0)
        return 0;
    if (errno == EAGAIN)
    {
        std::puts("libtarn: i2c device file already locked");
    }
    else
    {
        char text[20];
        std::snprintf(text, sizeof text, "%s", std::strerror(errno));
        std::printf("Error getting shared lock: %s", text);
    }
    return -1;
}

int obtain_i2c_access(int fd)
{
    int locked = 0;
    int state = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        locked = shared_file_lock(fd);
        if (locked == 0)
        {
            state = get_i2cbus_status();
            if (state != 0)
                break;
            surrender_i2c_access(fd);
        }
        select_sleep(0, kRetryMicroseconds);
    }
    if (locked < 0)
        return locked;
    return state == 1 ? 0 : -2;
}

int surrender_i2c_access(int fd)
{
    return nodeLock(fd, F_OFD_SETLK, F_UNLCK);
}

Node::Node(const char* path) : descriptor_(sigwrap_open(path, O_RDWR | O_CLOEXEC)) {}

Node::~Node()
{
    if (held_)
    {
        const int saved = errno;
        surrender_i2c_access(fd());
        errno = saved;
    }
}

int Node::obtain()
{
    const int result = obtain_i2c_access(fd());
    held_ = result == 0;
    return result;
}

int wait_for_read(int fd, int seconds)
{
    return waitFor(fd, POLLIN, seconds);
}

int wait_for_readwrite(int fd, int seconds)
{
    return waitFor(fd, POLLIN | POLLOUT, seconds);
}

} // namespace tarn
