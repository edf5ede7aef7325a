// libtarn and the bus-suspend file "/var/i2c_suspend" (a private "/var" of
// the sandbox): the byte values, the read lock on the file and the retries.

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lock_peer.hpp"
#include <locking/unixlib.hpp>
#include <sim/i2c.hpp>
#include <tarn.h>

namespace
{

using namespace sim::i2c;
using tarn::test::LockPeer;
using tarn::test::millisecondsOf;
using tarn::test::writeLockFree;
using namespace std::chrono_literals;

constexpr const char* kSuspend = "/var/i2c_suspend";

void setState(const std::string& bytes)
{
    std::ofstream(kSuspend, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs f in a child process, which may change its own limits and rights;
// f's result, or nothing when the child did not end within 5 s.
std::optional<int> inChild(const std::function<int()>& f)
{
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::_exit(static_cast<uint8_t>(f()));
    }
    int status = 0;
    for (int i = 0; i < 500; ++i)
    {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : 1000;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

// Leaves the process exactly free descriptors below its lowered limit.
void leaveDescriptors(int free)
{
    int highest = 2;
    if (DIR* d = ::opendir("/proc/self/fd"))
    {
        while (const dirent* e = ::readdir(d))
            highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(d);
    }
    const rlim_t n = static_cast<rlim_t>(highest) + 16;
    const rlimit limit{n, n};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        taken.push_back(fd);
    for (int i = 0; i < free; ++i)
    {
        ::close(taken.back());
        taken.pop_back();
    }
}

// Gives up every capability, so a file's mode bits hold for this process.
void dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    ::syscall(SYS_capset, &header, data);
}

class TarnSuspend : public ::testing::Test, protected TempModel
{
  protected:
    TarnSuspend() : TempModel("tarn-suspend") {}
    void SetUp() override
    {
        model.bus(3, {regs(0x50, {0x10, 0x11})});
        write();
    }
    void TearDown() override { std::remove(kSuspend); }

    std::size_t sent() const { return logOf(readLog(logPath), "transfer").size(); }

    static std::string printed(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(TarnSuspend, StateIsTheFirstByteAsAValue)
{
    std::remove(kSuspend);
    EXPECT_EQ(i2cbus_status(), 1);
    struct Case
    {
        std::string bytes;
        int status;
    };
    for (const Case& c :
         {Case{std::string(1, '\0'), 0}, {"\x01", 1}, {"\x02", 2}, {"1", '1'}, {"\x01\x00", 1}})
    {
        setState(c.bytes);
        EXPECT_EQ(i2cbus_status(), c.status) << c.status;
    }
    setState("");
    EXPECT_EQ(printed([] { EXPECT_EQ(i2cbus_status(), -1); }),
              "Cannot read from i2c suspend status file");
}

// The state file is there but cannot be taken: the state cannot be read and
// the bus is not written, however the file holds 0.
TEST_F(TarnSuspend, StateFileThatCannotBeTakenIsNotEnabled)
{
    const uint8_t data[2] = {0, 0x77};
    auto write = [&] { return i2c_master_write("/dev/i2c-3", 0x50, data, 2); };
    int writer = -1; // keeps the FIFO's bytes while its case runs
    struct Case
    {
        const char* name;
        std::function<void()> place;
        std::function<void()> forStatus, forWrite; // in the child, first
    };
    const Case cases[] = {
        {"no descriptor left", [] { setState(std::string(1, '\0')); }, [] { leaveDescriptors(0); },
         [] { leaveDescriptors(1); }}, // the node's
        {"not readable for the caller",
         [] {
             setState(std::string(1, '\0'));
             ::chmod(kSuspend, 0);
         },
         dropCapabilities, dropCapabilities},
        {"a FIFO", [] { ::mkfifo(kSuspend, 0600); }, [] {}, [] {}},
        {"a FIFO whose writer holds 1s",
         [&] {
             ::mkfifo(kSuspend, 0600);
             writer = ::open(kSuspend, O_RDWR | O_NONBLOCK);
             (void)!::write(writer, "\x01\x01\x01\x01\x01\x01\x01\x01", 8);
         },
         [] {}, [] {}},
        {"a link to /dev/zero", [] { (void)!::symlink("/dev/zero", kSuspend); }, [] {}, [] {}},
    };
    for (const Case& c : cases)
    {
        std::remove(kSuspend);
        if (writer >= 0)
            ::close(writer);
        writer = -1;
        c.place();
        EXPECT_EQ(inChild([&] {
                      c.forStatus();
                      return i2cbus_status();
                  }),
                  -1)
            << c.name;
        EXPECT_EQ(inChild([&] {
                      c.forWrite();
                      return write();
                  }),
                  -2)
            << c.name;
    }
    if (writer >= 0)
        ::close(writer);
    EXPECT_EQ(sent(), 0u);

    // A symbolic link to the state file is followed.
    std::remove(kSuspend);
    const std::string target = dir + "/state";
    std::ofstream(target, std::ios::binary) << std::string(1, '\0');
    ASSERT_EQ(::symlink(target.c_str(), kSuspend), 0);
    EXPECT_EQ(i2cbus_status(), 0);
    std::ofstream(target, std::ios::binary) << "\x01";
    EXPECT_EQ(i2cbus_status(), 1);
    EXPECT_EQ(write(), 2);
}

TEST_F(TarnSuspend, OnlyOneMeansEnabled)
{
    uint8_t buf[1];
    const uint8_t data[1] = {0};
    setState("\x01");
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), 1);
    EXPECT_EQ(sent(), 1u);

    struct Case
    {
        std::string bytes;
        const char* extra; // what reading the state prints on each attempt
    };
    for (const Case& c : {Case{std::string(1, '\0'), ""},
                          {"\x02", ""},
                          {"1", ""},
                          {"", "Cannot read from i2c suspend status file"}})
    {
        setState(c.bytes);
        std::string out;
        const long long ms = millisecondsOf([&] {
            out = printed([&] {
                EXPECT_EQ(i2c_master_write("/dev/i2c-3", 0x50, data, 1), -2);
                EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), -2);
                EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, data, buf, 1, 1), -2);
            });
        });
        const std::string obtain =
            std::string(c.extra) +
            "i2c_master_write Cannot obtain shared lock on i2c device file\n" + c.extra +
            "i2c_master_read Cannot obtain shared lock on i2c device file\n" + c.extra +
            "i2c_writeread Cannot obtain shared lock on i2c device file\n";
        EXPECT_EQ(out, obtain) << "state of " << c.bytes.size() << " bytes";
        if (c.bytes == std::string(1, '\0'))
        {
            EXPECT_GE(ms, 3 * 20); // 200 attempts 100 us apart, each transfer
        }
    }
    EXPECT_EQ(sent(), 1u); // nothing sent while not enabled
}

