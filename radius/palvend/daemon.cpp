#include <palvend/daemon.hpp>

#include <palvend/answer_queues.hpp>
#include <palvend/answer_sweep.hpp>
#include <radius/pam_helper.hpp>

#include <bmc/sys.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace palvend
{

namespace
{

// Every record is written whole; the rest of one that began must follow
// within this, else it is dropped so that later records stay aligned.
constexpr int restOfRecordMs = 1000;

// After a read that failed for good, so that a fault never becomes a busy
// loop.
constexpr int failedReadPauseSeconds = 1;

// How often the answer FIFOs of lookups that were killed are swept; a probe
// of a slow RADIUS server may hold a sweep up.
constexpr int64_t sweepPeriodMs = 15000;

// True once a request is there (or poll fails, which the read then
// reports), false after `timeoutMs`.
bool requestWaiting(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return BMC_EINTR_RETRY(::poll(&p, 1, timeoutMs)) != 0;
}

void waitForRequest(int fd)
{
    pollfd p{fd, POLLIN, 0};
    (void)BMC_EINTR_RETRY(::poll(&p, 1, -1));
}

// Anything but a FIFO at the request path (a file would be read as requests
// for ever, a directory cannot be opened) is removed, so that the FIFO can be
// made there.
void clearRequestPath(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) != 0 || S_ISFIFO(st.st_mode))
        return;
    if (S_ISDIR(st.st_mode))
        ::rmdir(path);
    else
        ::unlink(path);
}

// The answer FIFOs of root lookups that were killed before they removed
// their own.
void removeLeftoverAnswerQueues()
{
    DIR* dir = ::opendir("/var");
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir))
    {
        std::string path = std::string("/var/") + e->d_name;
        if (isOwnAnswerQueue(path.c_str()))
            pam::removeRootFifo(path.c_str());
    }
    ::closedir(dir);
}

// The directory of unprivileged lookups' own answer FIFOs, made (or made
// right) and emptied of what lookups killed before their end left; open for
// the answers into it, or -1.
int openPrivateDir()
{
    struct stat st;
    if (::lstat(PAM_PRIVATE_DIR, &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(PAM_PRIVATE_DIR);
    ::mkdir(PAM_PRIVATE_DIR, 0700);
    int fd = ::open(PAM_PRIVATE_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchown(fd, 0, 0) != 0 || ::fchmod(fd, PAM_PRIVATE_DIR_MODE) != 0)
    {
        fprintf(stderr, "radiusd error creating directory %s \n", PAM_PRIVATE_DIR);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    if (DIR* dir = ::fdopendir(::dup(fd)))
    {
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                ::unlinkat(fd, e->d_name, 0) != 0)
                ::unlinkat(fd, e->d_name, AT_REMOVEDIR);
        ::closedir(dir);
    }
    return fd;
}

} // namespace

void serveOne(UserDb& db, int fd, const char* path, int privateDir)
{
    pam_userinfo request{};
    waitForRequest(fd);
    const int got = get_pam_userinfo(&request, path, fd, restOfRecordMs);
    if (got != 0)
    {
        fprintf(stderr, "radiusd error fetching messages from queue %s \n", path);
        if (got < 0)
            bmc_sleep_ms(failedReadPauseSeconds * 1000);
        return;
    }
    Outcome out = db.handle(request);
    if (out.answer)
    {
        if (const char* name = privateAnswerName(request.resp_queue))
        {
            if (privateDir >= 0)
                pam::postInDir(&*out.answer, privateDir, name, request.resp_queue);
        }
        else if (isAnswerQueue(request.resp_queue))
            post_pam_userinfo(&*out.answer, request.resp_queue);
    }
    if (out.probe)
        radiusd_username_is_exit(out.probe->c_str());
}

int run()
{
    // A reader of an answer FIFO may close before the answer is written: that
    // answer is dropped (EPIPE), the daemon goes on.
    ::signal(SIGPIPE, SIG_IGN);
    ::umask(020);
    removeLeftoverAnswerQueues();
    const int privateDir = openPrivateDir();
    clearRequestPath(PAM_REQ_QUEUE);
    pam::createQueue(PAM_REQ_QUEUE);
    // Non-blocking: a record is only read once poll says it is there.
    int fd = fifo_open(PAM_REQ_QUEUE, O_RDWR | O_NONBLOCK);
    if (fd < 0)
    {
        fprintf(stderr, "radiusd error openig queue %s \n", PAM_REQ_QUEUE);
        return -1;
    }
    UserDb db;
    int64_t nextSweep = bmc_monotonic_ms() + sweepPeriodMs;
    for (;;)
    {
        const int64_t left = nextSweep - bmc_monotonic_ms();
        if (left <= 0)
        {
            sweepAnswerFifos(privateDir);
            nextSweep = bmc_monotonic_ms() + sweepPeriodMs;
        }
        else if (requestWaiting(fd, static_cast<int>(left)))
            serveOne(db, fd, PAM_REQ_QUEUE, privateDir);
    }
}

} // namespace palvend
