// libtarn on the simulated buses with no bus-suspend file (the bus counts
// as enabled): transfers, their failures, lock peers on the node, the
// by-number transfer and its mutex, and descriptors.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lock_peer.hpp"
#include <locking/unixlib.hpp>
#include <sim/i2c.hpp>
#include <tarn.h>

namespace
{

using namespace sim::i2c;
using tarn::test::boundedCall;
using tarn::test::LockPeer;
using tarn::test::millisecondsOf;
using tarn::test::writeLockFree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Counts the entries of /proc/self/fd, which include ".", ".." and the descriptor opendir holds
// itself. Those extras are the same on every call, so only a change between two counts means
// something.
int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd"))
    {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Each test gets a fresh simulated model named "tarn-test". SetUp writes bus 3, and tests that add
// buses call write() again before using them.
class Tarn : public ::testing::Test, protected TempModel
{
  protected:
    Tarn() : TempModel("tarn-test") {}

    void SetUp() override
    {
        // The library treats the bus as enabled only when this file is absent, so its presence
        // would change every result below.
        if (access("/var/i2c_suspend", F_OK) == 0)
            GTEST_SKIP() << "/var/i2c_suspend exists here; these tests need it absent";
        // Bus 3 holds device 0x50, with registers 0x10 to 0x13, and device 0x64. Address 0x30 is
        // marked as claimed, and reads at 0x64 are set to complete only in part.
        json& bus = model.bus(3, {regs(0x50, {0x10, 0x11, 0x12, 0x13}), regs(0x64)});
        bus["claimed"] = {0x30};
        bus["faults"].push_back(incomplete(0x64, "read"));
        write();
    }

    // The "transfer" entries the simulator logged, one for each transfer the library passed to the
    // bus, in call order.
    std::vector<json> transfers() const { return logOf(readLog(logPath), "transfer"); }

    // Runs f with stdout captured. The library prints through stdio, so the flush is needed before
    // the capture is read, or buffered text would be missed.
    static std::string printed(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(Tarn, TransfersReachTheDevice)
{
    EXPECT_EQ(i2cbus_status(), 1);
    const uint8_t data[] = {0x02, 0xaa, 0xbb};
    // The first data byte sets the register pointer to 2, so 0xaa and 0xbb land in registers 2 and
    // 3.
    EXPECT_EQ(i2c_master_write("/dev/i2c-3", 0x150, data, 3), 3); // low byte of the address

    const uint8_t reg = 1;
    uint8_t out[2] = {};
    // Register 1 still holds 0x11 and register 2 now holds 0xaa, which leaves the pointer at 3.
    EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, &reg, out, 1, 2), 0);
    EXPECT_THAT(out, ElementsAre(0x11, 0xaa));

    uint8_t buf[2] = {};
    // The plain read continues at register 3 (0xbb); the byte after it reads 0x00.
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 2), 2);
    EXPECT_THAT(buf, ElementsAre(0xbb, 0x00));

    const auto t = transfers();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]["kind"], "write");
    EXPECT_EQ(t[0]["msgs"][0]["addr"], 0x50);
    EXPECT_EQ(t[1]["kind"], "rdwr");
    EXPECT_EQ(t[1]["msgs"][0]["flags"], 0);
    // The read half carries kReadFlags, I2C_M_RD | I2C_M_NOSTART, and the write half carries no
    // flags.
    EXPECT_EQ(t[1]["msgs"][1]["flags"], 0x4001);
    EXPECT_EQ(t[2]["kind"], "read");

    // Only one side of a combined transfer: one message.
    EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, nullptr, out, 0, 1), 0);
    EXPECT_EQ(transfers().back()["msgs"].size(), 1u);
    // With both lengths zero there is no message, and internal_writeread returns -1 without
    // calling the bus.
    EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, nullptr, nullptr, 0, 0), -1);
}

