#include <palvend/daemon.hpp>

#include <palvend/answer_queues.hpp>
#include <radius/pam_helper.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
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

void waitForRequest(int fd)
{
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR)
    {}
}

void sleepSeconds(int seconds)
{
    timespec ts{seconds, 0};
    while (::nanosleep(&ts, &ts) < 0 && errno == EINTR)
    {}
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

} // namespace

void serveOne(UserDb& db, int fd, const char* path)
{
    pam_userinfo request{};
    waitForRequest(fd);
    const int got = get_pam_userinfo(&request, path, fd, restOfRecordMs);
    if (got != 0)
    {
        fprintf(stderr, "radiusd error fetching messages from queue %s \n", path);
        if (got < 0)
            sleepSeconds(failedReadPauseSeconds);
        return;
    }
    Outcome out = db.handle(request);
    if (out.answer && isAnswerQueue(request.resp_queue))
        post_pam_userinfo(&*out.answer, request.resp_queue);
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
    for (;;)
        serveOne(db, fd, PAM_REQ_QUEUE);
}

} // namespace palvend
