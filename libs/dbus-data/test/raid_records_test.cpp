// Decoding of the RAID library's records, without the library.

#include <vantic/raid_records.hpp>

#include <gtest/gtest.h>

#include <cstring>

using namespace vantic;

namespace
{

// Zero-fills the whole field, then copies n bytes, so a shorter text ends at a NUL. n must not
// exceed N.
template <std::size_t N>
void put(char (&field)[N], const char* bytes, std::size_t n)
{
    std::memset(field, 0, N);
    std::memcpy(field, bytes, n);
}

} // namespace

TEST(RaidRecords, PciIdsAreFourLowercaseDigits)
{
    // 0x followed by four lowercase hex digits, padded with zeros: 0xAB gives 0x00ab.
    EXPECT_EQ(raid::pciIdText(0x1000), "0x1000");
    EXPECT_EQ(raid::pciIdText(0xAB), "0x00ab");
    EXPECT_EQ(raid::pciIdText(1), "0x0001");
    EXPECT_EQ(raid::pciIdText(0xFFFF), "0xffff");
}

TEST(RaidRecords, UnalignedFieldsOfABufferAtAnOddAddress)
{
    // The record bytes start one past an 8-aligned address, with a 64-bit field at byte offset 91
    // and a 32-bit one at 99. They are copied into a PhyDevInfo_T, and raid::field has to read
    // them back at those offsets.
    alignas(8) unsigned char buffer[1 + sizeof(PhyDevInfo_T)] = {};
    unsigned char* record = buffer + 1;
    const uint64_t blocks = 1953525168;
    const uint32_t blockSize = 512;
    std::memcpy(record + 91, &blocks, 8);
    std::memcpy(record + 99, &blockSize, 4);
    PhyDevInfo_T drive;
    std::memcpy(&drive, record, sizeof drive);
    EXPECT_EQ(raid::field<uint64_t>(drive, 91), blocks);
    EXPECT_EQ(raid::field<uint32_t>(drive, 99), blockSize);
    // 1953525168 blocks × 512 bytes = 1000204886016 bytes; shifted right by 30 that gives 931.
    EXPECT_EQ(raid::driveSizeGiB(drive), 931);

    // The product is 64-bit before the shift; the result keeps 32 bits.
    auto withSize = [&](uint64_t b, uint32_t size) {
        std::memcpy(reinterpret_cast<unsigned char*>(&drive) + 91, &b, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(&drive) + 99, &size, 4);
        return raid::driveSizeGiB(drive);
    };
    // 2^40 × 4096 = 2^52 bytes, and 2^52 >> 30 = 2^22.
    EXPECT_EQ(withSize(uint64_t(1) << 40, 4096), 1 << 22);
    // (2^53 + 3·2^20) × 1024 = 2^63 + 3·2^30, which still fits 64 bits. >> 30 gives 2^33 + 3, and
    // keeping 32 bits leaves 3.
    EXPECT_EQ(withSize((uint64_t(1) << 53) + (uint64_t(3) << 20), 1024), 3);
}

TEST(RaidRecords, TextsEndAtTheirFieldWithoutNul)
{
    // Each field is filled to its end with no NUL. The text stops at the field size (48 for
    // serial, 8 for driveText), so the X just after driveText is left out.
    PhyDevInfo_T drive{};
    std::memset(drive.serial, 'S', sizeof drive.serial);
    std::memset(drive.driveText, 'T', sizeof drive.driveText);
    drive.interfaceType = 'X'; // the byte after the drive text
    EXPECT_EQ(raid::text(drive.serial), std::string(48, 'S'));
    EXPECT_EQ(raid::text(drive.driveText), std::string(8, 'T'));

    RAIDInfo_T info{};
    std::memset(info.name, 'n', sizeof info.name);
    // A text shorter than its field ends at the first zero byte that put leaves.
    put(info.secondText, "second", 6);
    EXPECT_EQ(raid::text(info.name), std::string(80, 'n'));
    EXPECT_EQ(raid::text(info.secondText), "second");
}

TEST(RaidRecords, VendorAndModelLoseWhiteSpaceAndEndAtNul)
{
    // vendor and model are copied as exactly 8 and 16 bytes, NULs included. Each case checks that
    // white space of every kind is removed, that text ends at the first NUL (hidden is dropped),
    // and that joined is vendor-model-serial even with an empty serial.
    struct Case
    {
        const char* vendor; // 8 bytes
        const char* model;  // 16 bytes
        const char* serial;
        const char* joined;
        const char* vendorOut;
        const char* modelOut;
    } cases[] = {
        {"ATA     ", "DISK 01         ", "S123", "ATA-DISK01-S123", "ATA", "DISK01"},
        {"ATA\0\0\0\0\0", "DISK01\0\0\0\0\0\0\0\0\0\0", "S123", "ATA-DISK01-S123", "ATA", "DISK01"},
        {"\tA B\nC\v", "M\0 hidden       ", "", "ABC-M-", "ABC", "M"},
        {"VENDOR12", "MODEL67890123456", "X", "VENDOR12-MODEL67890123456-X", "VENDOR12",
         "MODEL67890123456"},
    };
    for (const auto& c : cases)
    {
        PhyDevInfo_T drive{};
        std::memcpy(drive.vendor, c.vendor, 8);
        std::memcpy(drive.model, c.model, 16);
        put(drive.serial, c.serial, std::strlen(c.serial));
        auto n = raid::driveName(drive);
        EXPECT_EQ(n.joined, c.joined);
        EXPECT_EQ(n.vendor, c.vendorOut);
        EXPECT_EQ(n.model, c.modelOut);
        EXPECT_EQ(n.serial, c.serial);
    }
}

TEST(RaidRecords, MemberDriveIdsAreTheFirstTwoOfThreeBytes)
{
    // Member entries are three bytes each. The first two form a little-endian drive id and the
    // third is skipped: 01 02 EE gives 0x0201.
    LogicalDevInfo_T ld{};
    const unsigned char members[] = {0x01, 0x02, 0xEE, 0x34, 0x12, 0xEE};
    std::memcpy(ld.members, members, sizeof members);
    ld.memberCount = 2;
    EXPECT_EQ(raid::memberDrives(ld), (std::vector<uint16_t>{0x0201, 0x1234}));
    ld.memberCount = 0;
    EXPECT_TRUE(raid::memberDrives(ld).empty());
    ld.memberCount = 255; // the largest count stays within the record
    EXPECT_EQ(raid::memberDrives(ld).size(), 255u);
}