TEST_F(Tarn, FailuresGiveTheirResultsErrnoAndMessages)
{
    uint8_t buf[2] = {0, 0};
    const uint8_t data[] = {1};
    std::string out;

    // No device answers at 0x51.
    out = printed([&] {
        // A write or read that moves fewer bytes than asked, including a failed one, sets
        // EREMOTEIO. None of the three paths here print.
        errno = 0;
        EXPECT_EQ(i2c_master_write("/dev/i2c-3", 0x51, data, 1), -1);
        EXPECT_EQ(errno, EREMOTEIO);
        errno = 0;
        EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x51, buf, 2), -1);
        EXPECT_EQ(errno, EREMOTEIO);
        // The read marks buf[0] with 0xff before trying, so a failed read is visible in the
        // buffer.
        EXPECT_EQ(buf[0], 0xff);
        errno = 0;
        EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x51, data, buf, 1, 1), -1);
        // ENXIO comes from the transfer itself, which returned a negative count, so it is not
        // replaced by EREMOTEIO.
        EXPECT_EQ(errno, ENXIO);
    });
    EXPECT_EQ(out, "");

    // A kernel driver holds 0x30.
    buf[0] = 0;
    out = printed([&] {
        EXPECT_EQ(i2c_master_write("/dev/i2c-3", 0x30, data, 1), -1);
        EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x30, buf, 2), -1);
    });
    // Both messages go out through fputs with no newline, so they run together.
    EXPECT_EQ(out, "Cannot set remote slave device for master write"
                   "Cannot set remote slave device for master read");
    // The read marked buf[0] with 0xff before the claimed address was refused.
    EXPECT_EQ(buf[0], 0xff);

    // The bus has no node.
    out = printed([&] {
        EXPECT_EQ(i2c_master_write("/dev/i2c-9", 0x50, data, 1), -1);
        EXPECT_EQ(i2c_master_read("/dev/i2c-9", 0x50, buf, 1), -1);
        EXPECT_EQ(i2c_writeread("/dev/i2c-9", 0x50, data, buf, 1, 1), -1);
    });
    // Only the write and the combined call print on an open failure; i2c_master_read returns -1
    // silently, which gives two lines for three calls.
    EXPECT_EQ(out, "Cannot open /dev/i2c-9, No such file or directory\ncan't open /dev/i2c-9\n");

    // The kernel reports one of two messages done.
    errno = 0;
    // The fault at 0x64 makes the transfer report one of two messages done; the short count sets
    // EREMOTEIO and the call returns -1.
    EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x64, data, buf, 1, 1), -1);
    EXPECT_EQ(errno, EREMOTEIO);
}

TEST_F(Tarn, NodeThatNeverBecomesReadyTimesOutAfterOneSecond)
{
    // Bus 4's node never reports ready, so every wait on it runs out its one-second kReadyTimeout.
    model.bus(4, {regs(0x50, {0x10})})["ready"] = false;
    write();
    uint8_t buf[1] = {0};
    const uint8_t reg = 0;
    std::string out = printed([&] {
        // When combined is 0 the plain read's wait_for_read is used; when it is 1, the combined
        // transfer's wait_for_readwrite.
        for (int combined = 0; combined < 2; ++combined)
        {
            const long long ms = millisecondsOf([&] {
                errno = 0;
                EXPECT_EQ(combined ? i2c_writeread("/dev/i2c-4", 0x50, &reg, buf, 1, 1)
                                   : i2c_master_read("/dev/i2c-4", 0x50, buf, 1),
                          -1);
                EXPECT_EQ(errno, ETIMEDOUT);
            });
            // At least 900 ms shows the wait ran its timeout; under 10 s shows it did not hang.
            EXPECT_GE(ms, 900) << combined;
            EXPECT_LT(ms, 10000) << combined;
        }
    });
    // Printed once for two calls: only the plain read prints on a failed wait, and the combined
    // path returns -1 silently.
    EXPECT_EQ(out, "Error waiting for bus to be readable");
    EXPECT_EQ(buf[0], 0xff);
    // Neither call reached the bus, because both failed while waiting.
    EXPECT_TRUE(transfers().empty());
}

TEST_F(Tarn, ZeroLengthReadReachesTheDevice)
{
    // A zero length is allowed even with a null buffer, because the null check applies only when
    // length is above 0.
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, nullptr, 0), 0);
    uint8_t buf[1] = {0x5a};
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 0), 0);
    EXPECT_EQ(buf[0], 0x5a); // nothing to mark as unread
    const auto t = transfers();
    ASSERT_EQ(t.size(), 2u);
    for (const auto& line : t)
    {
        EXPECT_EQ(line["kind"], "read");
        // Each zero-length read is still passed to the device, as a message of length 0.
        EXPECT_EQ(line["msgs"][0]["len"], 0);
        EXPECT_EQ(line["result"], 0);
    }
}

