#include <ostrel/answer_queue.hpp>

#include <radius/pam_helper.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel
{

namespace
{

int64_t nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
    {}
}

bool lockUntil(int fd, int64_t deadline)
{
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (nowMs() >= deadline)
            return false;
        sleepMs(2);
    }
}

void drain(int fd)
{
    char discard[sizeof(pam_userinfo) * 16];
    while (fifo_read(fd, discard, sizeof discard) > 0)
    {}
}

} // namespace

AnswerQueue::AnswerQueue(const char* shared, bool ownWhenRoot)
{
    // A name that does not fit a request's resp_queue leaves the queue closed.
    if (std::strlen(shared) >= sizeof path_)
        return;
    std::strcpy(path_, shared);
    pam::createQueue(shared);
    if (ownWhenRoot && ::geteuid() == 0)
    {
        char own[PAM_QUEUE_LEN];
        snprintf(own, sizeof own, "%s.%d", shared, static_cast<int>(gettid()));
        // A leftover of a killed lookup of the same thread id goes; anything
        // else at that name stays, and the shared FIFO serves instead.
        if (pam::removeRootFifo(own) && ::mkfifo(own, 0600) == 0)
        {
            if (::chmod(own, 0600) == 0)
            {
                std::strcpy(path_, own);
                own_ = true;
            }
            else
                ::unlink(own);
        }
    }
    fd_ = fifo_open(path_, O_RDWR | O_NONBLOCK);
}

AnswerQueue::~AnswerQueue()
{
    if (fd_ >= 0)
        fifo_close(fd_);
    if (own_)
        ::unlink(path_);
}

Exchange AnswerQueue::exchange(const pam_userinfo& request, pam_userinfo& answer, int timeoutMs,
                               Accept accept)
{
    const int64_t deadline = nowMs() + timeoutMs;
    if (!own_)
    {
        if (!lockUntil(fd_, deadline))
            return Exchange::noAnswer;
    }
    drain(fd_);
    pam_userinfo sent = request;
    Exchange result = Exchange::noAnswer;
    if (post_pam_userinfo(&sent, PAM_REQ_QUEUE) != 0)
        result = Exchange::postFailed;
    else
        for (;;)
        {
            int64_t left = deadline - nowMs();
            if (left <= 0)
                break;
            pam_userinfo got{};
            if (get_pam_userinfo(&got, path(), fd_, static_cast<int>(left)) != 0)
                break;
            if (accept(request, got))
            {
                answer = got;
                result = Exchange::answered;
                break;
            }
        }
    if (!own_)
        ::flock(fd_, LOCK_UN);
    return result;
}

} // namespace ostrel
