#include <ostrel/answer_queue.hpp>

#include <radius/pam_helper.hpp>

#include <bmc/sys.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel
{

namespace
{

bool lockUntil(int fd, int64_t deadline)
{
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (bmc_monotonic_ms() >= deadline)
            return false;
        bmc_sleep_ms(2);
    }
}

// Names tried for an unprivileged lookup's FIFO before it gives up.
constexpr int nameAttempts = 8;

// "/var/NSSRADIUSQ.d/" and 16 hex digits, random where the kernel can
// give them at once (else from the clock, the thread and the attempt: the
// name is only ever taken when free).
void randomName(char (&path)[PAM_QUEUE_LEN], int attempt)
{
    static_assert(PAM_PRIVATE_NAME_LEN == 16);
    uint64_t bits;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
    {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        bits = (uint64_t(ts.tv_sec) << 32) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(gettid()) << 40) ^
               uint64_t(attempt);
    }
    snprintf(path, sizeof path, "%s/%016llx", PAM_PRIVATE_DIR,
             static_cast<unsigned long long>(bits));
}

void drain(int fd)
{
    char discard[sizeof(pam_userinfo) * 16];
    while (fifo_read(fd, discard, sizeof discard) > 0)
    {}
}

} // namespace

AnswerQueue::AnswerQueue(const char* shared)
{
    // A name that does not fit a request's resp_queue leaves the queue closed.
    if (std::strlen(shared) >= sizeof path_)
        return;
    std::strcpy(path_, shared);
    pam::createQueue(shared);
    fd_ = fifo_open(path_, O_RDWR | O_NONBLOCK);
}

AnswerQueue::AnswerQueue() : own_(true)
{
    if (makeOwn())
        return;
    if (fd_ >= 0)
        fifo_close(fd_);
    fd_ = -1;
    if (made_)
        ::unlink(path_);
    made_ = false;
}

bool AnswerQueue::makeOwn()
{
    const uid_t self = ::geteuid();
    if (self == 0)
    {
        snprintf(path_, sizeof path_, "%s.%d", NSS_RESP_QUEUE, static_cast<int>(gettid()));
        // A leftover of a killed lookup of the same thread id goes; anything
        // else at that name makes the lookup fail.
        if (!pam::removeRootFifo(path_) || ::mkfifo(path_, 0600) != 0)
            return false;
    }
    else
        for (int attempt = 0;; ++attempt)
        {
            if (attempt == nameAttempts)
                return false;
            randomName(path_, attempt);
            if (::mkfifo(path_, 0600) == 0)
                break;
            if (errno != EEXIST)
                return false;
        }
    made_ = true;
    // Against the caller's file-creation mask; nobody else can replace the
    // FIFO meanwhile (root's directory, or the sticky one).
    if (::chmod(path_, 0600) != 0)
        return false;
    fd_ = fifo_open(path_, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == self &&
           (st.st_mode & 077) == 0;
}

AnswerQueue::~AnswerQueue()
{
    if (fd_ >= 0)
        fifo_close(fd_);
    if (made_)
        ::unlink(path_);
}

Exchange AnswerQueue::exchange(const pam_userinfo& request, pam_userinfo& answer, int timeoutMs,
                               Accept accept)
{
    const int64_t deadline = bmc_monotonic_ms() + timeoutMs;
    if (!own_)
    {
        if (!lockUntil(fd_, deadline))
            return Exchange::noAnswer;
        drain(fd_);
    }
    pam_userinfo sent = request;
    Exchange result = Exchange::noAnswer;
    if (post_pam_userinfo(&sent, PAM_REQ_QUEUE) != 0)
        result = Exchange::postFailed;
    else
        for (;;)
        {
            int64_t left = deadline - bmc_monotonic_ms();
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
