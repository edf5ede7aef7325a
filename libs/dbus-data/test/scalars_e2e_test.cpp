// Firmware versions, asset data, SMBIOS and FRU strings, BIOS settings.

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cctype>

using namespace vtest;

TEST(FirmwareVersion, LastMatchingPurposeWins)
{
    Text bmc, bios;
    EXPECT_EQ(getBMCFirmwareVersion(bmc.out()), 0);
    // c3's purpose begins with the BMC purpose and comes after a1; d4 has
    // no Version.
    EXPECT_EQ(bmc.str(), "2.11.0");
    // The BIOS version comes from the same fixture, through its own getter.
    EXPECT_EQ(getBiosFirmwareVersion(bios.out()), 0);
    EXPECT_EQ(bios.str(), "BIOS 1.07");
}

// Each BMC asset getter must return 0 and the string its property holds in the fixture.
TEST(BmcAsset, FirstBmcItemUnderTheMotherboard)
{
    using Getter = int (*)(char**);
    const std::pair<Getter, const char*> cases[] = {
        {getBMCManufacturer, "BMC Maker"},
        {getBMCModel, "BMC-M1"},
        {getBMCSerialNumber, "BMCSN001"},
        {getBMCPartNumber, "BMCPN001"},
    };
    for (auto [get, expected] : cases)
    {
        Text t;
        EXPECT_EQ(get(t.out()), 0);
        EXPECT_EQ(t.str(), expected);
    }
    Text missing;
    // A property the BMC item lacks gives -1 and leaves the output empty.
    EXPECT_EQ(getBMCProperty("NoSuchProperty", missing.out()), -1);
    EXPECT_TRUE(missing.empty());
}

TEST(StringScalars, EachReadsItsOwnProperty)
{
    using Getter = int (*)(char**);
    const std::pair<Getter, const char*> cases[] = {
        {getBiosBuildDate, "01/02/2024"},
        {getBiosVendor, "System Maker"},
        {getCpldFirmwareVersion, "CPLD 0.3"},
        {getSystemManufacturer, "System Maker"},
        {getSystemModel, "System Model"},
        {getSystemSerialNumber, "SYS-SN"},
        {getSystemUUID, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
        {getProductAssetTag, "PROD-TAG"},
        {getProductManufacturer, "Product Maker"},
        {getProductPartNum, "PROD-PN"},
        {getProductPrettyName, "Product Name"},
        {getProductSerialNum, "PROD-SN"},
        {getProductVersion, "REV-1"},
        {getChassisPartNum, "CH-PN"},
        {getChassisPrettyName, "Chassis Name"},
        {getChassisSerialNum, "CH-SN"},
        {getBoardBuildDate, "2024-01-02"},
        {getBoardManufacturer, "Board Maker"},
        {getBoardPartNum, "B-PN"},
        {getBoardPrettyName, "Board Name"},
        {getBoardSerialNum, "B-SN"},
    };
    for (auto [get, expected] : cases)
    {
        Text t;
        // Streaming expected into the failure message names which getter failed.
        EXPECT_EQ(get(t.out()), 0) << expected;
        EXPECT_EQ(t.str(), expected);
    }
}

// Each setter is followed at once by its getter, so the read must return the value just written to
// the same fixture.
TEST(StringScalars, SettersWriteTheSmbiosObject)
{
    using Setter = int (*)(const char*);
    using Getter = int (*)(char**);
    const std::tuple<Setter, Getter, const char*> cases[] = {
        {setSystemAssetTag, getSystemAssetTag, "NEW-TAG"},
        {setSystemHostName, getSystemHostName, "host-two"},
        {setSystemConfModel, getSystemConfModel, "conf-b"},
    };
    for (auto [set, get, value] : cases)
    {
        EXPECT_EQ(set(value), 0) << value;
        Text t;
        EXPECT_EQ(get(t.out()), 0);
        EXPECT_EQ(t.str(), value);
    }
}

TEST(BiosConfig, BytesAndFlagsWidened)
{
    using Getter = int (*)(int*);
    const std::pair<Getter, int> cases[] = {
        {getBiosBootType, 200}, {getBiosIPV4Support, 1},    {getBiosIPV6Support, 0},
        {getBiosBootOrder0, 1}, {getBiosBootOrder1, 2},     {getBiosBootOrder2, 3},
        {getBiosBootOrder3, 4}, {getBiosHyperThreading, 1},
    };
    for (auto [get, expected] : cases)
    {
        // v starts at -7, which no expected value equals, so a getter that returns 0 without
        // writing fails the value check.
        int v = -7;
        EXPECT_EQ(get(&v), 0);
        EXPECT_EQ(v, expected);
    }
}

TEST(DeviceUuid, StableFiveGroups)
{
    Text a, b;
    // Two calls must give the same text, so the value is stable between reads.
    EXPECT_EQ(getBMCDeviceUUID(a.out()), 0);
    EXPECT_EQ(getBMCDeviceUUID(b.out()), 0);
    ASSERT_FALSE(a.empty());
    std::string u = a.str();
    EXPECT_EQ(u, b.str());
    // 36 characters are 32 hex digits in 8-4-4-4-12 groups, with dashes at indexes 8, 13, 18 and
    // 23.
    ASSERT_EQ(u.size(), 36u);
    for (std::size_t i = 0; i < u.size(); ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(u[i], '-') << u;
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[i])) &&
                        !std::isupper(static_cast<unsigned char>(u[i])))
                << u;
    }
    // Derived, not the machine id itself.
    std::string id;
    // If /etc/machine-id cannot be read, id stays empty and the comparison below holds.
    std::ifstream("/etc/machine-id") >> id;
    std::string plain = u;
    // With dashes removed the UUID has the same 32-hex-digit form as the machine id, so equality
    // would mean it was copied unchanged.
    std::erase(plain, '-');
    EXPECT_NE(plain, id);
}
