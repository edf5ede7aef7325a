#include <toskar/compmngr.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bmc/fd.hpp>
#include <bmc/sys.h>

#include <locking/unixlib.hpp>
#include <bmc/sigpipe_write.hpp>
#include <toskar/toskar.hpp>

pthread_mutex_t Comp_Mutex = PTHREAD_MUTEX_INITIALIZER;

namespace toskar
{

const Pipes productionPipes = {"/var/comp_req_pipe", "/var/comp_res_pipe"};

namespace
{

constexpr long openRetryMicroseconds = 2000;
constexpr int owedAnswerWaitSeconds = 2;

// The answer owed by an exchange that timed out, on the answer pipe it was
// asked on (Comp_Mutex guards it).
struct OwedAnswer
{
    bool owed = false;
    dev_t device = 0;
    ino_t inode = 0;
};
OwedAnswer owedAnswer;

class MutexLock
{
  public:
    explicit MutexLock(pthread_mutex_t& m) : m_(m) { pthread_mutex_lock(&m_); }
    ~MutexLock() { pthread_mutex_unlock(&m_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

  private:
    pthread_mutex_t& m_;
};

// A FIFO (or pipe): F_GETPIPE_SZ succeeds on nothing else, and costs less
// than an fstat on every exchange.
bool isFifo(int fd)
{
    return fcntl(fd, F_GETPIPE_SZ) > 0;
}

// The request pipe, opened without blocking: while it has no reader the
// open is retried until the time-out (negative: without limit). -1 when it
// is missing, cannot be opened or nobody reads it in time.
int openRequestPipe(const char* path, int timeoutSeconds)
{
    const int64_t deadline = bmc_monotonic_ms() + int64_t{timeoutSeconds} * 1000;
    for (;;)
    {
        int fd = sigwrap_open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO)
            return fd;
        if (timeoutSeconds >= 0 && bmc_monotonic_ms() >= deadline)
            return -1;
        select_sleep(0, openRetryMicroseconds);
    }
}

// Discards what waits in the answer pipe: the late answer of an earlier
// exchange that timed out, or the rest of a partial one.
void drain(int fd)
{
    uint8_t scrap[sizeof(CompMngrRes_T)];
    while (sigwrap_read(fd, scrap, sizeof scrap) > 0)
    {}
}

// select takes no descriptor of FD_SETSIZE or more.
bool selectable(int fd)
{
    return fd >= 0 && fd < FD_SETSIZE;
}

// 1 when readable, 0 when `tv` (NULL: no limit) ran out, -1 on error.
int selectReadable(int fd, timeval* tv)
{
    if (!selectable(fd))
    {
        errno = EBADF;
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    int n = sigwrap_select(fd + 1, &set, nullptr, nullptr, tv);
    if (n < 0)
        return -1;
    return n > 0 ? 1 : 0;
}

void printWaitError(int error, int timeoutSeconds)
{
    std::printf("send_compmngr_command : Error waiting on Queue [Error : %s, Queue : response, "
                "Timeout : %d]\n",
                std::strerror(error), timeoutSeconds);
}

// The answer pipe readable within `tv` (NULL: no limit), which select
// leaves holding the time not waited: 1, 0 at the time-out, -1 on error
// (message printed).
int waitReadable(int fd, timeval* tv, int timeoutSeconds)
{
    int ready = selectReadable(fd, tv);
    if (ready >= 0)
        return ready;
    printWaitError(errno, timeoutSeconds);
    return -1;
}

// Remembers that the answer pipe `fd` owes the answer of an exchange that
// timed out.
void oweAnswer(int fd)
{
    struct stat st
    {};
    if (fstat(fd, &st) == 0)
        owedAnswer = {true, st.st_dev, st.st_ino};
}

// The late answer of the exchange that timed out last, when it was asked on
// this same answer pipe (not one made anew since): waited for a while and
// discarded. Forgotten either way.
void discardOwedAnswer(int fd)
{
    const OwedAnswer owed = owedAnswer;
    owedAnswer = {};
    struct stat st
    {};
    if (!owed.owed || fstat(fd, &st) != 0 || owed.device != st.st_dev || owed.inode != st.st_ino)
        return;
    timeval tv{};
    tv.tv_sec = owedAnswerWaitSeconds;
    if (selectReadable(fd, &tv) == 1)
    {
        uint8_t scrap[sizeof(CompMngrRes_T)];
        (void)sigwrap_read(fd, scrap, sizeof scrap);
    }
}

} // namespace

int exchange(const Pipes& pipes, CompMngrReq_T* req, CompMngrRes_T* res, int timeoutSeconds)
{
    if (req == nullptr || res == nullptr)
        return -1;
    MutexLock lock(Comp_Mutex);

    const bmc::Fd request(openRequestPipe(pipes.request, timeoutSeconds));
    if (request.get() < 0 || !isFifo(request.get()))
        return -2;
    // A regular file here would read as an endless stream of empty answers.
    const bmc::Fd answer(sigwrap_open(pipes.answer, O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (answer.get() < 0 || !isFifo(answer.get()))
        return -1;
    // A request is sent only when its answer can be waited for: the manager
    // would carry out one whose answer is never read.
    if (!selectable(request.get()) || !selectable(answer.get()))
    {
        printWaitError(EBADF, timeoutSeconds);
        return -1;
    }
    discardOwedAnswer(answer.get());
    drain(answer.get());

    // A pipe write of one record is all or nothing; a full pipe is a short
    // write, and so is a reader that went (EPIPE, no SIGPIPE for the host).
    if (bmc::write_without_sigpipe(request.get(), req, sizeof *req) !=
        static_cast<ssize_t>(sizeof *req))
        return -1;

    // Retries wait only for what is left of the time-out: select counts
    // the time waited down in `left`.
    timeval left{};
    left.tv_sec = timeoutSeconds;
    timeval* limit = timeoutSeconds >= 0 ? &left : nullptr;
    for (bool first = true;; first = false)
    {
        const bool timeLeft = first || limit == nullptr || left.tv_sec > 0 || left.tv_usec > 0;
        int ready = timeLeft ? waitReadable(answer.get(), limit, timeoutSeconds) : 0;
        if (ready < 0)
            return -1;
        if (ready == 0)
        {
            oweAnswer(answer.get());
            return -3;
        }
        int n = sigwrap_read(answer.get(), res, sizeof *res);
        if (n == static_cast<int>(sizeof *res))
            return res->command == req->command ? 0 : -1;
        if (n == 0)
        {
            std::puts("Retry now..");
            continue;
        }
        std::printf("Error reading response %d\n", n);
        return -1;
    }
}

int Reply::exchange(Request& req, const Pipes& pipes)
{
    return toskar::exchange(pipes, req.record(), &res_, exchangeTimeout);
}

bool buildSendCommand(Request& req, unsigned short command, unsigned char subCode, unsigned value,
                      unsigned short value16, const char* extra, unsigned short extraLength)
{
    req.u32(value);
    if (command == send::valueOnly)
    {
        req.u16(value16);
    }
    else
    {
        req.u8(subCode);
        if (command != send::subOnly)
            req.u16(value16);
    }
    if (extra != nullptr && extraLength != 0)
        req.bytes(extra, extraLength);
    return req.fits();
}

} // namespace toskar

int send_compmngr_command(CompMngrReq_T* req, CompMngrRes_T* res, int timeoutSeconds)
{
    return toskar::exchange(toskar::productionPipes, req, res, timeoutSeconds);
}

int Send_Command(unsigned char type, unsigned short command, unsigned char subCode, unsigned value,
                 unsigned short value16, char* extra, unsigned short extraLength)
{
    toskar::Request req(command, toskar::raidCompType(type));
    if (!toskar::buildSendCommand(req, command, subCode, value, value16, extra, extraLength))
        return -1;
    toskar::Reply reply;
    if (reply.exchange(req) != 0)
    {
        std::puts("Error while sending command to component manager");
        return -1;
    }
    return reply.status();
}
