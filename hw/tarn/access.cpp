#include "access.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <bmc/sys.h>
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
    const int n = BMC_EINTR_RETRY(::poll(&p, 1, seconds * 1000));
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

int ofdLock(int fd, int cmd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET; // the whole file; l_pid 0
    return ::fcntl(fd, cmd, &lock);
}

// Bytes from start, length of them (0: to the end of the file).
struct Range
{
    off_t start;
    off_t length;
};

// The parts of range outside the lock's bytes.
void addOutside(const Range& range, const struct flock& lock, std::vector<Range>& pending)
{
    if (lock.l_start > range.start)
    {
        const off_t stop =
            range.length == 0 ? lock.l_start : std::min(lock.l_start, range.start + range.length);
        pending.push_back({range.start, stop - range.start});
    }
    if (lock.l_len == 0 || lock.l_start > std::numeric_limits<off_t>::max() - lock.l_len)
        return;
    const off_t after = lock.l_start + lock.l_len;
    if (range.length == 0)
        pending.push_back({std::max(after, range.start), 0});
    else if (after < range.start + range.length)
        pending.push_back({after, range.start + range.length - after});
}

// Whether a classic lock of this very process keeps a read lock off the
// file. OFD locks conflict with it, and nothing would ever release it. The
// probe names one conflicting lock at a time, perhaps another process's
// that hides ours; the bytes beside each such lock are probed again.
bool blockedByThisProcess(int fd)
{
    std::vector<Range> pending{{0, 0}};
    while (!pending.empty())
    {
        const Range range = pending.back();
        pending.pop_back();
        struct flock probe = {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = range.start;
        probe.l_len = range.length;
        if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK)
            continue;
        if (probe.l_pid == ::getpid())
            return true;
        addOutside(range, probe, pending);
    }
    return false;
}

} // namespace

int ofd_read_lock(int fd)
{
    if (blockedByThisProcess(fd))
    {
        errno = EDEADLK;
        return -1;
    }
    return ofdLock(fd, F_OFD_SETLKW, F_RDLCK);
}

int ofd_unlock(int fd)
{
    return ofdLock(fd, F_OFD_SETLK, F_UNLCK);
}

int shared_file_lock(int fd)
{
    if (ofd_read_lock(fd) == 0)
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
    if (state == 1)
        return 0;
    // Released here, not left to the close: a child forked meanwhile shares
    // the open file description and would keep the lock as long as it lives.
    if (state != 0)
        surrender_i2c_access(fd);
    return -2;
}

int surrender_i2c_access(int fd)
{
    return ofd_unlock(fd);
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
