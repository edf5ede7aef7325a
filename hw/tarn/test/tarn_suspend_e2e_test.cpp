// libtarn and the bus-suspend file "/var/i2c_suspend" (a private "/var" of
// the sandbox): the byte values, the read lock on the file and the retries.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lock_peer.hpp"
#include "sim_i2c.hpp"
#include "tarn.h"

namespace
{

using namespace sim::i2c;
using tarn::test::LockPeer;
using tarn::test::millisecondsOf;
using namespace std::chrono_literals;

constexpr const char* kSuspend = "/var/i2c_suspend";

void setState(const std::string& bytes)
{
    std::ofstream(kSuspend, std::ios::binary | std::ios::trunc) << bytes;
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
// "F_SETLKW F_RDLCK" and "F_SETLK F_UNLCK".
TEST_F(TarnSuspend, AttemptsAsTheNodeSeesThem)
{
    const std::string lock = "F_SETLKW F_RDLCK", unlock = "F_SETLK F_UNLCK";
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
                          {"\x02", -2, {lock}}, // kept until the close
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
