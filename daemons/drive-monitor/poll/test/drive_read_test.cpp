/*
 * Runs the drive-reading helpers against FakeDevices. The text tests cover hex bytes, vendor IDs
 * turned into names, and the printable filter. A full NVMe read checks the status, identity and
 * model blocks against the exact transfer log, and shows where a failure stops. CPLD slot reads
 * take their address and register from the slot index and a slots-per-CPLD divisor that the CPLD
 * itself reports.
 */
#include <dravik/drive_read.hpp>
#include "fake_devices.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace dravik::nvme
{
namespace
{

using test::FakeDevices;

TEST(DriveText, HexVendorAndPrintableBytes)
{
    // No leading zero is added, so 0x0f gives "f", not "0f".
    EXPECT_EQ(byteToHex(0x00), "0");
    EXPECT_EQ(byteToHex(0x0f), "f");
    EXPECT_EQ(byteToHex(0x5c), "5c");
    EXPECT_EQ(byteToHex(0xff), "ff");
    EXPECT_EQ(vendorName("14 4d"), "Samsung");
    EXPECT_EQ(vendorName("80 86"), "Intel");
    // An unknown vendor pair comes back unchanged.
    EXPECT_EQ(vendorName("1c 5c"), "1c 5c");
    // Space, NUL, 0x7f and 0x80 are dropped, while '!' (0x21) and '~' (0x7e) are the edges kept.
    const uint8_t serial[] = {'S', ' ', '4', 0, 'E', 0x7f, 0x21, 0x7e, 0x80, 'M'};
    EXPECT_EQ(printableText(serial, sizeof serial), "S4E!~M");
}

// Identity block: byte 0 is 22, bytes 1-2 are the vendor ID, and bytes 3-22 are the serial,
// space-padded and cut at 20.
std::vector<uint8_t> identity(uint8_t v1, uint8_t v2, const std::string& serial)
{
    std::vector<uint8_t> b(23, ' ');
    b[0] = 22;
    b[1] = v1;
    b[2] = v2;
    std::memcpy(b.data() + 3, serial.data(), std::min<std::size_t>(serial.size(), 20));
    return b;
}

std::vector<uint8_t> model(const std::string& text)
{
    std::vector<uint8_t> b(39, 0);
    std::memcpy(b.data(), text.data(), std::min<std::size_t>(text.size(), 39));
    return b;
}

struct NvmeRead : testing::Test
{
    NvmeRead()
    {
        // Status block read as 8 bytes: 0xbf is the status flags, 0xfd the warnings, and 0xd8 the
        // temperature read as signed (216 - 256 = -40). Then 0x05 is life used and 70 the warning
        // temperature.
        devices.replies[{7, 0x6a, 0x00}] = {6, 0xbf, 0xfd, 0xd8, 0x05, 70, 0, 0};
        // The explicit length 13 keeps the embedded NUL, which the printable filter drops along
        // with the space.
        devices.replies[{7, 0x6a, 0x08}] = identity(0x14, 0x4d,
                                                    std::string("S4EM NX0R\0"
                                                                "123",
                                                                13));
        devices.replies[{7, 0x53, 0x2e}] = model("SAMSUNG MZQLB960HAJR-00007");
    }
    FakeDevices devices;
    BusErrorLogged logged;
    // A failed first read leaves these start values in place, such as temperature -127 and empty
    // status flags.
    NvmeDriveData data = NvmeDriveData::readStart();
};

TEST_F(NvmeRead, FillsStatusIdentityAndModel)
{
    ASSERT_TRUE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_EQ(data.statusFlags, "bf");
    EXPECT_EQ(data.smartWarnings, "fd");
    EXPECT_EQ(data.temperature, -40);
    EXPECT_EQ(data.driveLifeUsed, "5");
    EXPECT_EQ(data.wcTemp, 70);
    EXPECT_EQ(data.vendor, "Samsung");
    EXPECT_EQ(data.serialNumber, "S4EMNX0R123");
    EXPECT_EQ(data.modelNumber, "MZQLB960HAJR-00007");
    // Transfers in order: status as 8 bytes, identity as 23, then the model at address 0x53 as 39
    // bytes.
    EXPECT_EQ(devices.log,
              (std::vector<std::string>{"init 7", "read 7 0x6a 0x00 8", "read 7 0x6a 0x08 23",
                                        "read 7 0x53 0x2e 39"}));
    EXPECT_EQ(devices.open, 0);
    EXPECT_FALSE(logged[7]);

    // Another vendor keeps the model as read.
    devices.replies[{7, 0x6a, 0x08}] = identity(0x80, 0x86, "X");
    data = NvmeDriveData::readStart();
    ASSERT_TRUE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_EQ(data.vendor, "Intel");
    // Only the Samsung vendor has the SAMSUNG prefix stripped from the model; the space is dropped
    // either way.
    EXPECT_EQ(data.modelNumber, "SAMSUNGMZQLB960HAJR-00007");
}

TEST_F(NvmeRead, StopsAtTheFirstFailureAndLogsOncePerBus)
{
    devices.failing.insert({7, 0x6a, 0x08});
    EXPECT_FALSE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_EQ(data.statusFlags, "bf");
    EXPECT_EQ(data.vendor, "");
    EXPECT_EQ(devices.open, 0);
    EXPECT_TRUE(logged[7]);
    // The log holds init, status and the failed identity read, so the model is never tried.
    EXPECT_EQ(devices.log.size(), 3u);

    devices.failing.clear();
    devices.failing.insert({7, 0x6a, 0x00});
    data = NvmeDriveData::readStart();
    EXPECT_FALSE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_EQ(data.temperature, -127);
    EXPECT_EQ(data.statusFlags, "");

    devices.missingBuses.insert(7);
    EXPECT_FALSE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_EQ(devices.open, 0);

    devices.missingBuses.clear();
    devices.failing.clear();
    EXPECT_TRUE(readNvmeDrive(devices, 7, data, logged));
    EXPECT_FALSE(logged[7]);
}

struct Cpld : testing::Test
{
    // Two CPLDs of eight slots on bus 2; slot n reads state n % 4.
    Cpld()
    {
        // Register 0x11 reports eight slots. Each slot register holds 0xFC with the state in the
        // low two bits, so the read must mask them. For example, slot 9 is address 0x67, register
        // 0x21: (1 + 8) % 4 = 1.
        for (int address : {0x68, 0x67})
        {
            devices.replies[{2, address, 0x11}] = {8};
            for (int r = 0; r < 8; ++r)
                devices.replies[{2, address, 0x20 + r}] = {
                    uint8_t(0xFC | ((r + (0x68 - address) * 8) % 4))};
        }
    }
    FakeDevices devices;
    BusErrorLogged logged;
    int slotsPerCpld = initialSlotsPerCpld;
};

TEST_F(Cpld, SlotAddressesAndRegisters)
{
    // Slot n is at address 0x68 - n / 8 and register 0x20 + n % 8, and the count is re-read before
    // each slot. For example, slot 13 goes to 0x67, register 0x25.
    for (int slot = 0; slot < 16; ++slot)
    {
        devices.log.clear();
        auto state = readCpldSlotState(devices, 2, slot, slotsPerCpld, logged);
        ASSERT_TRUE(state) << slot;
        EXPECT_EQ(*state, slot % 4);
        char expect[2][32];
        std::snprintf(expect[0], 32, "read 2 0x%02x 0x11 1", 0x68 - slot / 8);
        std::snprintf(expect[1], 32, "read 2 0x%02x 0x%02x 1", 0x68 - slot / 8, 0x20 + slot % 8);
        EXPECT_EQ(devices.log, (std::vector<std::string>{"init 2", expect[0], expect[1]}));
    }
    EXPECT_EQ(devices.open, 0);
    EXPECT_EQ(devices.slept.count(), 0);
}

TEST_F(Cpld, CountReadFromTheCpldIsTheNextDivisor)
{
    // The address comes from the divisor held on entry (5 / 8 gives 0x68). The register comes from
    // the count just read (5 % 4 = 1, so 0x21), and that count is kept for the next call.
    devices.replies[{2, 0x68, 0x11}] = {4};
    ASSERT_TRUE(readCpldSlotState(devices, 2, 5, slotsPerCpld, logged));
    EXPECT_EQ(devices.log.back(), "read 2 0x68 0x21 1");
    EXPECT_EQ(slotsPerCpld, 4);
}

TEST_F(Cpld, ZeroOrFailedCountIsACpldFailureThatKeepsTheDivisor)
{
    devices.replies[{2, 0x68, 0x11}] = {0};
    slotsPerCpld = 4;
    EXPECT_FALSE(readCpldSlotState(devices, 2, 1, slotsPerCpld, logged));
    EXPECT_EQ(slotsPerCpld, 4);
    // Each CPLD failure waits 2000 ms before returning.
    EXPECT_EQ(devices.slept.count(), 2000);
    EXPECT_EQ(devices.open, 0);
    EXPECT_TRUE(logged[2]);

    devices.replies[{2, 0x68, 0x11}] = {8};
    devices.failing.insert({2, 0x68, 0x11});
    EXPECT_FALSE(readCpldSlotState(devices, 2, 1, slotsPerCpld, logged));
    EXPECT_EQ(slotsPerCpld, 4);

    devices.failing = {{2, 0x67, 0x20}};
    slotsPerCpld = 8;
    EXPECT_FALSE(readCpldSlotState(devices, 2, 8, slotsPerCpld, logged));
    EXPECT_EQ(devices.slept.count(), 6000);

    devices.missingBuses.insert(2);
    EXPECT_FALSE(readCpldSlotState(devices, 2, 8, slotsPerCpld, logged));
    // A bus that will not open fails before any wait.
    EXPECT_EQ(devices.slept.count(), 6000);
    EXPECT_EQ(devices.open, 0);

    devices.missingBuses.clear();
    EXPECT_TRUE(readCpldSlotState(devices, 2, 1, slotsPerCpld, logged));
    EXPECT_FALSE(logged[2]);
}

} // namespace
} // namespace dravik::nvme
