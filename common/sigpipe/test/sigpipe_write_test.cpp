/*
 * Checks write_without_sigpipe against a pipe with a closed reader and one with an open reader.
 * Widowed provides the dead pipe, and pipe_pending reads the calling thread's pending set. The
 * tests compare the signal mask and the SIGPIPE disposition before and after the call. One test
 * raises its own SIGPIPE first and checks that the call leaves it pending.
 */
#include <bmc/sigpipe_write.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace
{

// A pipe whose read end is already closed.
struct Widowed
{
    // The constructor closes fds[0], so the destructor closes only the write end.
    int fds[2]{-1, -1};
    Widowed()
    {
        EXPECT_EQ(pipe(fds), 0);
        close(fds[0]);
    }
    ~Widowed() { close(fds[1]); }
};

bool pipe_pending()
{
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

TEST(WriteWithoutSigpipe, GoneReaderIsEpipeAndLeavesNoSignalNorMaskChange)
{
    // Default disposition: a raised SIGPIPE would end this test process.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);

    Widowed p;
    errno = 0;
    // Under SIG_DFL a delivered SIGPIPE would end the process, so reaching the checks below shows
    // the signal was blocked and then consumed.
    EXPECT_EQ(bmc::write_without_sigpipe(p.fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(pipe_pending());

    sigset_t after;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    struct sigaction now
    {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(WriteWithoutSigpipe, KeepsTheHostsOwnPendingSigpipe)
{
    sigset_t pipe_only, saved;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
    // It is blocked first so that raise leaves it pending rather than delivering it; this stands
    // for the host's own signal, which the write must leave alone.
    raise(SIGPIPE);
    ASSERT_TRUE(pipe_pending());

    Widowed p;
    EXPECT_EQ(bmc::write_without_sigpipe(p.fds[1], "x", 1), -1);
    EXPECT_TRUE(pipe_pending());

    const timespec none{};
    // A zero timeout makes sigtimedwait return at once; taking the signal here keeps the mask
    // restore below from delivering it.
    EXPECT_EQ(sigtimedwait(&pipe_only, nullptr, &none), SIGPIPE);
    EXPECT_FALSE(pipe_pending());
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

TEST(WriteWithoutSigpipe, WritesToAReader)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(bmc::write_without_sigpipe(fds[1], "abc", 3), 3);
    char got[3];
    EXPECT_EQ(read(fds[0], got, 3), 3);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
