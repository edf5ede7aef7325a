// pelnor run as built on a simulated CPLD configuration flash that ignores
// page programs sent before their settle times: uploads, a busy device, a
// verify mismatch, done that does not show, a refresh that is not
// acknowledged, a CPLD that never reports done, two runs on one device, and
// the errors found before anything is sent, stop and fault signals, a stop
// while a line waits for a full pipe, and a reader that goes away.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sim/i2c.hpp>
#include <sim/hw_run.hpp>

namespace
{

using namespace sim::i2c;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using Bytes = std::vector<uint8_t>;

constexpr int kFlash = 0x40;

const std::string kSequence =
    "enter program mode\nbegin erase flash\nbegin write flash\nread flash and check\n";

// How start() starts pelnor.
struct Start
{
    std::vector<int> ignored = {}; // signals ignored at start, as nohup leaves SIGHUP
    bool faultsDefault = false;    // no sanitizer handler for the fault signals, no core
};

class Pelnor : public ::testing::Test, protected TempModel
{
  protected:
    Pelnor() : TempModel("pelnor-e2e") {}

    std::string flashFile() const { return dir + "/flash.bin"; }
    std::string imageFile() const { return dir + "/image.bin"; }

    // A flash that ignores page programs within 1 s of the erase or 200 us
    // of the page before.
    json& flash(CpldFlashOptions o = {})
    {
        o.eraseSettleUs = 1000000;
        o.pageSettleUs = 200;
        json& bus = model.bus(5, {cpldFlash(kFlash, flashFile(), o)});
        bus["claimed"] = {0x22};
        write();
        return bus["devices"][0];
    }

    Bytes image(std::size_t size, const std::string& path = {}, int seed = 1)
    {
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + seed);
        std::ofstream(path.empty() ? imageFile() : path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        return bytes;
    }

    sim::RunResult pelnor(std::vector<std::string> args, const sim::RunOptions& options = {})
    {
        args.insert(args.begin(), PELNOR_PATH);
        return sim::runPreloaded(args, options);
    }

    sim::RunResult upload(const std::string& img = {}, const sim::RunOptions& options = {})
    {
        return pelnor({"-a", "0x40", "-s", "i2c-5", "-f", img.empty() ? imageFile() : img},
                      options);
    }

    // Starts the upload of imageFile() with standard output on out; its pid.
    pid_t start(int out, const Start& how = {}) const
    {
        const std::string preload = "LD_PRELOAD=" + preloadValue();
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                        ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0"
                                        ":handle_sigill=0:handle_abort=0:handle_sigtrap=0";
        const std::string img = imageFile();
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::dup2(out, 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            for (const int signal : how.ignored)
                ::signal(signal, SIG_IGN);
            if (how.faultsDefault)
            {
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);
                ::putenv(const_cast<char*>(asanOptions.c_str()));
            }
            ::putenv(const_cast<char*>(preload.c_str()));
            const char* argv[] = {PELNOR_PATH, "-a", "0x40",      "-s",
                                  "i2c-5",     "-f", img.c_str(), nullptr};
            ::execv(argv[0], const_cast<char**>(argv));
            ::_exit(127);
        }
        return pid;
    }

    // The wait status of pelnor started by start() once it has ended,
    // within 10 s (a whole upload takes about 1 s).
    static int ended(pid_t pid, const std::string& what)
    {
        return sim::waitChild(pid, std::chrono::seconds(10), "pelnor " + what);
    }

    // The flash's state once until holds, within 5 s (the first page comes
    // about 1 s after the start); what names it when it does not.
    FlashContents when(const std::function<bool(const FlashState&)>& until,
                       const std::string& what) const
    {
        std::optional<FlashContents> c;
        const bool reached = sim::waitUntil(
            [&] {
                try
                {
                    c = readFlash(flashFile());
                    return until(c->state);
                }
                catch (const std::runtime_error&) // not made yet
                {
                    return false;
                }
            },
            std::chrono::seconds(5));
        if (!reached)
            throw std::runtime_error("the flash never showed " + what);
        return *c;
    }