TEST_F(Tarn, BadLengthsAndBuffersAreRefusedBeforeTheNodeIsOpened)
{
    // Every call here must fail its argument check before a Node is built, so the log ends with no
    // "open" entry.
    uint8_t buf[4] = {};
    errno = 0;
    EXPECT_EQ(i2c_master_write("/dev/i2c-3", 0x50, buf, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, -4), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, nullptr, 2), -1);
    EXPECT_EQ(errno, EINVAL);
    // 65536 exceeds 0xffff, the most an i2c_msg's 16-bit len can carry; negative lengths on either
    // side are refused too.
    for (auto [w, r] : {std::pair{65536, 1}, {1, 65536}, {-1, 1}, {1, -2}})
    {
        errno = 0;
        EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, buf, buf, w, r), -1) << w << " " << r;
        EXPECT_EQ(errno, EINVAL);
    }
    // Shows that no refused call opened the node.
    EXPECT_TRUE(logOf(readLog(logPath), "open").empty());
}

TEST_F(Tarn, SendRecvMsgByBusNumber)
{
    model.bus(1, {regs(0x50, {0x21, 0x22})});
    write();
    uint8_t buf[2] = {};
    const uint8_t reg = 1;
    EXPECT_EQ(i2cSendRecvMsg(0xee, 65, 0x50, &reg, 1, buf, 1), 0); // bus 65 is bus 1
    EXPECT_EQ(buf[0], 0x22);
    // The open log names the node actually used, which shows the bus number that was resolved.
    EXPECT_EQ(logOf(readLog(logPath), "open").back()["path"], "/dev/i2c-1");
    // A read on its own and a write on its own both succeed.
    EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, nullptr, 0, buf, 2), 0);
    EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, &reg, 1, nullptr, 0), 0);
    // Counted so the next calls can be shown to open nothing.
    const auto opens = logOf(readLog(logPath), "open").size();

    std::string out = printed([&] {
        // A call with nothing to transfer succeeds. A nonzero length with a null buffer on either
        // side fails before the node is opened, and none of these calls print.
        EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, nullptr, 0, nullptr, 0), 0);
        EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, nullptr, 0, nullptr, 2), -1);
        EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, nullptr, 1, buf, 1), -1);
        EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, &reg, 1, nullptr, 1), -1);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(logOf(readLog(logPath), "open").size(), opens);

    out = printed([&] {
        // Three failing calls give two lines: the null write buffer's message, and one for the
        // write at 0x51, where no device answers. The read at 0x51 fails silently.
        EXPECT_EQ(i2cSendRecvMsg(0, 1, 0x50, nullptr, 1, nullptr, 0), -1);
        EXPECT_EQ(i2cSendRecvMsg(0, 3, 0x51, &reg, 1, nullptr, 0), -1);
        EXPECT_EQ(i2cSendRecvMsg(0, 3, 0x51, nullptr, 0, buf, 1), -1);
    });
    EXPECT_EQ(out, "writebuff == NULL\ni2c_master_write dev /dev/i2c-3 fail\n");
    EXPECT_EQ(i2cInit(), 0);
    EXPECT_EQ(i2cUnInit(), 0);
}

TEST_F(Tarn, SendRecvMsgWaitsForTheMutex)
{
    // The test holds the mutex that i2cSendRecvMsg takes, so the thread's call must block.
    ASSERT_EQ(pthread_mutex_lock(&RaidI2CMutex), 0);
    std::atomic<bool> done{false};
    uint8_t buf[1];
    std::thread t([&] {
        EXPECT_EQ(i2cSendRecvMsg(0, 3, 0x50, nullptr, 0, buf, 1), 0);
        done = true;
    });
    // After 150 ms the call has neither finished nor opened the node, which shows it waits for the
    // mutex before opening.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(done);
    EXPECT_TRUE(logOf(readLog(logPath), "open").empty());
    // Releasing the mutex lets the call go on and finish with 0.
    pthread_mutex_unlock(&RaidI2CMutex);
    t.join();
    EXPECT_TRUE(done);
}

TEST_F(Tarn, WriteLockOnTheNodeIsWaitedForReadLockIsNot)
{
    uint8_t buf[1];
    {
        // A peer process holds a write lock on the node for 400 ms. The read's shared access waits
        // for it, so the call takes at least 300 ms.
        LockPeer writer("/dev/i2c-3", F_WRLCK, 400ms);
        EXPECT_GE(
            millisecondsOf([&] { EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), 1); }),
            300);
    }
    {
        // A read lock held for 1000 ms does not block shared access, so the read ends well before
        // the lock does.
        LockPeer reader("/dev/i2c-3", F_RDLCK, 1000ms);
        EXPECT_LT(
            millisecondsOf([&] { EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 1), 1); }),
            700);
    }
}

