/*
 * Implements the user-cache FIFO client functions: open, select and read retry on EINTR, write
 * never raises SIGPIPE, and close is not retried. postIn is the one writer of a 216-byte
 * pam_userinfo record. post_pam_userinfo reaches it with a path resolved from the working
 * directory, and postInDir with a name inside an open directory, refusing symbolic links.
 * get_pam_userinfo gathers one record across partial reads, waiting with waitReadable against a
 * single deadline. It hands the record to the caller only when it is complete. createQueue and
 * removeRootFifo make FIFOs and remove root-owned leftovers.
 */
#include <radius/pam_helper.hpp>

#include <radius/report.hpp>

#include <bmc/fd.hpp>
#include <bmc/sigpipe_write.hpp>
#include <bmc/sys.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pam
{

namespace
{

// `flags`: O_NOFOLLOW or 0.
int postIn(pam_userinfo* info, int dir, const char* name, const char* path, int flags)
{
    // This check only serves the "not present" message; the type test that follows still decides.
    if (::faccessat(dir, name, F_OK, 0) != 0)
    {
        out(" %s : Queue %s not present : %s\n", __FILE_NAME__, path, strerror(errno));
        return -1;
    }
    struct stat st;
    // A name that is not a FIFO is never opened; with O_NOFOLLOW a symbolic link is seen as a link
    // and refused.
    if (::fstatat(dir, name, &st, flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0) != 0 ||
        !S_ISFIFO(st.st_mode))
        return -1;
    // With O_NONBLOCK, opening a FIFO for writing fails (ENXIO) when no reader has it open,
    // instead of blocking.
    const bmc::Fd fd(
        BMC_EINTR_RETRY(::openat(dir, name, O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags)));
    if (!fd)
    {
        out(" %s : Opening queue: %s failed : %s\n", __FILE_NAME__, path, strerror(errno));
        return -1;
    }
    // Checks the opened descriptor itself, so a name replaced after the fstatat is still caught.
    if (::fstat(fd.get(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return -1;
    ssize_t n = fifo_write(fd.get(), info, sizeof(pam_userinfo));
    // A short write counts as a failure, because the reader expects whole records.
    if (n != static_cast<ssize_t>(sizeof(pam_userinfo)))
    {
        out(" %s : post pam userinfo failed for queue %s : %s \n", __FILE_NAME__, path,
            strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace

int postInDir(pam_userinfo* info, int dir, const char* name, const char* path)
{
    return postIn(info, dir, name, path, O_NOFOLLOW);
}

} // namespace pam

extern "C" {

int fifo_open(const char* path, int flags)
{
    return BMC_EINTR_RETRY(::open(path, flags | O_CLOEXEC));
}

// This code also runs inside other programs: a reader that has gone is
// EPIPE, and the host's SIGPIPE disposition is left alone.
ssize_t fifo_write(int fd, const void* buf, size_t len)
{
    return bmc::write_without_sigpipe(fd, buf, len);
}

// Called once: after EINTR the descriptor is already released, and a retry
// could close another thread's new one.
int fifo_close(int fd)
{
    return bmc_close(fd);
}

int fifo_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                struct timeval* timeout)
{
    return BMC_EINTR_RETRY(::select(nfds, readfds, writefds, exceptfds, timeout));
}

ssize_t fifo_read(int fd, void* buf, size_t len)
{
    return BMC_EINTR_RETRY(::read(fd, buf, len));
}

int post_pam_userinfo(pam_userinfo* info, const char* path)
{
    // Flags 0: the path is resolved from the working directory and symbolic links are followed.
    return pam::postIn(info, AT_FDCWD, path, path, 0);
}

} // extern "C"

namespace
{

// Waits until fd is readable: 1 readable, 0 time-out, -1 failure. Uses
// poll, so descriptors above FD_SETSIZE work in large host programs.
int waitReadable(int fd, int timeoutMs, int64_t deadline)
{
    for (;;)
    {
        // A wait of -1 makes poll block with no limit.
        int wait = -1;
        if (timeoutMs != -1)
        {
            // The remaining time is recomputed on each pass, so EINTR and partial reads do not
            // stretch the total. For example, with a 1000 ms limit and 400 ms already spent, poll
            // waits 600 ms.
            int64_t left = deadline - bmc_monotonic_ms();
            // Past the deadline poll gets 0 and only checks readiness, without waiting.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
}

} // namespace

extern "C" int get_pam_userinfo(void* buf, const char* path, int fd, int timeout_ms)
{
    // An fd of 0 is treated as "none given", just like a negative one.
    bool own = fd <= 0;
    if (own)
    {
        if (::access(path, F_OK) != 0)
        {
            pam::out(" %s : Queue %s not present : %s\n", __FILE_NAME__, path, strerror(errno));
            return -1;
        }
        // On Linux, opening a FIFO read-write does not block, and a reader that holds a write end
        // too does not see end of file while no writer is present.
        fd = fifo_open(path, O_RDWR | O_NONBLOCK);
        if (fd < 0)
        {
            pam::out(" %s : Opening queue: %s failed : %s\n", __FILE_NAME__, path, strerror(errno));
            return -1;
        }
    }
    // A timeout_ms of 0 gives a deadline of now, so the first wait only checks readiness.
    const int64_t deadline = bmc_monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    unsigned char record[sizeof(pam_userinfo)];
    size_t have = 0;
    int result = 0;
    while (have < sizeof record)
    {
        int w = waitReadable(fd, timeout_ms, deadline);
        if (w < 0)
        {
            pam::out(" %s : Error waiting on queue %s : %s\n", __FILE_NAME__, path,
                     strerror(errno));
            result = -1;
            break;
        }
        if (w == 0)
        {
            result = 1;
            break;
        }
        // Reads only the bytes still missing, so the record can arrive in pieces, for example 100
        // bytes and then 116.
        ssize_t n = fifo_read(fd, record + have, sizeof record - have);
        if (n > 0)
            have += static_cast<size_t>(n);
        else if (n < 0 && errno == EAGAIN)
            continue;
        else
        {
            // End of file (no writer left) or a read error.
            result = -1;
            break;
        }
    }
    // On a time-out or failure the caller's buffer is left untouched, and any partial bytes
    // already read are dropped.
    if (result == 0)
        std::memcpy(buf, record, sizeof record);
    if (own)
        fifo_close(fd);
    return result;
}

namespace pam
{

void createQueue(const char* path)
{
    // mkfifo's mode is reduced by the process umask; the chmod afterwards sets 0757 regardless of
    // it.
    if (::mkfifo(path, 0777) == 0)
    {
        ::chmod(path, 0757);
        return;
    }
    if (errno != EEXIST)
        out(" %s : error creating queue %s\n", __FILE_NAME__, path);
}

bool removeRootFifo(const char* path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link is reported as not a FIFO and left in
    // place. A path that does not exist already counts as removed.
    if (::lstat(path, &st) != 0)
        return errno == ENOENT;
    if (!S_ISFIFO(st.st_mode) || st.st_uid != 0)
        return false;
    // ENOENT here means something else removed the FIFO in the meantime, which still leaves
    // nothing at the path.
    return ::unlink(path) == 0 || errno == ENOENT;
}

} // namespace pam
