// The component-manager exchange on pipes of a temporary directory, with a
// responder thread playing the component manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <csignal>
#include <fstream>
#include <future>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <toskar/compmngr.hpp>
#include <toskar/params.hpp>
#include <toskar/toskar.hpp>
#include <sim/temp_dir.hpp>

namespace
{

using Clock = std::chrono::steady_clock;

// Reads each request and lets answer() write what it wants to the answer pipe.
class Responder
{
  public:
    using Answer = std::function<void(int answerFd, const CompMngrReq_T&)>;

    // Makes both FIFOs in a fresh temporary directory: req carries requests to the responder and
    // res carries answers back.
    Responder() : dir_("toskar-exchange")
    {
        request_ = dir_.path() + "/req";
        answer_ = dir_.path() + "/res";
        EXPECT_EQ(mkfifo(request_.c_str(), 0600), 0);
        EXPECT_EQ(mkfifo(answer_.c_str(), 0600), 0);
    }
    // The responder thread is normally blocked in read(). Writing one zero record wakes it so that
    // it sees stop_ and leaves the loop. Without that write, join() would wait forever.
    ~Responder()
    {
        if (thread_.joinable())
        {
            stop_ = true;
            CompMngrReq_T wake{};
            (void)!write(reqFd_, &wake, sizeof wake);
            thread_.join();
        }
        if (reqFd_ >= 0)
            close(reqFd_);
        if (resFd_ >= 0)
            close(resFd_);
    }

    // On Linux, opening a FIFO with O_RDWR returns at once without a peer. Each descriptor also
    // keeps a writer open, so the responder's read never sees end-of-file when the plug-in closes
    // its own end.
    void serve(Answer answer)
    {
        reqFd_ = open(request_.c_str(), O_RDWR);
        resFd_ = open(answer_.c_str(), O_RDWR);
        thread_ = std::thread([this, answer] {
            CompMngrReq_T req;
            // stop_ is tested after the read, so the wake record written by the destructor is
            // never passed to answer(). A short read, such as a partial request, also ends the
            // thread.
            while (read(reqFd_, &req, sizeof req) == static_cast<ssize_t>(sizeof req) && !stop_)
            {
                ++served;
                answer(resFd_, req);
            }
        });
    }
    // Echoes the command with status and first data byte given by the request.
    static void echo(int fd, const CompMngrReq_T& req, int32_t status = 0)
    {
        // Answers with the request's command, length and data and the given status, so a test can
        // match each answer to the value it sent.
        CompMngrRes_T res{};
        res.command = req.command;
        res.status = status;
        res.dataLength = req.dataLength;
        std::memcpy(res.data, req.data, sizeof res.data);
        // Inside a void helper, a failing ASSERT only returns from echo, and the test still
        // records the failure.
        ASSERT_EQ(write(fd, &res, sizeof res), static_cast<ssize_t>(sizeof res));
    }

    // The returned pointers refer to this object's strings, so they are valid only while the
    // Responder lives.
    toskar::Pipes pipes() const { return {request_.c_str(), answer_.c_str()}; }
    const std::string& answerPath() const { return answer_; }
    // served is atomic because it is incremented on the responder thread and may be read from the
    // test thread.
    std::atomic<int> served{0};

