// The HDD table: Disk inventory objects from the fake services, then the
// RAID library stand-in's drives.

#include "raid_fixture.hpp"
#include "table_rows.hpp"
#include <vantic.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vtest;
using sim::Json;

namespace
{

constexpr const char* diskInterface = "xyz.openbmc_project.Inventory.Item.Disk";

// One typed property; the type letter is the D-Bus signature, such as "s", "d", "t" or "b".
Json property(const char* name, const char* type, Json value)
{
    return {{"name", name}, {"type", type}, {"value", std::move(value)}};
}

Json disk(const std::string& path, Json properties, Json fault = nullptr)
{
    Json o = {{"path", path},
              {"interfaces", {{{"name", diskInterface}, {"properties", std::move(properties)}}}}};
    if (!fault.is_null())
        o["fault"] = std::move(fault);
    return o;
}

// Every column is filled. The capacity is 1000204886016 bytes, which the table reports as 931 GiB
// after truncation.
const Json fullDisk =
    disk("/xyz/openbmc_project/inventory/drive/nvme0",
         {property("Name", "s", "NVMe 0"), property("Manufacturer", "s", "Acme"),
          property("Model", "s", "A1"), property("SerialNumber", "s", "SN-A"),
          property("MediaType", "s", "SSD"), property("Protocol", "s", "NVMe"),
          property("Revision", "s", "1.0"), property("DiskUsage", "d", 12.5),
          property("DiskTemp", "d", 35.0), property("Capacity", "t", 1000204886016ULL),
          property("CapableSpeedGbs", "d", 6.0), property("Present", "b", true)});

// Only the temperature, as a text that is no number.
const Json sparseDisk =
    disk("/xyz/openbmc_project/inventory/drive/sata_1", {property("DiskTemp", "s", "n/a")});

// A single inventory service that holds the given Disk objects.
sim::FakeServices platform(Json objects, const std::string& name)
{
    return sim::FakeServices::fromJson(
        {{"services",
          {{{"name", "xyz.openbmc_project.Inventory.Manager"}, {"objects", std::move(objects)}}}}},
        name);
}

// Merges the drive id with its other fields; fields left out stay absent.
Json raidDrive(unsigned id, Json extra)
{
    Json d = {{"id", id}};
    d.update(extra);
    return d;
}

// Two controllers: controller 1 has drives 0 and 1, and controller 2 has drive 0, so there are
// three RAID rows. The texts map drive codes to names, for example speed code 3 to "12".
const Json threeRaidDrives = {
    {"controllers",
     {{{"id", 1},
       {"drives",
        {raidDrive(0, {{"vendor", "ATA     "},
                       {"model", "DISK 01         "},
                       {"serial", "S123"},
                       {"mediaType", 1},
                       {"interfaceType", 2},
                       {"speed", 3},
                       {"blocks", 1953525168},
                       {"blockSize", 512},
                       {"temperature", 41},
                       {"usage", 255}}),
         raidDrive(1, {{"vendor", "WD"}, {"model", "RED"}, {"serial", "W1"}})}}},
      {{"id", 2}, {"drives", {raidDrive(0, {{"serial", "Z"}})}}}}},
    {"texts",
     {{"mediaType", {{"1", "HDD"}}},
      {"interfaceType", {{"2", "SATA"}}},
      {"speed", {{"3", "12"}}}}}};

using Hdds = Rows<HddInfoEntry, freeHddInfoEntry>;

// The text columns in record order, so one comparison checks a whole row.
std::vector<std::string> texts(const HddInfoEntry& r)
{
    return {r.name,     r.manufacturer, r.model,     r.serialNumber, r.mediaType,
            r.protocol, r.revision,     r.diskUsage, r.capableSpeed};
}

} // namespace

