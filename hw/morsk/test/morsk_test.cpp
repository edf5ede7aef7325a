// libmorsk on the simulated buses: the bytes of each transfer, values read
// back, every failure and the descriptors it leaves.

#include <dirent.h>

#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <morsk.h>
#include <sim/i2c.hpp>

namespace
{

using namespace sim::i2c;

// The count includes the directory's own descriptor and its "." and ".." entries, the same offset
// each time, so only differences count. If the directory cannot be opened, the result is 0.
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

std::string printed(const std::function<void()>& f)
{
    ::testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

class Morsk : public ::testing::Test, protected TempModel
{
  protected:
    // Bus 3 answers at 0x64, with register 3 holding 0x5a. Buses 4 to 7 give the failures the
    // tests expect: a claimed address, a transfer fault, a read reported incomplete, and no
    // device. Bus 9 is not modeled, so its open fails.
    Morsk() : TempModel("morsk-test")
    {
        model.bus(3, {regs(0x64, {0, 0, 0, 0x5a})});
        json& claimed = model.bus(4, {regs(0x64)});
        claimed["claimed"] = {0x64};
        model.bus(5, {regs(0x64)})["faults"].push_back(fault(0x64));
        model.bus(6, {regs(0x64)})["faults"].push_back(incomplete(0x64, "read"));
        model.bus(7, {});
        write();
    }

    // The log's transfer entries, one per request, in order.
    std::vector<json> transfers() const { return logOf(readLog(logPath), "transfer"); }
};

TEST_F(Morsk, TransfersCarryTheirBytes)
{
    // The power state goes to register 0x00, so the third read gets back the 1 written here.
    EXPECT_EQ(Set_Sw64_Power_State(3, 1), 0);
    EXPECT_EQ(Set_Sw64_Cpld_State(3, 0x07, 0xc3), 0);
    uint8_t value = 0;
    EXPECT_EQ(Get_Sw64_Cpld_State(3, 0x07, &value), 0);
    EXPECT_EQ(value, 0xc3);
    EXPECT_EQ(Get_Sw64_Cpld_State(3, 0x03, &value), 0);
    EXPECT_EQ(value, 0x5a);
    EXPECT_EQ(Get_Sw64_Cpld_State(3, 0x00, &value), 0);
    EXPECT_EQ(value, 1);

    const auto t = transfers();
    // Each call makes one request on a descriptor of its own, which is why there are also five
    // closes.
    ASSERT_EQ(t.size(), 5u);
    // addr 100 is 0x64 in decimal. The data "0001" is register 0x00 followed by the state 1, and
    // flags 1 marks the read message.
    EXPECT_EQ(t[0]["msgs"], json::parse(R"([{"addr":100,"flags":0,"len":2,"data":"0001"}])"));
    EXPECT_EQ(t[1]["msgs"][0]["data"], "07c3");
    EXPECT_EQ(t[2]["msgs"], json::parse(R"([{"addr":100,"flags":0,"len":1,"data":"07"},
                                            {"addr":100,"flags":1,"len":1,"data":"c3"}])"));
    const auto log = readLog(logPath);
    EXPECT_EQ(logOf(log, "open")[0]["path"], "/dev/i2c-3");
    EXPECT_EQ(logOf(log, "ioctl")[0]["request"], "I2C_SLAVE");
    EXPECT_EQ(logOf(log, "ioctl")[0]["arg"], 0x64);
    EXPECT_EQ(logOf(log, "close").size(), 5u);
}

TEST_F(Morsk, FailuresPrintTheirTextsAndLeaveTheResult)
{
    struct Case
    {
        int bus;
        std::string power, cpldWrite, cpldRead;
    };
    // The set-address message prints 0x64 with %x, giving "64". Only the power messages carry the
    // bus number, and the CPLD messages name /dev/i2c-1 whatever the bus.
    const Case cases[] = {
        {9, "Sw64 faild open /dev/i2c-9 device\n", "Sw64 faild open /dev/i2c-1 device\n",
         "Sw64 faild open /dev/i2c-1 device\n"},
        {4, "Sw64 faild to set slave address to 64\n", "Sw64 faild to set slave address to 64\n",
         "Sw64 faild to set slave address to 64\n"},
        {5, "Sw64 write data to /dev/i2c-5 device\n", "Sw64 write data to /dev/i2c-1 faild\n",
         "Sw64 read data from /dev/i2c-1 faild\n"},
        {7, "Sw64 write data to /dev/i2c-7 device\n", "Sw64 write data to /dev/i2c-1 faild\n",
         "Sw64 read data from /dev/i2c-1 faild\n"},
    };
    for (const Case& c : cases)
    {
        // 0xee shows that a failed read leaves *result alone, since it is stored only after run
        // succeeds.
        uint8_t value = 0xee;
        EXPECT_EQ(printed([&] { EXPECT_EQ(Set_Sw64_Power_State(c.bus, 1), -1); }), c.power);
        EXPECT_EQ(printed([&] { EXPECT_EQ(Set_Sw64_Cpld_State(c.bus, 2, 3), -1); }), c.cpldWrite);
        EXPECT_EQ(printed([&] { EXPECT_EQ(Get_Sw64_Cpld_State(c.bus, 2, &value), -1); }),
                  c.cpldRead);
        EXPECT_EQ(value, 0xee) << "bus " << c.bus;
    }
}

TEST_F(Morsk, ReadReportedIncompleteFails)
{
    // The read is reported incomplete, so the request counts fewer than 2 messages and fails. A
    // write on the same bus still succeeds.
    uint8_t value = 0xee;
    EXPECT_EQ(printed([&] { EXPECT_EQ(Get_Sw64_Cpld_State(6, 2, &value), -1); }),
              "Sw64 read data from /dev/i2c-1 faild\n");
    EXPECT_EQ(value, 0xee);
    EXPECT_EQ(Set_Sw64_Cpld_State(6, 2, 3), 0);
}

TEST_F(Morsk, NullResultIsRefusedBeforeTheBus)
{
    // A null result returns before any print or open.
    EXPECT_EQ(printed([] { EXPECT_EQ(Get_Sw64_Cpld_State(3, 2, nullptr), -1); }), "");
    EXPECT_TRUE(logOf(readLog(logPath), "open").empty());
}

TEST_F(Morsk, NoDescriptorLeaks)
{
    const int before = openDescriptors();
    // A hundred rounds through the success path and each failure path; output is captured to keep
    // the run quiet.
    printed([] {
        uint8_t value;
        for (int i = 0; i < 100; ++i)
            for (int bus : {3, 4, 5, 6, 9})
            {
                Set_Sw64_Power_State(bus, 0);
                Get_Sw64_Cpld_State(bus, 1, &value);
            }
    });
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