// Thread A's read waits 1 s for a node that never becomes ready, holding
// its lock; thread B's write on the same node ends meanwhile. An outside
// writer stays off the bus until A is done.
TEST_F(Tarn, OneThreadsTransferKeepsItsLockWhenAnotherEnds)
{
    model.bus(4, {regs(0x50, {0x10})})["ready"] = false;
    write();
    // writeLockFree is checked on this file because it backs /dev/i2c-4 in the simulation.
    const std::string node = dir + "/i2c-4"; // backing "/dev/i2c-4"
    EXPECT_TRUE(writeLockFree(node));
    std::atomic<bool> aDone{false};
    int aResult = 0, bResult = 0;
    bool freeDuringA = true, freeAfterB = true, aEndedEarly = true;
    const std::string out = printed([&] {
        std::thread a([&] {
            uint8_t buf[1];
            aResult = i2c_master_read("/dev/i2c-4", 0x50, buf, 1);
            aDone = true;
        });
        // Polls up to 200 times at 5 ms, about 1 s in all, until A has logged its lock, so the
        // checks below run while A is waiting on the node.
        for (int i = 0; i < 200 && logOf(readLog(logPath), "lock").empty(); ++i)
            std::this_thread::sleep_for(5ms);
        // While A holds its lock, a write lock from outside must be impossible.
        freeDuringA = writeLockFree(node);
        std::thread b([&] {
            const uint8_t data[] = {0, 0x42};
            // B's write does not wait for readiness, so it ends while A is still waiting, and its
            // node is closed on return.
            bResult = i2c_master_write("/dev/i2c-4", 0x50, data, 2);
        });
        b.join();
        // With classic record locks, closing any descriptor of a file drops every lock the process
        // holds on it; this check shows B's close left A's lock in place.
        freeAfterB = writeLockFree(node);
        aEndedEarly = aDone;
        a.join();
    });
    // If A ended before B did, the checks prove nothing, so the test stops here.
    ASSERT_FALSE(aEndedEarly) << "A ended too soon to tell";
    EXPECT_FALSE(freeDuringA);
    EXPECT_FALSE(freeAfterB) << "B's call dropped A's lock";
    EXPECT_EQ(bResult, 2);
    EXPECT_EQ(aResult, -1);
    EXPECT_EQ(out, "Error waiting for bus to be readable");
    // Once A has returned, its lock is gone.
    EXPECT_TRUE(writeLockFree(node));
}

// A caller that holds the node's write lock itself (the exported lock
// functions take classic record locks) is refused, not left waiting on it.
// The call's close of the node then releases that lock, as any close of the
// node by the process does.
TEST_F(Tarn, CallerHoldingTheNodesWriteLockIsRefused)
{
    const int fd = ::open("/dev/i2c-3", O_RDWR);
    ASSERT_GE(fd, 0);
    // file_lock_write waits with F_SETLKW; the log entry confirms that command was used.
    ASSERT_EQ(file_lock_write(fd), 0);
    EXPECT_EQ(logOf(readLog(logPath), "lock").back()["cmd"], "F_SETLKW");
    uint8_t buf[1] = {};
    int read = 0, error = 0;
    std::string out;
    // boundedCall runs the read under a time limit. If the read does not return, the fallback
    // drops the caller's lock so the read can go on and the test can end.
    boundedCall(
        [&] {
            out = printed([&] {
                errno = 0;
                read = i2c_master_read("/dev/i2c-3", 0x50, buf, 1);
                error = errno;
            });
            return 0;
        },
        [&] { file_unlock(fd); }, "a read refused for the caller's own write lock");
    EXPECT_THAT(out, HasSubstr("Error getting shared lock: Resource deadlock a"
                               "i2c_master_read Cannot obtain shared lock on i2c device "
                               "file\n"));
    // The caller's own write lock is reported as EDEADLK rather than waited on, and nothing
    // reached the bus.
    EXPECT_EQ(read, -1);
    EXPECT_EQ(error, EDEADLK);
    EXPECT_TRUE(transfers().empty());
    // The read's close of the node released the caller's lock, so a later call through
    // i2cSendRecvMsg succeeds.
    EXPECT_TRUE(writeLockFree(dir + "/i2c-3"));
    EXPECT_EQ(i2cSendRecvMsg(0, 3, 0x50, nullptr, 0, buf, 1), 0);
    ::close(fd);
}