// The record-lock requests of each transfer on the node, in order, as
// "F_OFD_SETLKW F_RDLCK" and "F_OFD_SETLK F_UNLCK".
TEST_F(TarnSuspend, AttemptsAsTheNodeSeesThem)
{
    const std::string lock = "F_OFD_SETLKW F_RDLCK", unlock = "F_OFD_SETLK F_UNLCK";
    struct Case
    {
        std::string bytes;
        int result;
        std::vector<std::string> requests;
    };
    std::vector<std::string> suspended;
    for (int i = 0; i < 200; ++i)
    {
        suspended.push_back(lock);
        suspended.push_back(unlock); // released before the next attempt
    }
    uint8_t buf[1];
    for (const Case& c : {Case{std::string(1, '\0'), -2, suspended},
                          {"\x02", -2, {lock, unlock}}, // released before the close
                          {"\x01", 1, {lock, unlock}}})
    {
        setState(c.bytes);
        std::remove(logPath.c_str());
        printed([&] { EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), c.result); });
        std::vector<std::string> requests;
        for (const json& line : logOf(readLog(logPath), "lock"))
        {
            EXPECT_EQ(line["bus"], 3);
            EXPECT_EQ(line["result"], 0);
            requests.push_back(line["cmd"].get<std::string>() + " " +
                               line["type"].get<std::string>());
        }
        EXPECT_EQ(requests, c.requests) << "state " << int(c.bytes[0]);
    }
}