TEST(HddTable, DiskObjectsFirstThenRaidDrives)
{
    auto fake = platform({fullDisk, sparseDisk}, "hdd-rows");
    RaidLibrary lib(threeRaidDrives);
    Hdds t;
    // 5 rows: the 2 Disk objects first, then the 3 RAID drives.
    ASSERT_EQ(getHddTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 5);

    // Doubles show two decimals: usage 12.5 becomes "12.50" and speed 6.0 becomes "6.00GB/s".
    EXPECT_EQ(texts(t.p[0]), (std::vector<std::string>{"NVMe 0", "Acme", "A1", "SN-A", "SSD",
                                                       "NVMe", "1.0", "12.50", "6.00GB/s"}));
    EXPECT_EQ(t.p[0].temperature, 35);
    EXPECT_EQ(t.p[0].capacityGiB, 931);
    EXPECT_EQ(t.p[0].present, 1);

    // Missing properties: "-" (no unit after a missing speed) and 0; the name
    // falls back to the path.
    EXPECT_EQ(texts(t.p[1]),
              (std::vector<std::string>{"sata_1", "-", "-", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(t.p[1].temperature, 0);
    EXPECT_EQ(t.p[1].capacityGiB, 0);
    EXPECT_EQ(t.p[1].present, 0);

    // Blanks are stripped from vendor and model, even inner ones ("DISK 01" becomes "DISK01"), and
    // the name joins vendor, model and serial with '-'. 1953525168 blocks of 512 bytes are
    // 1000204886016 bytes, or 931 GiB.
    EXPECT_EQ(texts(t.p[2]), (std::vector<std::string>{"ATA-DISK01-S123", "ATA", "DISK01", "S123",
                                                       "HDD", "SATA", "UnKnown", "255", "12GB/s"}));
    EXPECT_EQ(t.p[2].temperature, 41);
    EXPECT_EQ(t.p[2].capacityGiB, 931);
    EXPECT_EQ(t.p[2].present, 1);
    EXPECT_STREQ(t.p[3].name, "WD-RED-W1");
    EXPECT_STREQ(t.p[3].mediaType, "Unknown");
    EXPECT_STREQ(t.p[3].diskUsage, "0");
    // A drive with only a serial keeps both empty fields and both separators.
    EXPECT_STREQ(t.p[4].name, "--Z");
    for (int i = 0; i < t.count; ++i)
        EXPECT_EQ(t.p[i].index | t.p[i].valid, 0);

    // One mapper query and one GetAll per Disk object.
    int mapper = 0, getAll = 0;
    for (const auto& c : fake.log())
    {
        mapper += c["member"] == "GetSubTree";
        getAll += c["member"] == "GetAll";
    }
    EXPECT_EQ(mapper, 1);
    EXPECT_EQ(getAll, 2);

    // After a free the entry's text pointers are null, and freeing the same entry again must still
    // pass.
    freeHddInfoEntry(&t.p[2]);
    EXPECT_EQ(t.p[2].capableSpeed, nullptr);
    freeHddInfoEntry(&t.p[2]);
}

TEST(HddTable, RaidFailuresLeaveTheDiskRows)
{
    Json listFails = threeRaidDrives;
    listFails["faults"] = {{{"function", "getPhyDevInfoById"}, {"controller", 2}, {"result", 3}}};
    Json throws = threeRaidDrives;
    throws["faults"] = {{{"function", "getDriveSpeed"}, {"exception", "boom"}}};
    Json noManager = threeRaidDrives;
    noManager["raidManager"] = false;

    auto fake = platform({fullDisk}, "hdd-raid-fails");
    // Each RAID failure returns 0 with only the Disk row: a list error on controller 2, an
    // exception from getDriveSpeed, no RAID manager, or an empty configuration. A list error on
    // one controller drops controller 1's drives too.
    for (const Json& f : {listFails, throws, noManager, Json()})
    {
        RaidLibrary lib(f);
        Hdds t;
        ASSERT_EQ(getHddTableInfo(&t.p, &t.count), 0) << f.dump();
        ASSERT_EQ(t.count, 1);
        EXPECT_STREQ(t.p[0].name, "NVMe 0");
    }
}

TEST(HddTable, DiskReadFailures)
{
    RaidLibrary lib(threeRaidDrives);
    {
        // One Disk object whose GetAll fails makes the whole call fail, with null rows and a zero
        // count, even though the RAID drives could be read.
        auto fake = platform(
            {fullDisk, disk("/xyz/openbmc_project/inventory/drive/bad", Json::array(),
                            {{"error", "org.freedesktop.DBus.Error.Failed"}, {"on", {"GetAll"}}})},
            "hdd-getall-fails");
        Hdds t;
        EXPECT_EQ(getHddTableInfo(&t.p, &t.count), -1);
        EXPECT_EQ(t.p, nullptr);
        EXPECT_EQ(t.count, 0);
    }
    // No Disk object: the RAID drives alone.
    auto fake = platform(Json::array(), "hdd-no-disks");
    Hdds t;
    ASSERT_EQ(getHddTableInfo(&t.p, &t.count), 0);
    EXPECT_EQ(t.count, 3);
    // A null count pointer is refused.
    EXPECT_EQ(getHddTableInfo(&t.p, nullptr), -1);
}