    // Waits until pelnor is blocked writing to its standard output and has
    // sent transfers requests before that.
    void blockedWriting(pid_t pid, std::size_t transfers) const
    {
        const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
        const bool blocked = sim::waitUntil([&] {
            long nr = -1;
            std::string fd;
            std::ifstream(path) >> nr >> fd;
            return nr == SYS_write && fd == "0x1" &&
                   logOf(readLog(logPath), "transfer").size() == transfers;
        });
        if (!blocked)
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            throw std::runtime_error("pelnor never blocked writing a line after " +
                                     std::to_string(transfers) + " requests");
        }
    }

    static std::string slurp(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A pipe that takes only room more bytes before a write blocks; its ends.
    static std::array<int, 2> fullPipe(std::size_t room)
    {
        std::array<int, 2> fds{};
        if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("no pipe");
        const std::size_t fill = static_cast<std::size_t>(::fcntl(fds[1], F_GETPIPE_SZ)) - room;
        const std::string filler(fill, 'x');
        if (::write(fds[1], filler.data(), fill) != static_cast<ssize_t>(fill))
            throw std::runtime_error("the pipe did not take its filler");
        ::fcntl(fds[1], F_SETFL, 0);
        return fds;
    }

    // What the pipe's read end gives until every writer has gone.
    static std::string drain(int fd)
    {
        std::string text;
        const bool closed = sim::waitUntil([&] {
            char chunk[4096];
            ssize_t n;
            while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
                text.append(chunk, static_cast<std::size_t>(n));
            return n == 0;
        });
        if (!closed)
            throw std::runtime_error("pelnor's output pipe never closed");
        return text;
    }

    // First byte of every write message that reached the device.
    std::vector<int> commands() const
    {
        std::vector<int> out;
        for (const auto& t : logOf(readLog(logPath), "transfer"))
            out.push_back(bytes(t["msgs"][0]["data"])[0]);
        return out;
    }
};

TEST_F(Pelnor, UploadProgramsChecksAndRefreshes)
{
    flash({.pages = 8, .fill = 0x5a});
    const Bytes img = image(40); // two pages; the last 8 bytes are not programmed
    const auto r = upload();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSequence + "upload cpld successful\n");

    EXPECT_THAT(commands(), ElementsAreArray({0x74, 0x3c, 0x0e, 0x3c, 0x46, 0x70, 0x3c, 0x70, 0x3c,
                                              0x46, 0x73, 0x73, 0x5e, 0x3c, 0x26, 0x79, 0x3c}));
    const auto t = logOf(readLog(logPath), "transfer");
    EXPECT_EQ(t[5]["msgs"][0]["len"], 20);
    EXPECT_EQ(t[10]["msgs"].size(), 2u);
    EXPECT_EQ(t[10]["msgs"][1]["len"], 16);

    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.page(0), Bytes(img.begin(), img.begin() + 16));
    EXPECT_EQ(c.page(1), Bytes(img.begin() + 16, img.begin() + 32));
    EXPECT_EQ(c.page(2), Bytes(16, 0xff));
    EXPECT_EQ(c.state.done, 1u);
    EXPECT_EQ(c.state.enabled, 0u);
    EXPECT_EQ(c.state.transfers, 3u * 2 + 11);
    EXPECT_EQ(c.state.early, 0u); // both settle times kept
}

TEST_F(Pelnor, BusyDeviceIsWaitedFor)
{
    flash({.pages = 4, .busyReads = 3});
    const Bytes img = image(48);
    const auto r = upload();
    EXPECT_EQ(r.status, 0) << r.out;
    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.state.lost, 0u);
    EXPECT_EQ(c.state.early, 0u);
    EXPECT_EQ(c.page(2), Bytes(img.begin() + 32, img.end()));
    EXPECT_EQ(c.state.transfers,
              3u * 3 + 11 + 5 * 3); // three more status reads in each of 5 busy waits
}

