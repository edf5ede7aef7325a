// SMBus access against the simulated i2c-dev nodes (sim/hw, linked in).

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dravik/device_access.hpp>
#include <sim/i2c.hpp>

namespace
{

using dravik::nvme::SystemDeviceAccess;
using namespace sim::i2c;
using ::testing::Each;
using ::testing::ElementsAre;

// Counts this process's open descriptors. A descriptor the listing itself holds is counted in both
// compared calls, so it cancels out.
int openDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        (void)entry, ++n;
    return n;
}

class Smbus : public ::testing::Test, protected TempModel
{
  protected:
    Smbus() : TempModel("dravik-smbus-test") {}

    // Paths of the model log's open calls, in order, with " failed" added where the logged fd is
    // -1.
    std::vector<std::string> openedPaths()
    {
        std::vector<std::string> paths;
        for (const auto& line : logOf(readLog(logPath), "open"))
            paths.push_back(line["path"].get<std::string>() + (line["fd"] == -1 ? " failed" : ""));
        return paths;
    }

    SystemDeviceAccess access;
};

// Per the cases, bus N is tried as /dev/i2c/N first, and as /dev/i2c-N only when that node is
// absent or fails with ENOTDIR. EACCES or EIO on the first node fails the open without the
// fallback.
TEST_F(Smbus, OpensSlashNodeThenDashNodeOnlyWhenMissing)
{
    struct Case
    {
        int bus;
        json nodes;
        bool opens;
        std::vector<std::string> tried;
    } cases[] = {
        {1, {{"slash", "ok"}, {"dash", "ok"}}, true, {"/dev/i2c/1"}},
        {2, {{"dash", "ok"}}, true, {"/dev/i2c/2 failed", "/dev/i2c-2"}},
        {3, json::object(), false, {"/dev/i2c/3 failed", "/dev/i2c-3 failed"}},
        {4, {{"slash", "EACCES"}, {"dash", "ok"}}, false, {"/dev/i2c/4 failed"}},
        {5, {{"slash", "ENOTDIR"}, {"dash", "ok"}}, true, {"/dev/i2c/5 failed", "/dev/i2c-5"}},
        {6, {{"slash", "EIO"}}, false, {"/dev/i2c/6 failed"}},
    };
    // Every bus is added before the single write(), so all cases share one model.
    for (const auto& c : cases)
        model.bus(c.bus, json::array(), c.nodes);
    write();

    for (const auto& c : cases)
    {
        // The log is cleared per case so openedPaths shows only this bus's attempts. smbusClose
        // afterwards leaves no descriptor behind.
        std::filesystem::remove(logPath);
        const int fd = access.smbusInit(c.bus);
        EXPECT_EQ(fd >= 0, c.opens) << "bus " << c.bus;
        // A failed open is stored as -1, which i2cDescriptor then reports.
        EXPECT_EQ(access.i2cDescriptor(c.bus), c.opens ? fd : -1) << "bus " << c.bus;
        EXPECT_EQ(openedPaths(), c.tried) << "bus " << c.bus;
        access.smbusClose(c.bus);
    }
}

// Buses 64 and 255 exist in the model but lie outside the descriptor table, as does -1. smbusInit,
// smbusWriteRead and smbusClose therefore never reach a device, and the log stays empty. out,
// prefilled with 1s, comes back zeroed.
TEST_F(Smbus, BusOutsideTheTableFailsWithoutOpening)
{
    model.bus(64);
    model.bus(255);
    write();
    for (int bus : {64, 255, -1})
    {
        EXPECT_EQ(access.smbusInit(bus), -1) << bus;
        EXPECT_EQ(access.i2cDescriptor(bus), -1);
        uint8_t command = 0, out[4] = {1, 1, 1, 1};
        EXPECT_LT(access.smbusWriteRead(bus, 0x6a, &command, out, 4), 0);
        EXPECT_THAT(out, Each(0));
        access.smbusClose(bus);
    }
    EXPECT_TRUE(readLog(logPath).empty());
}

