// The HDD table (Disk inventory objects, then RAID physical drives) and the
// RAID HDD table.

#include <vantic/raid_library.hpp>
#include <vantic/raid_records.hpp>
#include "names.hpp"
#include "table_getter.hpp"
#include <vantic.h>

#include <bmc/export.h>

#include <climits>
#include <map>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

using namespace vantic;

namespace
{

// Passed as the first argument of every getRaidInfoById call in this file.
constexpr unsigned char selector = 0;

// Disk properties read for each Disk object; a row's cells come in this order, so the DiskColumn
// enumerators below must list the same names in the same order. The static_assert checks only that
// the counts agree.
constexpr const char* const diskNames[] = {
    "Name",     "Manufacturer", "Model",    "SerialNumber", "MediaType",       "Protocol",
    "Revision", "DiskUsage",    "DiskTemp", "Capacity",     "CapableSpeedGbs", "Present"};
enum DiskColumn
{
    diskName,
    diskManufacturer,
    diskModel,
    diskSerial,
    diskMediaType,
    diskProtocol,
    diskRevision,
    diskUsage,
    diskTemp,
    diskCapacity,
    diskSpeed,
    diskPresent,
    diskColumns
};
static_assert(std::size(diskNames) == diskColumns);

// Keeps whole GiB and then the low 32 bits as int32, e.g. 2^40 bytes becomes 1024.
int32_t gibibytes(uint64_t bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes >> 30));
}

// Absent cells become "-" through textField, and absent numbers become 0. Speed gets "GB/s" only
// when present, e.g. "6" gives "6GB/s" and an absent cell gives "-". Capacity is read as bytes.
void fillDiskRow(HddInfoEntry& r, const TextRow& t)
{
    r.name = textField(t[diskName]);
    r.manufacturer = textField(t[diskManufacturer]);
    r.model = textField(t[diskModel]);
    r.serialNumber = textField(t[diskSerial]);
    r.mediaType = textField(t[diskMediaType]);
    r.protocol = textField(t[diskProtocol]);
    r.revision = textField(t[diskRevision]);
    r.diskUsage = textField(t[diskUsage]);
    const Cell& speed = t[diskSpeed];
    r.capableSpeed = speed ? copyTextOrThrow(*speed + "GB/s") : textField(speed);
    r.temperature = numberField(t[diskTemp]);
    r.capacityGiB = gibibytes(unsignedField(t[diskCapacity]));
    r.present = numberField(t[diskPresent]);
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

// Any RAID library failure, whether a non-zero result or a non-allocation exception, gives an
// empty list, so the HDD table still shows its Disk rows. Records fetched before a failure are
// dropped too.
std::vector<RaidDrive> raidDrives()
{
    std::vector<PhyDevInfo_T> records;
    std::vector<RaidDrive> drives;
    try
    {
        if (getAllPhyDevInfo(records) != 0)
            return {};
        // getAllPhyDevInfo returns 0 with an untouched list when there is no RAID manager, so this
        // loop then makes no row.
        for (const auto& d : records)
            drives.push_back({raid::driveName(d), gorvin::getDriveMediaType(d.mediaType),
                              gorvin::getDriveInterfaceType(d.interfaceType),
                              std::to_string(static_cast<unsigned>(d.usage)),
                              gorvin::getDriveSpeed(d.speed) + "GB/s", d.temperature,
                              raid::driveSizeGiB(d)});
    }
    catch (const std::bad_alloc&)
    {
        // Rethrown so that guarded in getHddTableInfo reports -2 instead of silently losing rows.
        throw;
    }
    catch (...)
    {
        return {};
    }
    return drives;
}

// Revision is the fixed text "UnKnown" and present is always 1, because the RAID records give no
// such values.
void fillRaidRow(HddInfoEntry& r, const RaidDrive& d)
{
    r.name = copyTextOrThrow(d.name.joined);
    r.manufacturer = copyTextOrThrow(d.name.vendor);
    r.model = copyTextOrThrow(d.name.model);
    r.serialNumber = copyTextOrThrow(d.name.serial);
    r.mediaType = copyTextOrThrow(d.mediaType);
    r.protocol = copyTextOrThrow(d.interfaceType);
    r.revision = copyTextOrThrow("UnKnown");
    r.diskUsage = copyTextOrThrow(d.usage);
    r.capableSpeed = copyTextOrThrow(d.speed);
    r.temperature = d.temperature;
    r.capacityGiB = d.sizeGiB;
    r.present = 1;
}

using LevelMap = std::map<std::pair<uint32_t, uint16_t>, std::string>;

// Controller and drive id -> level of the logical drive gathered last that
// lists the drive.
int levelMap(LevelMap& levels)
{
    std::vector<std::pair<unsigned int, LogicalDevInfo_T>> logicalDrives;
    // Any failure here makes getRaidHddTableInfo return -4 without rows.
    if (getAllLogDevInfo(logicalDrives) != 0)
        return resultRaidFailure;
    for (const auto& [controller, ld] : logicalDrives)
    {
        const std::string level = gorvin::getRaidLevelStr(ld.raidLevel);
        // A drive in several logical drives keeps the level of the last one, because
        // insert_or_assign overwrites earlier levels.
        for (uint16_t drive : raid::memberDrives(ld))
            levels.insert_or_assign({controller, drive}, level);
    }
    return resultOk;
}

// When the controller's info cannot be read, all four texts become "-", including state, even
// though the drive record itself holds one.
void fillRaidHddRow(raid_hdd_entry& r, const PhyDevInfo_T& drive, const LevelMap& levels)
{
    using raid::field;
    // The field helper copies bytes rather than reading a member directly, since the record may be
    // packed and the member misaligned.
    const auto controller = field<uint32_t>(drive, offsetof(PhyDevInfo_T, controllerId));
    RAIDInfo_T info{};
    if (gorvin::getRaidInfoById(selector, controller, &info) != 0)
    {
        for (char** f : {&r.raidLevel, &r.state, &r.driveText, &r.controllerName})
            *f = copyTextOrThrow(missingText);
        return;
    }
    // A drive that is no member of any logical drive gets "-" as its level.
    auto level = levels.find({controller, field<uint16_t>(drive, offsetof(PhyDevInfo_T, driveId))});
    r.raidLevel = copyTextOrThrow(level != levels.end() ? level->second : missingText);
    r.state = copyTextOrThrow(gorvin::getPhyDevStateStr(drive.state));
    r.driveText = copyTextOrThrow(raid::text(drive.driveText));
    r.controllerName = copyTextOrThrow(raid::text(info.name));
}

} // namespace