TEST_F(Pelnor, VerifyMismatchTakesTheAbortPath)
{
    flash({.pages = 4, .badPage = 2});
    image(48);
    const auto r = upload();
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, kSequence + "read_cfg_page_and_check failed\nupload cpld failed\n");
    const auto cmds = commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_THAT(std::vector<int>(cmds.end() - 2, cmds.end()), ElementsAreArray({0x26, 0xff}));
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 0x5e), 0);
}

TEST_F(Pelnor, DoneStillBusyTakesTheAbortPath)
{
    flash({.pages = 2, .doneBusyReads = 1}); // status 0x1100 after set_done
    image(32);
    const auto r = upload();
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, kSequence + "set_done failed\nupload cpld failed\n");
    const auto cmds = commands();
    ASSERT_GE(cmds.size(), 4u);
    EXPECT_THAT(std::vector<int>(cmds.end() - 4, cmds.end()),
                ElementsAreArray({0x5e, 0x3c, 0x26, 0xff}));
    EXPECT_EQ(readFlash(flashFile()).state.refreshes, 0u);
}

TEST_F(Pelnor, RefreshNotAcknowledgedStillReadsTheStatus)
{
    flash({.pages = 2})["faults"] = {fault(kFlash, 0x79)};
    write();
    image(32);
    const auto r = upload();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSequence + "i2c_send_message error\nupload cpld successful\n");
    const auto cmds = commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_THAT(std::vector<int>(cmds.end() - 2, cmds.end()), ElementsAreArray({0x79, 0x3c}));
}

TEST_F(Pelnor, NeverDoneAfterTenRefreshes)
{
    flash({.pages = 2, .neverDone = true});
    image(32);
    const auto r = upload();
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, kSequence + "upload cpld failed\n");
    const auto cmds = commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 0x79), 10);
    EXPECT_EQ(readFlash(flashFile()).state.refreshes, 10u);
}

TEST_F(Pelnor, ErrorsBeforeAnythingIsSent)
{
    flash();
    image(40);
    const std::string img = imageFile();
    const std::string usage =
        std::string(PELNOR_PATH) + " [-a addr] [-s i2c-num] [-f firmwarename]\n";
    std::ofstream(dir + "/short.bin") << "fifteen bytes!!";
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{}, 0, usage},
        {{"-h"}, 0, usage},
        {{"-a", "0x40", "-s", "i2c-5"}, -1, usage},
        {{"-a", "0x40", "-s", "i2c-5", "-f", ""}, -1, usage},
        {{"-x"}, -1, "argv[0] -h for detail\n"},
        {{"-a", "0x80", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "200", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "0x140", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "-192", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "0x40z", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "xyz", "-s", "i2c-5", "-f", img}, -1, "invalid address\n"},
        {{"-a", "0x40", "-s", "5", "-f", img}, -1, "invalid i2c device\n"},
        {{"-a", "0x40", "-s", "i2c-5", "-f", dir + "/none.bin"},
         -1,
         "open " + dir + "/none.bin error,please check file path\nupload cpld failed\n"},
        {{"-a", "0x40", "-s", "i2c-5", "-f", dir + "/short.bin"},
         -1,
         "image " + dir + "/short.bin holds no complete 16-byte page\nupload cpld failed\n"},
        {{"-a", "0x40", "-s", "i2c-", "-f", img},
         -1,
         "Failed to open I2C bus /dev/i2c-,please check i2c bus!\n"},
        {{"-a", "0x40", "-s", "i2c-9", "-f", img},
         -1,
         "Failed to open I2C bus /dev/i2c-9,please check i2c bus!\n"},
        {{"-a", "0x22", "-s", "i2c-5", "-f", img},
         -1,
         "Failed to set I2C address 0x22,please check slave addr!\n"},
    };
    for (const Case& c : cases)
    {
        const auto r = pelnor(c.args);
        std::string args;
        for (const auto& a : c.args)
            args += a + " ";
        EXPECT_EQ(r.status, c.status) << args;
        EXPECT_EQ(r.out, c.out) << args;
    }
    EXPECT_TRUE(logOf(readLog(logPath), "transfer").empty());

    // Nothing answers at 0x41: the first command fails, no abort path.
    const auto r = pelnor({"-a", "0x41", "-s", "i2c-5", "-f", img});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.out, "enter program mode\ni2c_send_message error\nenable_cfg_interface "
                     "failed\nupload cpld failed\n");
    EXPECT_EQ(logOf(readLog(logPath), "transfer").size(), 1u);
}