  private:
    sim::TempDir dir_;
    std::string request_, answer_;
    int reqFd_ = -1, resFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// One request/answer pair. run() puts a 4-byte value in host byte order into the data and calls
// toskar::exchange with a time-out in seconds, which defaults to 2.
struct Exchange
{
    CompMngrReq_T req{};
    CompMngrRes_T res{};
    int run(const toskar::Pipes& pipes, uint16_t command, uint32_t value, int timeout = 2)
    {
        req.command = command;
        req.compType = 9;
        req.dataLength = 4;
        std::memcpy(req.data, &value, 4);
        return toskar::exchange(pipes, &req, &res, timeout);
    }
    // Reads the first four answer data bytes back as the value, which is what echo returns.
    uint32_t answerValue() const
    {
        uint32_t v;
        std::memcpy(&v, res.data, 4);
        return v;
    }
};

// The answer's status (7) is passed through in the record, while exchange itself returns 0 because
// the command matched.
TEST(Exchange, AnswerWithTheRequestsCommandIsZero)
{
    Responder r;
    r.serve([](int fd, const CompMngrReq_T& req) { Responder::echo(fd, req, 7); });
    Exchange x;
    EXPECT_EQ(x.run(r.pipes(), 0x13, 42), 0);
    EXPECT_EQ(x.res.status, 7);
    EXPECT_EQ(x.answerValue(), 42u);
}

// A wrong command in the answer and a 500-byte partial write both give -1. Silence gives -3 after
// the 1 s time-out.
TEST(Exchange, FaultsOfTheAnswer)
{
    struct Case
    {
        const char* name;
        Responder::Answer answer;
        int expected;
    };
    const std::vector<Case> cases = {
        {"other command, status 0",
         [](int fd, const CompMngrReq_T& req) {
             CompMngrReq_T other = req;
             other.command = static_cast<uint16_t>(req.command + 1);
             Responder::echo(fd, other);
         },
         -1},
        {"partial record",
         [](int fd, const CompMngrReq_T&) {
             uint8_t part[500]{};
             ASSERT_EQ(write(fd, part, sizeof part), 500);
         },
         -1},
        {"no answer", [](int, const CompMngrReq_T&) {}, -3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Responder r;
        r.serve(c.answer);
        Exchange x;
        EXPECT_EQ(x.run(r.pipes(), 0x13, 1, 1), c.expected);
    }
}

// Without the request FIFO, the exchange fails with -2 in under a second, even though its time-out
// is 30 s.
TEST(Exchange, MissingRequestPipeIsMinusTwoAtOnce)
{
    sim::TempDir dir("toskar-nopipe");
    const std::string req = dir.path() + "/req", res = dir.path() + "/res";
    Exchange x;
    const auto start = Clock::now();
    EXPECT_EQ(x.run({req.c_str(), res.c_str()}, 0x12, 0, 30), -2);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

// The FIFOs exist but no process opens them. -2 must come after about the 1 s time-out, with 950
// ms allowing for timer slack. Afterwards Comp_Mutex must be free: trylock returning 0 shows that
// the failed path released it, and the unlock hands it back for the next run.
TEST(Exchange, NobodyReadingIsMinusTwoAfterTheTimeOutAndReleasesTheMutex)
{
    Responder r; // pipes present, nobody has them open
    Exchange x;
    const auto start = Clock::now();
    EXPECT_EQ(x.run(r.pipes(), 0x12, 0, 1), -2);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(pthread_mutex_trylock(&Comp_Mutex), 0);
    pthread_mutex_unlock(&Comp_Mutex);

    // Once a responder serves the same pipes, the same Exchange succeeds, so the earlier failure
    // left nothing behind.
    r.serve([](int fd, const CompMngrReq_T& req) { Responder::echo(fd, req); });
    EXPECT_EQ(x.run(r.pipes(), 0x12, 5), 0);
}

// The first answer arrives at about 1.5 s, after the 1 s time-out. The 800 ms sleep makes sure it
// is already in the pipe when the second exchange starts, at about 1.8 s. The second exchange must
// skip that stale record of 111 and return its own 222.
TEST(Exchange, LateAnswerOfAnEarlierExchangeIsDiscarded)
{
    Responder r;
    std::atomic<int> n{0};
    r.serve([&](int fd, const CompMngrReq_T& req) {
        if (n++ == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past the 1 s time-out
        Responder::echo(fd, req);
    });
    Exchange first;
    EXPECT_EQ(first.run(r.pipes(), 0x13, 111, 1), -3);
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the late answer is in the pipe
    Exchange second;
    EXPECT_EQ(second.run(r.pipes(), 0x13, 222), 0);
    EXPECT_EQ(second.answerValue(), 222u);
}

// The late answer lands at about 2 s, while the second exchange (started at about 1 s) is still
// waiting. The second exchange must still get 222, and the third getting 333 shows that no stale
// record was left over.
TEST(Exchange, LateAnswerArrivingAfterTheNextRequestIsDiscarded)
{
    Responder r;
    std::atomic<int> n{0};
    r.serve([&](int fd, const CompMngrReq_T& req) {
        if (n++ == 0)
            std::this_thread::sleep_for(std::chrono::seconds(2)); // 1 s after the time-out
        Responder::echo(fd, req);
    });
    Exchange first;
    EXPECT_EQ(first.run(r.pipes(), 0x13, 111, 1), -3);
    // At once: the late answer is not in the pipe yet.
    Exchange second;
    EXPECT_EQ(second.run(r.pipes(), 0x13, 222), 0);
    EXPECT_EQ(second.answerValue(), 222u);
    Exchange third;
    EXPECT_EQ(third.run(r.pipes(), 0x13, 333), 0);
    EXPECT_EQ(third.answerValue(), 333u);
}

// After a time-out, the next exchange first waits for the answer it is owed, close to this run's 2
// s time-out here. It still returns its own answer. That debt is then dropped, so the third
// exchange comes back quickly.
TEST(Exchange, TheOwedAnswerIsWaitedForOnce)
{
    Responder r;
    std::atomic<int> n{0};
    r.serve([&](int fd, const CompMngrReq_T& req) {
        if (n++ != 0) // the first request is never answered
            Responder::echo(fd, req);
    });
    Exchange x;
    EXPECT_EQ(x.run(r.pipes(), 0x13, 1, 1), -3);
    auto start = Clock::now();
    EXPECT_EQ(x.run(r.pipes(), 0x13, 2), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900)); // waited for it
    EXPECT_EQ(x.answerValue(), 2u);
    start = Clock::now();
    EXPECT_EQ(x.run(r.pipes(), 0x13, 3), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)); // forgotten
}

// The answer FIFO is replaced by a new one. The owed answer belonged to the old pipe, so with a
// time-out of 0 the exchange returns -3 quickly instead of waiting for it.
TEST(Exchange, AnAnswerPipeMadeAnewOwesNothing)
{
    Responder r;
    r.serve([](int, const CompMngrReq_T&) {});
    Exchange x;
    EXPECT_EQ(x.run(r.pipes(), 0x13, 1, 1), -3);
    // The component manager made its answer pipe anew.
    const std::string renamed = r.answerPath() + ".old";
    ASSERT_EQ(rename(r.answerPath().c_str(), renamed.c_str()), 0);
    ASSERT_EQ(mkfifo(r.answerPath().c_str(), 0600), 0);
    const auto start = Clock::now();
    EXPECT_EQ(x.run(r.pipes(), 0x13, 2, 0), -3);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
}

// The exchange in a child, so that one that never returns or dies is seen:
// its result, or 1000 + signal, or 2000 when it did not end within 10 s.
int exchangeInChild(const toskar::Pipes& pipes, int timeout)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        // Keeps the child's prints off the test's standard output.
        freopen("/dev/null", "w", stdout);
        Exchange x;
        // _exit skips atexit handlers and gtest's teardown in the forked copy.
        _exit(x.run(pipes, 0x13, 1, timeout) & 0xFF);
    }
    for (int i = 0; i < 1000; ++i)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? 1000 + WTERMSIG(status)
                                       : static_cast<int8_t>(WEXITSTATUS(status));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return 2000;
}

// Regular files in place of the FIFOs: a request file gives -2 and stays empty. An answer file,
// whether empty or holding one whole record with the right command, gives -1. Running in a child
// turns a hang into 2000 and a crash into 1000 + signal.
TEST(Exchange, PipesThatAreRegularFiles)
{
    {
        SCOPED_TRACE("request path");
        Responder r;
        ASSERT_EQ(unlink(r.pipes().request), 0);
        std::ofstream(r.pipes().request) << "";
        EXPECT_EQ(exchangeInChild(r.pipes(), 1), -2);
        struct stat st
        {};
        ASSERT_EQ(stat(r.pipes().request, &st), 0);
        EXPECT_EQ(st.st_size, 0); // nothing written to it
    }
    for (std::size_t size : {std::size_t{0}, sizeof(CompMngrRes_T)})
    {
        SCOPED_TRACE("answer path of " + std::to_string(size) + " bytes");
        Responder r;
        r.serve([](int, const CompMngrReq_T&) {});
        ASSERT_EQ(unlink(r.answerPath().c_str()), 0);
        CompMngrRes_T res{};
        res.command = 0x13;
        std::ofstream(r.answerPath())
            .write(reinterpret_cast<const char*>(&res), static_cast<std::streamsize>(size));
        EXPECT_EQ(exchangeInChild(r.pipes(), 1), -1);
    }
}

TEST(Exchange, ReaderClosingBeforeTheWriteIsAShortWrite)
{
    sim::TempDir dir("toskar-sigpipe");
    const std::string req = dir.path() + "/req", res = dir.path() + "/res";
    ASSERT_EQ(mkfifo(req.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(res.c_str(), 0600), 0);
    const toskar::Pipes pipes{req.c_str(), res.c_str()};
    // O_NONBLOCK lets this read-only open return without a writer, which gives the exchange a
    // reader for its open.
    int reader = open(req.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    // A request the manager reads in part and never answers.
    Exchange first;
    EXPECT_EQ(first.run(pipes, 0x13, 1, 1), -3);
    uint8_t part[100];
    // Takes 100 bytes of the first request and leaves the rest unread in the FIFO.
    EXPECT_EQ(read(reader, part, sizeof part), 100);

    // The manager goes after the next exchange opened the request pipe and
    // before it writes (it waits for the owed answer first).
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, req.c_str(), IN_OPEN), 0);
    auto second = std::async(std::launch::async, [&] {
        Exchange x;
        return x.run(pipes, 0x13, 2, 1);
    });
    pollfd p{watch, POLLIN, 0};
    // Waits up to 10 s for that open event before closing.
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    close(reader);
    // With no reader left, the write fails and the exchange must return -1 instead of ending the
    // process.
    EXPECT_EQ(second.get(), -1);
    close(watch);

    sigset_t pending;
    // The process must survive, and no SIGPIPE may still be pending after the failed write.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// Two threads run 200 exchanges each, with values 1000 to 1199 and 5000 to 5199. The ranges do not
// overlap, so an answer delivered to the wrong thread shows up as wrong.
TEST(Exchange, AnswersOfTwoThreadsNeverSwap)
{
    Responder r;
    r.serve([](int fd, const CompMngrReq_T& req) { Responder::echo(fd, req); });
    std::atomic<int> wrong{0}, failed{0};
    auto worker = [&](uint32_t base) {
        for (uint32_t i = 0; i < 200; ++i)
        {
            Exchange x;
            if (x.run(r.pipes(), 0x13, base + i) != 0)
                ++failed;
            else if (x.answerValue() != base + i)
                ++wrong;
        }
    };
    std::thread a(worker, 1000), b(worker, 5000);
    a.join();
    b.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(wrong, 0);
}

// Every shape starts with the 32-bit value in little-endian order (78 56 34 12). Command 0x20 adds
// sub and value16. 0x23 adds sub and the extra bytes. 0x24 adds only value16. 0x25 adds sub,
// value16 and the extra bytes. The rest of the data must be zero.
TEST(SendCommand, RequestShapes)
{
    struct Case
    {
        unsigned short command;
        unsigned char sub;
        unsigned short value16;
        unsigned short extraLength;
        std::vector<uint8_t> head; // data before the extra bytes
    };
    const std::vector<Case> cases = {
        {0x20, 0x69, 0x0302, 0, {0x78, 0x56, 0x34, 0x12, 0x69, 0x02, 0x03}},
        {0x23, 0x60, 0x0302, 300, {0x78, 0x56, 0x34, 0x12, 0x60}},
        {0x24, 0x60, 0x0302, 0, {0x78, 0x56, 0x34, 0x12, 0x02, 0x03}},
        {0x25, 0x51, 0x0302, 1, {0x78, 0x56, 0x34, 0x12, 0x51, 0x02, 0x03}},
    };
    std::vector<char> extra(1100);
    // Multiples of 3 mod 256 make a shifted or truncated copy of the extra bytes fail the memcmp.
    for (size_t i = 0; i < extra.size(); ++i)
        extra[i] = static_cast<char>(i * 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        toskar::Request req(c.command, 9);
        ASSERT_TRUE(toskar::buildSendCommand(req, c.command, c.sub, 0x12345678, c.value16,
                                             extra.data(), c.extraLength));
        const CompMngrReq_T* r = req.record();
        EXPECT_EQ(r->command, c.command);
        EXPECT_EQ(r->dataLength, c.head.size() + c.extraLength);
        EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + c.head.size()), c.head);
        EXPECT_EQ(std::memcmp(r->data + c.head.size(), extra.data(), c.extraLength), 0);
        for (size_t k = c.head.size() + c.extraLength; k < sizeof r->data; ++k)
            ASSERT_EQ(r->data[k], 0) << k;
    }
    // The fixed part and the extra bytes fill the record exactly, or do not fit.
    toskar::Request full(0x23, 9), over(0x23, 9);
    // For 0x23, the 5 fixed bytes plus 1021 extra bytes make 1026, which fills the record exactly.
    // One byte more must be refused.
    EXPECT_TRUE(toskar::buildSendCommand(full, 0x23, 0x60, 1, 0, extra.data(), 1021));
    EXPECT_FALSE(toskar::buildSendCommand(over, 0x23, 0x60, 1, 0, extra.data(), 1022));
}

// Each component-manager result that is not listed, including 1, 6, the negative exchange errors
// and 254 or 255, maps to 0xFF. Results 4 and 5 share 0x83.
TEST(StatusByte, Mapping)
{
    const std::vector<std::pair<int, uint8_t>> table = {
        {0, 0x00},  {2, 0x81},  {3, 0x82},  {4, 0x83},  {5, 0x83},   {8, 0x85},  {11, 0x87},
        {12, 0x86}, {13, 0xC7}, {33, 0x89}, {34, 0x8A}, {35, 0x8B},  {36, 0x8C}, {1, 0xFF},
        {6, 0xFF},  {-1, 0xFF}, {-2, 0xFF}, {-3, 0xFF}, {255, 0xFF}, {254, 0xFF}};
    for (auto [result, byte] : table)
        EXPECT_EQ(toskar::statusByte(result), byte) << result;
}

} // namespace
