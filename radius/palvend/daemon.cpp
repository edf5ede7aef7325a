#include "daemon.hpp"

#include "answer_queues.hpp"
#include "pam_helper.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace palvend
{

namespace
{

// Every record is written whole; the rest of one that began must follow
// within this, else it is dropped so that later records stay aligned.
constexpr int restOfRecordMs = 1000;

void waitForRequest(int fd)
{
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR)
    {}
}

} // namespace

void serveOne(UserDb& db, int fd, const char* path)
{
    pam_userinfo request{};
    waitForRequest(fd);
    if (get_pam_userinfo(&request, path, fd, restOfRecordMs) != 0)
    {
        fprintf(stderr, "radiusd error fetching messages from queue %s \n", path);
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
    ::umask(020);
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