extern "C" BMC_EXPORT void freeHddInfoEntry(HddInfoEntry* row)
{
    releaseTexts(row->name, row->manufacturer, row->model, row->serialNumber, row->mediaType,
                 row->protocol, row->revision, row->diskUsage, row->capableSpeed);
}

extern "C" BMC_EXPORT void free_raid_hdd_entry(raid_hdd_entry* row)
{
    releaseTexts(row->raidLevel, row->state, row->driveText, row->controllerName);
}

// A Disk read failure returns its code before the RAID library is touched, while RAID failures
// only drop the RAID rows. The row count must fit an int, or the result is -2.
extern "C" BMC_EXPORT int getHddTableInfo(HddInfoEntry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return guarded([&] {
        TextTable disks;
        int r = readTable({"/", names::diskInterface, diskNames}, disks);
        if (r != resultOk)
            return r;
        const std::vector<RaidDrive> drives = raidDrives();
        const std::size_t total = disks.size() + drives.size();
        if (total > static_cast<std::size_t>(INT_MAX))
            return resultNoMemory;
        // The Disk objects first, then the RAID drives.
        *rows = fillRecords<HddInfoEntry>(
            std::views::iota(std::size_t{0}, total),
            [&](HddInfoEntry& row, std::size_t i) {
                // Index i covers Disk rows first, then RAID rows: with 2 disks and 3 RAID drives,
                // i = 0..1 fills from disks and i = 2..4 from drives[0..2].
                if (i < disks.size())
                    fillDiskRow(row, disks[i]);
                else
                    fillRaidRow(row, drives[i - disks.size()]);
            },
            freeHddInfoEntry);
        *count = static_cast<int>(total);
        return resultOk;
    });
}

extern "C" BMC_EXPORT int getRaidHddTableInfo(raid_hdd_entry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    // Non-allocation exceptions give -4 here, not -1.
    return guarded<resultRaidFailure>([&] {
        // With no RAID manager the table is empty: count is 0, rows is left unchanged and the
        // result is 0.
        if (!gorvin::checkRaidMgrExist())
        {
            *count = 0;
            return resultOk;
        }
        // The levels are gathered before the drives, so a drive is looked up only in logical
        // drives read before it.
        LevelMap levels;
        if (levelMap(levels) != resultOk)
            return resultRaidFailure;
        std::vector<PhyDevInfo_T> drives;
        if (getAllPhyDevInfo(drives) != 0)
            return resultRaidFailure;
        if (drives.size() > static_cast<std::size_t>(INT_MAX))
            return resultRaidFailure;
        *count = static_cast<int>(drives.size());
        *rows = fillRecords<raid_hdd_entry>(
            drives,
            [&](raid_hdd_entry& row, const PhyDevInfo_T& drive) {
                fillRaidHddRow(row, drive, levels);
            },
            free_raid_hdd_entry);
        return resultOk;
    });
}
