#pragma once

// A write for code that runs inside another program (NSS module, plug-ins):
// a reader that has gone must not kill the host with SIGPIPE, and the host's
// signal disposition is never changed. SIGPIPE is blocked in the calling
// thread around the write; one that the write raised is consumed before the
// mask is restored, unless one was already pending (that one is the host's).
// The result and errno are write(2)'s, EPIPE included.

#include <bmc/sys.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace bmc
{

inline ssize_t write_without_sigpipe(int fd, const void* buf, size_t len)
{
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t saved_mask;
    if (pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask) != 0)
    {
        errno = EINVAL;
        return -1;
    }
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t n = BMC_EINTR_RETRY(write(fd, buf, len));
    const int write_errno = errno;

    if (n < 0 && write_errno == EPIPE && !was_pending)
    {
        const timespec none{};
        (void)BMC_EINTR_RETRY(sigtimedwait(&pipe_only, nullptr, &none));
    }
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    errno = write_errno;
    return n;
}

} // namespace bmc
