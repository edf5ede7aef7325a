/*
 * Unit tests for DriveInventory on a FakePropertyBus, which records every get and set as text. The
 * helpers build a drive config, a read of drive data and the expected lists of property writes, so
 * each test compares the exact sequence of Set calls that one update produces. The tests fix the
 * change-only writing of property groups, the caches shared by drives on one bus, the parsing of
 * slot numbers from disk names, and the search that gives a slot's health to a single disk item.
 */
#include <dravik/drive_inventory.hpp>
#include "fake_property_bus.hpp"

#include <gtest/gtest.h>

namespace dravik::nvme
{
namespace
{

using test::FakePropertyBus;
using Calls = std::vector<std::string>;

constexpr const char* slotPath = "/slot4";
constexpr const char* nvmePath = "/nvme4";

// Every config uses drive index "4"; only the bus ID varies, and the sharing test relies on it to
// pick caches.
NvmeDriveConfig drive(uint8_t bus = 3)
{
    NvmeDriveConfig c;
    c.index = "4";
    c.busID = bus;
    return c;
}

// Starts from readStart so the result counts as a read, then fills every field; smart defaults to
// "ff", for which the tests expect every fault flag to be false.
NvmeDriveData data(const std::string& serial, const std::string& smart = "ff")
{
    NvmeDriveData d = NvmeDriveData::readStart();
    d.vendor = "Samsung";
    d.serialNumber = serial;
    d.modelNumber = "MZQLB960HAJR-00007";
    d.driveLifeUsed = "3";
    d.statusFlags = "bf";
    d.smartWarnings = smart;
    return d;
}

// Expected identity writes in the order update issues them, starting with Present.
Calls identity(const std::string& path, bool present, const NvmeDriveData& d)
{
    return {path + " Present=" + (present ? "true" : "false"), path + " Manufacturer=" + d.vendor,
            path + " SerialNumber=" + d.serialNumber, path + " Model=" + d.modelNumber,
            path + " DriveLifeUsed=" + d.driveLifeUsed};
}

// SmartWarnings followed by the five fault flags in a fixed order; set[i] is the expected value
// for names[i].
Calls faults(const std::string& path, const std::string& smart, std::array<bool, 5> set)
{
    const char* names[] = {"CapacityFault", "TemperatureFault", "DegradesFault", "MediaFault",
                           "BackupDeviceFault"};
    Calls out{path + " SmartWarnings=" + smart};
    for (int i = 0; i < 5; ++i)
        out.push_back(path + " " + names[i] + "=" + (set[i] ? "true" : "false"));
    return out;
}

Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Inventory : testing::Test
{
    FakePropertyBus bus;
    DriveInventory inventory{bus};

    // Clears the call log first, so the result holds only this update's Set calls.
    Calls update(const NvmeDriveConfig& c, bool present, const NvmeDriveData& d,
                 const std::string& path)
    {
        bus.calls.clear();
        inventory.updateDriveInventory(c, present, d, path);
        return bus.sets();
    }
};

TEST_F(Inventory, GroupsAreWrittenOnlyWhenTheirTextChanges)
{
    const auto d = data("S1");
    EXPECT_EQ(update(drive(), true, d, nvmePath),
              identity(nvmePath, true, d) + Calls{"/nvme4 StatusFlags=bf"} +
                  faults(nvmePath, "ff", {false, false, false, false, false}));
    // Same data again: every group matches its cached text, so nothing is written.
    EXPECT_TRUE(update(drive(), true, d, nvmePath).empty());

    // 0xfd clears only bit 1 and the second flag, TemperatureFault, is expected true; only the
    // fault group is rewritten because the identity text is unchanged.
    EXPECT_EQ(update(drive(), true, data("S1", "fd"), nvmePath),
              faults(nvmePath, "fd", {false, true, false, false, false}));
    // 0xe0 clears bits 0 to 4, so all five flags are expected true.
    EXPECT_EQ(update(drive(), true, data("S1", "e0"), nvmePath),
              faults(nvmePath, "e0", {true, true, true, true, true}));
}

TEST_F(Inventory, FirstEmptyDataWritesNothing)
{
    // A fresh inventory given cleared data writes nothing, whether the drive is present or not.
    EXPECT_TRUE(update(drive(), false, NvmeDriveData::cleared(), slotPath).empty());
    EXPECT_TRUE(update(drive(), true, NvmeDriveData::cleared(), slotPath).empty());
}

TEST_F(Inventory, AbsentAfterPresentNeverLeavesPresentTrue)
{
    const auto d = data("S1");
    const auto cleared = NvmeDriveData::cleared();
    update(drive(), true, d, slotPath);
    // After a real read, cleared data changes every group, so all twelve properties are written
    // with empty values.
    EXPECT_EQ(update(drive(), true, cleared, slotPath),
              identity(slotPath, true, cleared) + Calls{"/slot4 StatusFlags="} +
                  faults(slotPath, "", {false, false, false, false, false}));
    // Same (empty) serial number, but the presence changed.
    EXPECT_EQ(update(drive(), false, cleared, slotPath), identity(slotPath, false, cleared));
    // Neither presence nor data changed since the last call, so nothing is written.
    EXPECT_TRUE(update(drive(), false, cleared, slotPath).empty());
}

TEST_F(Inventory, PowerFaultBranchRewritesBothPathsEveryCycle)
{
    const auto d = data("S1");
    const auto cleared = NvmeDriveData::cleared();
    // Alternating cleared data at the slot path and real data at the NVMe path makes each update
    // differ from what the other left cached. The slot update writes nothing only on cycle 0, when
    // the cache is still empty; after that both write all 12.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        const auto slotWrites = update(drive(), true, cleared, slotPath);
        EXPECT_EQ(slotWrites.size(), cycle > 0 ? 12u : 0u);
        EXPECT_EQ(update(drive(), true, d, nvmePath).size(), 12u);
    }
}

TEST_F(Inventory, DrivesOnOneBusShareTheCaches)
{
    update(drive(3), true, data("S1"), nvmePath);
    // Same bus ID and data under another path writes nothing, so the caches follow the bus and not
    // the path; bus 4 has caches of its own and writes.
    EXPECT_TRUE(update(drive(3), true, data("S1"), "/nvme5").empty());
    EXPECT_FALSE(update(drive(4), true, data("S1"), "/nvme6").empty());
}

// Leading zeros are accepted; trailing text or digits inside the prefix reject the name, and
// values above 2147483647 give nullopt instead of wrapping.
TEST(DiskSlotOfName, MatchesNonDigitsThenDigitsToTheEnd)
{
    struct Case
    {
        const char* name;
        std::optional<int32_t> slot;
    } cases[] = {
        {"DiskBP3", 3},
        {"DiskBP12", 12},
        {"Front DiskBP12", 12},
        {"DiskBP012", 12},
        {"DiskBP12a", std::nullopt},
        {"DiskBP", std::nullopt},
        {"Disk1BP2", std::nullopt},
        {"1DiskBP2", std::nullopt},
        {"Disk12", std::nullopt},
        {"DiskBP2147483647", 2147483647},
        {"DiskBP2147483648", std::nullopt},
        {"DiskBP99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diskSlotOfName(c.name), c.slot) << c.name;

    // Long names cost a linear scan, nothing more.
    EXPECT_EQ(diskSlotOfName(std::string(1 << 20, 'x') + "DiskBP7"), 7);
}

TEST_F(Inventory, SlotHealthGoesToTheFirstMatchingDiskItem)
{
    // Four disk items; /d/b holds an integer name, which the search treats as empty.
    bus.subTree = {"/d/a", "/d/b", "/d/c", "/d/d"};
    bus.put("/d/a", "Name", std::string("DiskBP3"));
    bus.put("/d/b", "Name", 7); // not a string: an empty name
    bus.put("/d/c", "Name", std::string("DiskBP12"));
    bus.put("/d/d", "Name", std::string("Front DiskBP12"));

    bus.calls.clear();
    inventory.setDiskSlotHealth(12, true);
    // The search stops at the first match, /d/c, so /d/d, whose name also ends in 12, is never
    // read.
    EXPECT_EQ(bus.calls, (Calls{"mapper", "get /d/a Name", "get /d/b Name", "get /d/c Name",
                                "set /d/c Health=true"}));

    // A failing name read ends the search.
    bus.failing = {"/d/a"};
    bus.calls.clear();
    inventory.setDiskSlotHealth(12, false);
    EXPECT_EQ(bus.calls, (Calls{"mapper", "get /d/a Name"}));

    bus.failing.clear();
    bus.calls.clear();
    inventory.setDiskSlotHealth(3, false);
    EXPECT_EQ(bus.calls, (Calls{"mapper", "get /d/a Name", "set /d/a Health=false"}));

    bus.mapperFails = true;
    bus.calls.clear();
    inventory.setDiskSlotHealth(3, false);
    // A failing subtree query ends the call before any name is read.
    EXPECT_EQ(bus.calls, Calls{"mapper"});
}

} // namespace
} // namespace dravik::nvme