TEST_F(Pelnor, ImageThatIsNotARegularFileSendsNothing)
{
    flash({.pages = 8});
    const Bytes img = image(64);
    ASSERT_EQ(upload().status, 0);
    const FlashContents before = readFlash(flashFile());

    // A directory on the build tree's file system: ext4 gives it a size at
    // the end of a seek where tmpfs refuses the seek.
    std::string empty = std::filesystem::current_path() / "pelnor-dir.XXXXXX";
    ASSERT_NE(::mkdtemp(empty.data()), nullptr);
    struct Remove
    {
        const std::string& path;
        ~Remove() { ::rmdir(path.c_str()); }
    } removeEmpty{empty};
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string notFile = " error,please check file path\nupload cpld failed\n";
    const std::string readFailed = "write_conf_page failed\nupload cpld failed\n";
    struct Case
    {
        std::string image;
        std::string out;
    };
    const Case cases[] = {
        {empty, "open " + empty + notFile}, // a directory reports a size on most file systems
        {fifo, "open " + fifo + notFile},   // no writer: the open must not wait for one
        {"/dev/null", "open /dev/null" + notFile},
        {"/proc/self/mem", readFailed}, // a regular file whose read fails
    };
    const std::size_t logged = readLog(logPath).size();
    for (const Case& c : cases)
    {
        const auto r = pelnor({"-a", "0x40", "-s", "i2c-5", "-f", c.image});
        EXPECT_EQ(r.status, -1) << c.image;
        EXPECT_EQ(r.out, c.out) << c.image;
        const FlashContents after = readFlash(flashFile());
        EXPECT_EQ(after.data, before.data) << c.image;
        EXPECT_EQ(after.state.erases, before.state.erases) << c.image;
        EXPECT_EQ(after.state.done, 1u) << c.image;
    }
    EXPECT_EQ(readLog(logPath).size(), logged); // the device was not even opened
    EXPECT_EQ(readFlash(flashFile()).page(3), Bytes(img.begin() + 48, img.end()));
}

TEST_F(Pelnor, SecondRunOnTheDeviceIsRefused)
{
    // Busy after each page: the first run still holds the device for
    // seconds after its erase.
    flash({.pages = 64, .busyReads = 20});
    const std::string imageA = dir + "/a.bin", imageB = dir + "/b.bin";
    const Bytes a = image(1024, imageA, 1);
    image(1024, imageB, 2);
    auto first = std::async(std::launch::async, [&] { return upload(imageA); });
    when([](const FlashState& s) { return s.erases > 0; }, "the first run's erase");
    const auto second = upload(imageB);
    const auto won = first.get();

    EXPECT_EQ(won.status, 0) << won.out;
    EXPECT_EQ(won.out, kSequence + "upload cpld successful\n");
    EXPECT_EQ(second.status, -1);
    EXPECT_EQ(second.out, "i2c device /dev/i2c-5 is busy\nupload cpld failed\n");

    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.data, a);
    EXPECT_EQ(c.state.erases, 1u);
    EXPECT_EQ(c.state.lost, 0u);
    EXPECT_EQ(c.state.early, 0u);
    // Every request came from the first run.
    std::set<int> senders;
    for (const auto& t : logOf(readLog(logPath), "transfer"))
        senders.insert(t["pid"].get<int>());
    EXPECT_EQ(senders.size(), 1u);
}

// The signals that end a run by the abort path while the device is in
// programming mode.
const int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};