// The caller's own byte-range write lock, with another process's write lock
// on other bytes of the node: the probe for a conflicting lock names one
// lock at a time, so the caller's must be found whichever it names.
TEST_F(Tarn, CallerHoldingAByteRangeBesideAnotherProcessIsRefused)
{
    // Each case places another process's write lock on the node relative to the caller's lock on
    // bytes 100 to 109, and says which of the two is taken first.
    struct Case
    {
        const char* name;
        bool peerFirst;
        off_t peerStart, peerLength;
    };
    // A length of 0 locks from the start offset to the end of the file, so the third case covers
    // everything from byte 200 on.
    const Case cases[] = {
        {"other bytes below, locked first", true, 0, 10},
        {"other bytes above, locked first", true, 200, 10},
        {"other bytes to the end, locked first", true, 200, 0},
        {"other bytes below, locked after", false, 0, 10},
        {"other bytes above, locked after", false, 200, 10},
    };
    for (const Case& c : cases)
    {
        const int fd = ::open("/dev/i2c-3", O_RDWR);
        ASSERT_GE(fd, 0);
        auto lockOwn = [&] {
            struct flock own = {};
            own.l_type = F_WRLCK;
            own.l_whence = SEEK_SET;
            own.l_start = 100;
            own.l_len = 10;
            // F_SETLK does not wait. Bytes 100 to 109 overlap none of the peer ranges, so the lock
            // succeeds in every case.
            ASSERT_EQ(::fcntl(fd, F_SETLK, &own), 0) << c.name;
        };
        if (!c.peerFirst)
            lockOwn();
        {
            // The peer holds its lock for 500 ms; taking the caller's lock inside this block keeps
            // both locks in place during the read.
            LockPeer peer("/dev/i2c-3", F_WRLCK, 500ms, {}, c.peerStart, c.peerLength);
            if (c.peerFirst)
                lockOwn();
            uint8_t buf[1] = {};
            int read = 0, error = 0;
            boundedCall(
                [&] {
                    printed([&] {
                        errno = 0;
                        read = i2c_master_read("/dev/i2c-3", 0x50, buf, 1);
                        error = errno;
                    });
                    return 0;
                },
                [&] { file_unlock(fd); },
                std::string("a read refused for the caller's own lock, ") + c.name);
            // Whichever lock the conflict probe names, the caller's own lock must be found and the
            // call refused.
            EXPECT_EQ(read, -1) << c.name;
            EXPECT_EQ(error, EDEADLK) << c.name;
        }
        ::close(fd);
    }
    // Every refused read stopped before the bus.
    EXPECT_TRUE(transfers().empty());
}

TEST_F(Tarn, NodeDescriptorAbove1023)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The test needs a hard limit of at least 1100 descriptors to push the node's descriptor above
    // 1023.
    if (limit.rlim_max < 1100)
        GTEST_SKIP() << "descriptor limit " << limit.rlim_max;
    const rlimit saved = limit;
    // Raising the soft limit to 1100 lets dup hand out numbers up to 1099.
    limit.rlim_cur = 1100;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    // Duplicates of stdin fill the low numbers until one reaches 1030, so the node is opened at a
    // higher number.
    for (int fd = dup(0); fd >= 0 && fd < 1030; fd = dup(0))
        filler.push_back(fd);
    uint8_t buf[2] = {};
    const uint8_t reg = 2;
    EXPECT_EQ(i2c_master_read("/dev/i2c-3", 0x50, buf, 2), 2);
    EXPECT_EQ(i2c_writeread("/dev/i2c-3", 0x50, &reg, buf, 1, 1), 0);
    EXPECT_EQ(buf[0], 0x12);
    // The node's descriptor is above 1023, beyond the 1024 descriptors a select() fd_set holds,
    // and both the read and the combined transfer still work.
    EXPECT_GT(logOf(readLog(logPath), "open").back()["fd"].get<int>(), 1023);
    for (int fd : filler)
        close(fd);
    // Restores the original limits so later tests run as before.
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(Tarn, NoDescriptorLeaks)
{
    // Each call in the loop takes a different path: success, no device, claimed address, partial
    // transfer, missing node and the by-number call.
    const int before = openDescriptors();
    uint8_t buf[2];
    const uint8_t reg = 0;
    printed([&] {
        for (int i = 0; i < 50; ++i)
        {
            i2c_master_read("/dev/i2c-3", 0x50, buf, 2);
            i2c_master_write("/dev/i2c-3", 0x51, &reg, 1);
            i2c_master_read("/dev/i2c-3", 0x30, buf, 1);
            i2c_writeread("/dev/i2c-3", 0x64, &reg, buf, 1, 1);
            i2c_writeread("/dev/i2c-9", 0x50, &reg, buf, 1, 1);
            i2cSendRecvMsg(0, 3, 0x50, &reg, 1, buf, 2);
        }
    });
    // Equal counts show that every path closed the node.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
