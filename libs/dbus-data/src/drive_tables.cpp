// The HDD table (Disk inventory objects, then RAID physical drives) and the
// RAID HDD table.

#include "c_result.hpp"
#include "leading_number.hpp"
#include "raid_guard.hpp"
#include "raid_library.hpp"
#include "raid_records.hpp"
#include "row_array.hpp"
#include "table_reader.hpp"
#include "vantic.h"

#include <common/export.h>

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace vantic;

namespace
{

constexpr unsigned char selector = 0;
constexpr const char* missing = "-";

constexpr const char* diskInterface = "xyz.openbmc_project.Inventory.Item.Disk";
constexpr const char* const diskNames[] = {
    "Name",     "Manufacturer", "Model",    "SerialNumber", "MediaType",       "Protocol",
    "Revision", "DiskUsage",    "DiskTemp", "Capacity",     "CapableSpeedGbs", "Present"};
constexpr int diskNameCount = sizeof diskNames / sizeof *diskNames;
enum DiskCell
{
    diskTemp = 8,
    capacity = 9,
    capableSpeed = 10,
    present = 11,
};

int32_t gibibytes(uint64_t bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 30));
}

void fillDiskRow(HddInfoEntry& row, const std::vector<std::optional<std::string>>& cells)
{
    char** texts[] = {&row.name,      &row.manufacturer, &row.model,    &row.serialNumber,
                      &row.mediaType, &row.protocol,     &row.revision, &row.diskUsage};
    for (std::size_t i = 0; i < std::size(texts); ++i)
        setText(*texts[i], cells[i] ? *cells[i] : missing);
    const auto& speed = cells[capableSpeed];
    setText(row.capableSpeed, speed ? *speed + "GB/s" : missing);
    row.temperature = leadingInt(cells[diskTemp]);
    row.capacityGiB = gibibytes(leadingUint64(cells[capacity]));
    row.present = leadingInt(cells[present]);
}

// The texts and numbers of one RAID drive row, made before any C row so that
// a throwing RAID library costs only the RAID rows.
struct RaidDrive
{
    raid::DriveName name;
    std::string mediaType;
    std::string interfaceType;
    std::string usage;
    std::string speed;
    int32_t temperature;
    int32_t sizeGiB;
};

std::vector<RaidDrive> raidDrives()
{
    std::vector<PhyDevInfo_T> records;
    std::vector<RaidDrive> drives;
    try
    {
        if (getAllPhyDevInfo(records) != 0)
            return {};
        for (const auto& d : records)
            drives.push_back({raid::driveName(d), gorvin::getDriveMediaType(d.mediaType),
                              gorvin::getDriveInterfaceType(d.interfaceType),
                              std::to_string(static_cast<unsigned>(d.usage)),
                              gorvin::getDriveSpeed(d.speed) + "GB/s", d.temperature,
                              raid::driveSizeGiB(d)});
    }
    catch (const std::bad_alloc&)
    {
        throw;
    }
    catch (...)
    {
        return {};
    }
    return drives;
}

void fillRaidRow(HddInfoEntry& row, const RaidDrive& d)
{
    setText(row.name, d.name.joined);
    setText(row.manufacturer, d.name.vendor);
    setText(row.model, d.name.model);
    setText(row.serialNumber, d.name.serial);
    setText(row.mediaType, d.mediaType);
    setText(row.protocol, d.interfaceType);
    setText(row.revision, "UnKnown");
    setText(row.diskUsage, d.usage);
    setText(row.capableSpeed, d.speed);
    row.temperature = d.temperature;
    row.capacityGiB = d.sizeGiB;
    row.present = 1;
}

using LevelMap = std::map<std::pair<uint32_t, uint16_t>, std::string>;

// Controller and drive id -> level of the logical drive gathered last that
// lists the drive.
int levelMap(LevelMap& levels)
{
    std::vector<std::pair<unsigned int, LogicalDevInfo_T>> logicalDrives;
    if (getAllLogDevInfo(logicalDrives) != 0)
        return resultRaidFailure;
    for (const auto& [controller, ld] : logicalDrives)
    {
        const std::string level = gorvin::getRaidLevelStr(ld.raidLevel);
        for (uint16_t drive : raid::memberDrives(ld))
            levels.insert_or_assign({controller, drive}, level);
    }
    return resultOk;
}

void fillRaidHddRow(raid_hdd_entry& row, const PhyDevInfo_T& drive, const LevelMap& levels)
{
    using raid::field;
    const auto controller = field<uint32_t>(drive, offsetof(PhyDevInfo_T, controllerId));
    RAIDInfo_T info{};
    if (gorvin::getRaidInfoById(selector, controller, &info) != 0)
    {
        for (char** f : {&row.raidLevel, &row.state, &row.driveText, &row.controllerName})
            setText(*f, missing);
        return;
    }
    auto level = levels.find({controller, field<uint16_t>(drive, offsetof(PhyDevInfo_T, driveId))});
    setText(row.raidLevel, level != levels.end() ? level->second : missing);
    setText(row.state, gorvin::getPhyDevStateStr(drive.state));
    setText(row.driveText, raid::text(drive.driveText));
    setText(row.controllerName, raid::text(info.name));
}

} // namespace

extern "C" BMC_EXPORT void freeHddInfoEntry(HddInfoEntry* row)
{
    for (char** f :
         {&row->name, &row->manufacturer, &row->model, &row->serialNumber, &row->mediaType,
          &row->protocol, &row->revision, &row->diskUsage, &row->capableSpeed})
        clearText(*f);
}

extern "C" BMC_EXPORT void free_raid_hdd_entry(raid_hdd_entry* row)
{
    for (char** f : {&row->raidLevel, &row->state, &row->driveText, &row->controllerName})
        clearText(*f);
}

extern "C" BMC_EXPORT int getHddTableInfo(HddInfoEntry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return guarded([&] {
        TextTable disks;
        int r = readTable("/", diskInterface, diskNames, diskNameCount, disks);
        if (r != resultOk)
            return r;
        const std::vector<RaidDrive> drives = raidDrives();
        const std::size_t total = disks.size() + drives.size();
        if (total > static_cast<std::size_t>(INT_MAX))
            return resultNoMemory;
        RowArray<HddInfoEntry, freeHddInfoEntry> table(total);
        for (std::size_t i = 0; i < disks.size(); ++i)
            fillDiskRow(table[i], disks[i]);
        for (std::size_t j = 0; j < drives.size(); ++j)
            fillRaidRow(table[disks.size() + j], drives[j]);
        *rows = table.release();
        *count = static_cast<int>(total);
        return resultOk;
    });
}

extern "C" BMC_EXPORT int getRaidHddTableInfo(raid_hdd_entry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return raidGuarded([&] {
        if (!gorvin::checkRaidMgrExist())
        {
            *count = 0;
            return resultOk;
        }
        LevelMap levels;
        if (levelMap(levels) != resultOk)
            return resultRaidFailure;
        std::vector<PhyDevInfo_T> drives;
        if (getAllPhyDevInfo(drives) != 0)
            return resultRaidFailure;
        if (drives.size() > static_cast<std::size_t>(INT_MAX))
            return resultRaidFailure;
        *count = static_cast<int>(drives.size());
        RowArray<raid_hdd_entry, free_raid_hdd_entry> table(drives.size());
        for (std::size_t i = 0; i < drives.size(); ++i)
            fillRaidHddRow(table[i], drives[i], levels);
        *rows = table.release();
        return resultOk;
    });
}