int count(const std::vector<int>& commands, int command)
{
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

// A stop signal in programming mode (in the wait after the erase, or among
// the page writes) takes the abort path: no page after the one under way,
// and each progress line is in the log file as it happens.
TEST_F(Pelnor, StopSignalInProgrammingModeTakesTheAbortPath)
{
    struct Case
    {
        int signal;
        bool duringPages;
    };
    std::vector<Case> cases{{SIGINT, false}, {SIGQUIT, false}};
    for (const int signal : kStopSignals)
        cases.push_back({signal, true});
    for (const Case c : cases)
    {
        const std::string name = strsignal(c.signal);
        flash({.pages = 64, .busyReads = 20}); // about 1.5 s of page writes
        image(1024);
        std::remove(logPath.c_str());
        const std::string outFile = dir + "/out.txt";
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = start(out);
        ::close(out);
        std::size_t pagesAtStop = 0;
        if (c.duringPages)
        {
            when([](const FlashState& s) { return s.programmed > 0; }, "a first page");
            // Stopped, the count of pages sent is exact when the signal comes.
            ::kill(pid, SIGSTOP);
            int stopped = 0;
            ASSERT_TRUE(sim::waitUntil([&] {
                return ::waitpid(pid, &stopped, WUNTRACED | WNOHANG) == pid;
            })) << "pelnor never stopped";
            pagesAtStop = static_cast<std::size_t>(count(commands(), 0x70));
        }
        else
            when([](const FlashState& s) { return s.erases > 0; }, "the erase");
        const std::string before = slurp(outFile);
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        const int status = ended(pid, "stopped by " + name);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << name << " " << status;
        const std::string progress =
            c.duringPages ? "enter program mode\nbegin erase flash\nbegin write flash\n"
                          : "enter program mode\nbegin erase flash\n";
        EXPECT_EQ(before, progress) << name;
        EXPECT_EQ(slurp(outFile), progress + "upload cpld failed\n") << name;
        const auto cmds = commands();
        ASSERT_GE(cmds.size(), 2u);
        EXPECT_THAT(std::vector<int>(cmds.end() - 2, cmds.end()), ElementsAreArray({0x26, 0xff}))
            << name;
        EXPECT_LE(count(cmds, 0x70), pagesAtStop + 1) << name << ": pages after the stop";
        const FlashContents after = readFlash(flashFile());
        EXPECT_EQ(after.state.enabled, 0u) << name;
        EXPECT_EQ(after.state.done, 0u) << name;
        EXPECT_EQ(after.state.refreshes, 0u) << name;
        std::remove(flashFile().c_str());
    }
}

// A stop while a progress line waits for a full pipe (a stalled terminal or
// ssh session) interrupts the line; the command after it is not sent, and
// the abort path runs.
TEST_F(Pelnor, StopWhileALineIsBlockedSendsNoFurtherCommand)
{
    struct Case
    {
        const char* line;
        std::size_t room;      // output before it
        std::size_t transfers; // requests before it
    };
    const Case cases[] = {
        {"begin erase flash", 19, 2},               // after enable and its busy wait
        {"begin write flash", 19 + 18, 5},          // after the erase and the address reset
        {"read flash and check", 19 + 18 + 18, 10}, // after both pages
    };
    for (const Case& c : cases)
    {
        flash({.pages = 2});
        image(32);
        std::remove(logPath.c_str());
        const auto pipe = fullPipe(c.room);
        const pid_t pid = start(pipe[1]);
        ::close(pipe[1]);
        blockedWriting(pid, c.transfers);
        const auto sent = commands();
        ::kill(pid, SIGTERM);
        const std::string out = drain(pipe[0]);
        ::close(pipe[0]);
        const int status = ended(pid, std::string("stopped at ") + c.line);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << c.line << " " << status;
        EXPECT_THAT(out, EndsWith("upload cpld failed\n")) << c.line;
        std::vector<int> expected = sent;
        expected.insert(expected.end(), {0x26, 0xff});
        EXPECT_EQ(commands(), expected) << c.line;
        const FlashContents after = readFlash(flashFile());
        EXPECT_EQ(after.state.enabled, 0u) << c.line;
        EXPECT_EQ(after.state.done, 0u) << c.line;
        std::remove(flashFile().c_str());
    }
}

// Stop signals ignored when pelnor started (nohup) stay ignored.
TEST_F(Pelnor, IgnoredStopSignalsStayIgnored)
{
    flash({.pages = 8});
    image(64);
    const int out = ::open("/dev/null", O_WRONLY);
    const pid_t pid =
        start(out, {.ignored = std::vector<int>(std::begin(kStopSignals), std::end(kStopSignals))});
    ::close(out);
    when([](const FlashState& s) { return s.erases > 0; }, "the erase");
    for (const int signal : kStopSignals)
        ::kill(pid, signal);
    const int status = ended(pid, "with its stop signals ignored");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFlash(flashFile()).state.done, 1u);
}