// A call leaves no lock on the node, after -2 as after a transfer, also
// while a child forked without exec during the call still has the node's
// open file description: the call waits for the state under the node's lock
// while another process holds the state file's write lock, and the child is
// forked then.
TEST_F(TarnSuspend, NoNodeLockLivesOnInAChildForkedDuringTheCall)
{
    const std::string node = dir + "/i2c-3"; // backing "/dev/i2c-3"
    struct Case
    {
        std::string bytes;
        int result;
    };
    for (const Case& c : {Case{"\x02", -2}, {"", -2}, {"\x01", 1}})
    {
        const std::string& bytes = c.bytes;
        setState(bytes);
        std::remove(logPath.c_str());
        int result = 0;
        pid_t child = -1;
        {
            LockPeer writer(kSuspend, F_WRLCK, 300ms);
            std::thread call([&] {
                uint8_t buf[1];
                result = i2c_master_read("/dev/i2c-3", 0x50, buf, 1);
            });
            bool locked = false;
            for (int i = 0; i < 200 && !locked; ++i)
            {
                locked = !logOf(readLog(logPath), "lock").empty();
                if (!locked)
                    std::this_thread::sleep_for(5ms);
            }
            EXPECT_TRUE(locked) << "no lock on the node within 1 s";
            std::fflush(stdout);
            child = ::fork();
            if (child == 0)
            {
                for (;;)
                    ::pause();
            }
            call.join();
        }
        EXPECT_EQ(result, c.result) << "state of " << bytes.size() << " bytes";
        EXPECT_TRUE(writeLockFree(node))
            << "the child keeps the node's lock, state of " << bytes.size() << " bytes";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// Threads of one process read the state while another process rewrites it
// under its write lock (truncate, then write): one thread's unlock must not
// let the writer in while another thread reads.
TEST_F(TarnSuspend, ThreadsNeverSeeTheStateHalfWritten)
{
    setState("\x01");
    int stop[2], cycles[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(cycles), 0);
    std::fflush(stdout);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        ::close(stop[1]);
        const int fd = ::open(kSuspend, O_RDWR);
        unsigned count = 0;
        pollfd p{stop[0], POLLIN, 0};
        while (fd >= 0 && ::poll(&p, 1, 0) == 0)
        {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (::fcntl(fd, F_SETLKW, &lock) != 0)
                break;
            (void)!::ftruncate(fd, 0);
            ::usleep(20);
            (void)!::pwrite(fd, "\x01", 1, 0);
            lock.l_type = F_UNLCK;
            ::fcntl(fd, F_SETLK, &lock);
            ++count;
            ::usleep(50);
        }
        (void)!::write(cycles[1], &count, sizeof count);
        ::_exit(0);
    }
    ::close(stop[0]);
    ::close(cycles[1]);

    constexpr int kThreads = 8, kTransfers = 300;
    std::atomic<int> suspended{0}, unreadable{0};
    const std::string out = printed([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                uint8_t buf[1];
                for (int i = 0; i < kTransfers; ++i)
                {
                    if (i2c_master_read("/dev/i2c-3", 0x50, buf, 1) == -2)
                        ++suspended;
                    if (i2cbus_status() != 1)
                        ++unreadable;
                }
            });
        for (std::thread& t : threads)
            t.join();
    });
    ::close(stop[1]);
    unsigned count = 0;
    pollfd ended{cycles[0], POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 5000), 1) << "the writer did not stop within 5 s";
    if (ended.revents & POLLIN)
        EXPECT_EQ(::read(cycles[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
    else
        ::kill(writer, SIGKILL);
    ::close(cycles[0]);
    ::waitpid(writer, nullptr, 0);
    EXPECT_GT(count, 0u) << "the writer never rewrote the state";
    EXPECT_EQ(suspended, 0) << "of " << kThreads * kTransfers << " transfers, " << count
                            << " rewrites";
    EXPECT_EQ(unreadable, 0) << "of " << kThreads * kTransfers << " states";
    EXPECT_EQ(out.find("Cannot"), std::string::npos) << out.substr(0, 200);
}

// A caller that holds the state file's write lock itself is refused, not
// left waiting on its own lock. The close of the state file then releases
// that lock, as any close of the file by the process does.
TEST_F(TarnSuspend, CallerHoldingTheStateFilesWriteLockIsRefused)
{
    setState("\x01");
    const int fd = ::open(kSuspend, O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(file_lock_write(fd), 0);
    int status = 0;
    std::string out;
    tarn::test::boundedCall(
        [&] {
            out = printed([&] { status = i2cbus_status(); });
            return 0;
        },
        [&] { file_unlock(fd); }, "the state refused for the caller's own write lock");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "Cannot get shared access to /var/i2c_suspend");
    EXPECT_TRUE(writeLockFree(kSuspend));
    ::close(fd);
}

TEST_F(TarnSuspend, WriterSwitchingToEnabledIsWaitedFor)
{
    setState(std::string(1, '\0'));
    uint8_t buf[1];
    long long ms = 0;
    {
        LockPeer writer(kSuspend, F_WRLCK, 400ms, [](int fd) {
            const char one = 1;
            (void)!pwrite(fd, &one, 1, 0);
        });
        ms = millisecondsOf([&] { EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), 1); });
    }
    EXPECT_GE(ms, 300);
    EXPECT_EQ(buf[0], 0x10);
}

} // namespace