TEST_F(Smbus, OneCombinedTransferCopiesExactlyLength)
{
    NvmeMiDrive drive;
    drive.serial = "SERIAL-1";
    model.bus(5, {nvmeMi(drive)});
    write();
    ASSERT_GE(access.smbusInit(5), 0);

    const uint8_t command = 0x08;
    std::vector<uint8_t> out(40, 0xaa);
    // 2 is the count of messages transferred. The answer is the model's: three leading bytes, then
    // SERIAL-1 padded with spaces to the 23 bytes asked. Bytes 23 to 39 keep 0xaa.
    EXPECT_EQ(access.smbusWriteRead(5, 0x6a, &command, out.data(), 23), 2);
    access.smbusClose(5);

    std::vector<uint8_t> expect{22, 0x14, 0x4d, 'S', 'E', 'R', 'I', 'A', 'L', '-', '1'};
    expect.resize(23, ' ');
    expect.resize(40, 0xaa); // beyond length: untouched
    EXPECT_EQ(out, expect);

    auto log = readLog(logPath);
    EXPECT_TRUE(logOf(log, "ioctl").empty()); // no I2C_SLAVE: I2C_RDWR alone
    auto transfers = logOf(log, "transfer");
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0]["kind"], "rdwr");
    EXPECT_EQ(transfers[0]["result"], 2);
    const json& msgs = transfers[0]["msgs"];
    ASSERT_EQ(msgs.size(), 2u);
    // 106 is 0x6a; the write message carries the one command byte 0x08.
    EXPECT_EQ(msgs[0], json::parse(R"({"addr":106,"flags":0,"len":1,"data":"08"})"));
    EXPECT_EQ(msgs[1]["addr"], 106);
    EXPECT_EQ(msgs[1]["flags"], 1); // I2C_M_RD alone
    EXPECT_EQ(msgs[1]["len"], 23);
}

TEST_F(Smbus, FailedTransferLeavesZeros)
{
    json& bus = model.bus(7, {nvmeMi({})});
    // With these faults each of the three cases below fails. The first length bytes of out are
    // zeroed and the rest keep 0xaa.
    bus["faults"] = {fault(0x6a, 0x00), fault(0x53, -1, "ETIMEDOUT")};
    write();
    ASSERT_GE(access.smbusInit(7), 0);

    struct Case
    {
        uint8_t address, command, length;
    } cases[] = {{0x6a, 0x00, 8}, {0x53, 0x2e, 39}, {0x50, 0x00, 4}};
    for (const auto& c : cases)
    {
        std::vector<uint8_t> out(64, 0xaa);
        EXPECT_LT(access.smbusWriteRead(7, c.address, &c.command, out.data(), c.length), 0);
        EXPECT_THAT(std::vector<uint8_t>(out.begin(), out.begin() + c.length), Each(0));
        EXPECT_THAT(std::vector<uint8_t>(out.begin() + c.length, out.end()), Each(0xaa));
    }
    const uint8_t ident = 0x08;
    std::vector<uint8_t> out(23);
    EXPECT_EQ(access.smbusWriteRead(7, 0x6a, &ident, out.data(), 23), 2); // other commands answer
    access.smbusClose(7);

    // No node at all: the transfer fails on the stored -1 and leaves zeros.
    EXPECT_EQ(access.smbusInit(9), -1);
    uint8_t none[2] = {5, 5};
    EXPECT_LT(access.smbusWriteRead(9, 0x6a, &ident, none, 2), 0);
    EXPECT_THAT(none, ElementsAre(0, 0));
}

TEST_F(Smbus, OpensAndClosesBalance)
{
    model.bus(2, {backplane({2, 1, 0, 3})});
    model.bus(5, {nvmeMi({})}, {{"slash", "ok"}});
    write();
    // Taken after the model is written, so only the descriptors the smbus calls open and close
    // change the count.
    const int before = openDescriptors();

    // The poll's shape: per group of reads one open and one close, also
    // after a failing transfer and for a bus whose open fails.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        for (int slot = 0; slot < 4; ++slot)
        {
            ASSERT_GE(access.smbusInit(2), 0);
            uint8_t count = 0x11, state = static_cast<uint8_t>(0x20 + slot), byte = 0;
            EXPECT_EQ(access.smbusWriteRead(2, 0x68, &count, &byte, 1), 2);
            EXPECT_EQ(byte, 8);
            EXPECT_EQ(access.smbusWriteRead(2, 0x68, &state, &byte, 1), 2);
            access.smbusClose(2);
        }
        ASSERT_GE(access.smbusInit(5), 0);
        uint8_t vpd = 0x2e, out[39];
        EXPECT_LT(access.smbusWriteRead(5, 0x50, &vpd, out, 39), 0);
        access.smbusClose(5);
        // Bus 3 has no model entry, so its open fails and smbusClose on it does nothing.
        EXPECT_EQ(access.smbusInit(3), -1);
        access.smbusClose(3);
    }

    EXPECT_EQ(openDescriptors(), before);
    auto log = readLog(logPath);
    std::vector<int> opened, closed;
    for (const auto& line : log)
    {
        if (line["op"] == "open" && line["fd"] != -1)
            opened.push_back(line["fd"]);
        if (line["op"] == "close")
            closed.push_back(line["fd"]);
    }
    // Each cycle opens bus 2 four times and bus 5 once, so 3 × 5 = 15; the failed bus 3 opens are
    // not counted. Equal ordered lists show the same descriptors were closed in the order they
    // were opened.
    EXPECT_EQ(opened.size(), 15u);
    EXPECT_EQ(opened, closed);
}

} // namespace