// A fault signal keeps its default action, in programming mode too.
TEST_F(Pelnor, FaultSignalsKeepTheirDefaultAction)
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    {
        const std::string name = strsignal(signal);
        flash({.pages = 8});
        image(64);
        const int out = ::open("/dev/null", O_WRONLY);
        const pid_t pid = start(out, {.faultsDefault = true});
        ::close(out);
        when([](const FlashState& s) { return s.erases > 0; }, "the erase");
        ::kill(pid, signal);
        const int status = ended(pid, "sent " + name);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << name << " " << status;
        std::remove(flashFile().c_str());
    }
}

// Before programming mode a signal just ends pelnor: here it waits to
// write its first line to a full pipe, before it sends anything.
TEST_F(Pelnor, SignalBeforeProgrammingModeEndsPelnor)
{
    flash();
    image(64);
    const auto pipe = fullPipe(0);
    const pid_t pid = start(pipe[1]);
    ::close(pipe[1]);
    blockedWriting(pid, 0);
    ::kill(pid, SIGTERM);
    const int status = ended(pid, "sent SIGTERM before programming mode");
    ::close(pipe[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(logOf(readLog(logPath), "transfer").empty());
}

// Started with standard descriptors closed, pelnor sends what a normal run
// sends, and none of what it prints reaches the device's node (its backing
// file stays empty).
TEST_F(Pelnor, ClosedStandardDescriptorsKeepOutputOffTheDevice)
{
    struct Case
    {
        std::vector<int> closed;
        bool mismatch; // a run that prints an error
    };
    const Case cases[] = {{{1}, false}, {{1}, true}, {{2}, true}, {{0, 1, 2}, false}};
    const std::string node = dir + "/i2c-5";
    auto run = [&](bool mismatch, const std::vector<int>& closed) {
        flash({.pages = 4, .badPage = mismatch ? 2 : -1});
        image(64);
        std::remove(logPath.c_str());
        std::remove(node.c_str());
        const auto r = upload({}, {.closed = closed});
        EXPECT_EQ(r.status, mismatch ? -1 : 0);
        std::remove(flashFile().c_str());
        return commands();
    };
    const std::vector<int> normal[] = {run(false, {}), run(true, {})};
    for (const Case& c : cases)
    {
        std::string closed;
        for (const int fd : c.closed)
            closed += std::to_string(fd) + ">&- ";
        EXPECT_EQ(run(c.mismatch, c.closed), normal[c.mismatch]) << closed;
        EXPECT_EQ(std::filesystem::file_size(node), 0u) << closed << slurp(node);
    }
}

// A reader that has gone before pelnor writes costs the log, not the upload.
TEST_F(Pelnor, ReaderThatClosesEarlyLeavesTheUploadWhole)
{
    flash({.pages = 8});
    const Bytes img = image(64);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const pid_t pid = start(fds[1]);
    ::close(fds[1]);
    const int status = ended(pid, "with no reader");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.page(0), Bytes(img.begin(), img.begin() + 16));
    EXPECT_EQ(c.page(3), Bytes(img.begin() + 48, img.end()));
    EXPECT_EQ(c.state.done, 1u);
    EXPECT_EQ(c.state.enabled, 0u);
}

} // namespace
