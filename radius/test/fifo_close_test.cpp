// fifo_close calls close once, also when close reports EINTR: Linux has
// released the descriptor by then, and a second close could close a
// descriptor that another thread has just been given.

#include <radius/pam_helper.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

std::atomic<int> interruptedFd{-1};
std::atomic<int> callsOnIt{0};

} // namespace

// This program's close: the descriptor `interruptedFd` is closed and the
// call reports EINTR, as a signal during a close on Linux can; a later call
// on it sees it gone.
extern "C" int close(int fd)
{
    if (fd != interruptedFd.load())
        return static_cast<int>(syscall(SYS_close, fd));
    if (callsOnIt.fetch_add(1) == 0)
    {
        syscall(SYS_close, fd);
        errno = EINTR;
        return -1;
    }
    errno = EBADF;
    return -1;
}

TEST(FifoClose, CalledOnceWhenCloseReportsEintr)
{
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    interruptedFd = fd;
    EXPECT_EQ(fifo_close(fd), 0);
    interruptedFd = -1;
    EXPECT_EQ(callsOnIt.load(), 1);
}
