/*
 * Builds the drive entries of the benchmark table list. Each entry pairs JSON fixtures with a bare
 * loop that makes the same sd-bus and gorvin calls as the matching libvantic read. disks describes
 * D-Bus Disk objects, and raidDrives describes controllers, drives and logical drives for the RAID
 * side. The bare loops walk controllers, then each controller's id list, then each record, through
 * bareRecords, and always pass selector 0. use adds text lengths into sink so every looked-up text
 * stays live. driveTables joins fixture, libvantic read, bare loop and call-count labels into
 * Table rows.
 */
#pragma once

// The drive tables of the table-read benchmark: the HDD table (Disk objects
// over D-Bus, then the RAID drives) and the two RAID tables, against bare
// loops making the same D-Bus and libgorvin calls. n drives sit on n/10
// controllers (at least one) of ten drives each, one logical drive of all
// ten per controller.

#include "table_set.hpp"
#include <vantic.h>

#include <platform/gorvin.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench
{
namespace drive
{

constexpr unsigned char selector = 0;
// Shared by the disks fixture and bareHdd, so both the fake objects and the bare search use the
// same interface.
constexpr const char* diskInterface = "xyz.openbmc_project.Inventory.Item.Disk";

// Below ten drives there is one controller; otherwise drives / 10, rounded down. So 0 or 9 gives
// 1, 10 gives 1, and 25 gives 2.
inline int controllerCount(int drives)
{
    return drives < 10 ? 1 : drives / 10;
}

// Each of the n Disk objects sits at .../drive/d<k> under the inventory manager. Its seven string
// properties hold the property name plus the index, so drive 3's Model is "Model 3". The numeric
// properties are the same on every disk.
inline Json disks(int n)
{
    Json list = Json::array();
    for (int k = 0; k < n; ++k)
    {
        Json props = Json::array();
        for (const char* t :
             {"Name", "Manufacturer", "Model", "SerialNumber", "MediaType", "Protocol", "Revision"})
            props.push_back(property(t, "s", std::string(t) + " " + std::to_string(k)));
        props.push_back(property("DiskUsage", "d", 12.5));
        props.push_back(property("DiskTemp", "d", 35.0));
        props.push_back(property("Capacity", "t", 1000204886016ULL));
        props.push_back(property("CapableSpeedGbs", "d", 6.0));
        props.push_back(property("Present", "b", true));
        list.push_back(object("/xyz/openbmc_project/inventory/drive/d" + std::to_string(k),
                              diskInterface, props));
    }
    return services({{"xyz.openbmc_project.Inventory.Manager", list}});
}

// n drives on `count` controllers, as many on each, one logical drive of all
// of them per controller.
inline Json raidDrivesOn(int n, int count)
{
    Json controllers = Json::array();
    for (int c = 0; c < count; ++c)
    {
        Json drives = Json::array();
        Json members = Json::array();
        // Each controller gets n / count drives, rounded down. raidDrives(25) therefore gives two
        // controllers of 12, or 24 drives in all. Drive ids restart at 0 on each controller.
        for (int d = 0; d < n / count; ++d)
        {
            drives.push_back({{"id", d},
                              {"mediaType", 1},
                              {"state", 3},
                              {"vendor", "ATA     "},
                              {"model", "DISK 01         "},
                              {"serial", "S" + std::to_string(c * 100 + d)},
                              {"driveText", "Slot" + std::to_string(d)},
                              {"interfaceType", 2},
                              {"speed", 3},
                              {"blocks", 1953525168},
                              {"blockSize", 512},
                              {"temperature", 41},
                              {"usage", 1}});
            // Every drive of the controller becomes a member of its single logical drive, id 0.
            members.push_back(d);
        }
        // Controller ids start at 1 while the loop index starts at 0.
        controllers.push_back(
            {{"id", c + 1},
             {"name", "Ctrl" + std::to_string(c + 1)},
             {"secondText", "FW 1.0"},
             {"thirdText", "SN" + std::to_string(c)},
             {"fourthText", "controller"},
             {"pciVendorId", 0x1000},
             {"pciDeviceId", 0x14},
             {"pciSubVendorId", 0x1000},
             {"pciSubsystemId", 0xab},
             {"number16", 2},
             {"number17", 4096},
             {"raidLevels", "RAID0, RAID1, RAID5"},
             {"drives", drives},
             {"logicalDrives", {{{"id", 0}, {"raidLevel", 1}, {"members", members}}}}});
    }
    // The configuration ids are written as pciId writes the controller's four PCI values, so 0x14
    // matches "0x0014". The text maps are keyed by the codes the drives and logical drive carry
    // (raidLevel 1, state 3, mediaType 1, interfaceType 2, speed 3).
    return {{"controllers", controllers},
            {"configurations",
             {{{"ids", {"0x1000", "0x0014", "0x1000", "0x00ab"}},
               {"texts", {"conf 1", "conf 2", "conf 3", "conf 4"}}}}},
            {"texts",
             {{"raidLevel", {{"1", "RAID1"}}},
              {"state", {{"3", "Online"}}},
              {"mediaType", {{"1", "HDD"}}},
              {"interfaceType", {{"2", "SATA"}}},
              {"speed", {{"3", "12"}}}}}};
}

inline Json raidDrives(int n)
{
    return raidDrivesOn(n, controllerCount(n));
}

// Sums the lengths of the texts, so that none of them is optimised away.
inline volatile std::size_t sink;

// Adds the text's length to the volatile sink. A volatile write cannot be removed, so the call
// that produced the text must run.
inline void use(const std::string& text)
{
    sink = sink + text.size();
}

inline std::vector<unsigned int> controllers()
{
    std::vector<unsigned int> ids;
    // A non-zero result throws, so a run stops instead of timing a partial read.
    if (gorvin::getRaidIdList(selector, ids) != 0)
        throw std::runtime_error("getRaidIdList failed");
    return ids;
}

// checkRaidMgrExist, the controller list and, per controller, its id list
// and every record: as libvantic gathers drives and logical drives.
template <typename Record, typename ListIds, typename ReadRecord>
std::vector<Record> bareRecords(ListIds listIds, ReadRecord readRecord, const char* what)
{
    std::vector<Record> records;
    // With no RAID manager the result is empty and no further gorvin call is made.
    if (!gorvin::checkRaidMgrExist())
        return records;
    for (unsigned int c : controllers())
    {
        std::vector<unsigned short> ids;
        if (listIds(selector, c, ids) != 0)
            throw std::runtime_error(std::string(what) + ": id list failed");
        for (unsigned short id : ids)
        {
            // Each record starts zeroed before readRecord fills it; any non-zero return throws,
            // naming `what`.
            Record r{};
            if (readRecord(selector, c, id, &r) != 0)
                throw std::runtime_error(std::string(what) + ": record failed");
            records.push_back(r);
        }
    }
    return records;
}

inline std::vector<PhyDevInfo_T> bareDrives()
{
    // Physical drives of every controller, read through the generic loop with the physical-device
    // id list and record getter.
    return bareRecords<PhyDevInfo_T>(gorvin::getPhyDevIdList, gorvin::getPhyDevInfoById, "drives");
}

inline void bareHdd(sd_bus* bus)
{
    // The D-Bus half reads every Disk object found from the root. The gorvin half then reads every
    // drive record and turns three of its codes into text.
    bareTable(bus, "/", diskInterface);
    for (const auto& d : bareDrives())
    {
        use(gorvin::getDriveMediaType(d.mediaType));
        use(gorvin::getDriveInterfaceType(d.interfaceType));
        use(gorvin::getDriveSpeed(d.speed));
    }
}

inline std::string pciId(uint16_t id)
{
    // "0x", four hex digits and the terminator make seven bytes, so eight bytes hold any 16-bit
    // id. 0xab gives "0x00ab".
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(id));
    return text;
}

// The bus is unnamed because this table makes no D-Bus call; the signature only matches
// Table::bare.
inline void bareControllers(sd_bus*)
{
    if (!gorvin::checkRaidMgrExist())
        return;
    const std::vector<unsigned int> ids = controllers();
    // All controller records are read before any text lookup, so a failing read throws before any
    // getRaidConf call.
    std::vector<RAIDInfo_T> infos(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (gorvin::getRaidInfoById(selector, ids[i], &infos[i]) != 0)
            throw std::runtime_error("getRaidInfoById failed");
    for (const auto& info : infos)
    {
        uint16_t pci[4];
        // Copies the eight bytes starting at pciVendorId into four 16-bit values, in the order
        // they lie in the record.
        std::memcpy(pci, &info.pciVendorId, sizeof pci);
        std::string conf[4];
        gorvin::getRaidConf(pciId(pci[0]), pciId(pci[1]), pciId(pci[2]), pciId(pci[3]), conf[0],
                            conf[1], conf[2], conf[3]);
        for (const auto& c : conf)
            use(c);
        uint32_t controller;
        // The first four bytes of the controller record are passed as the controller to
        // getSupportRaidLevels.
        std::memcpy(&controller, &info, sizeof controller);
        use(gorvin::getSupportRaidLevels(selector, controller));
    }
}

inline void bareRaidHdds(sd_bus*)
{
    if (!gorvin::checkRaidMgrExist())
        return;
    // The logical drives of every controller, through the same loop as the physical drives.
    const auto logicalDrives = bareRecords<LogicalDevInfo_T>(
        gorvin::getLogDevIdList, gorvin::getLogDevInfoById, "logical drives");
    for (const auto& l : logicalDrives)
        use(gorvin::getRaidLevelStr(l.raidLevel));
    for (const auto& d : bareDrives())
    {
        RAIDInfo_T info{};
        uint32_t controller;
        // As in bareControllers, the first four bytes of the drive record give the controller. A
        // drive whose controller record cannot be read is skipped without its state text.
        std::memcpy(&controller, &d, sizeof controller);
        if (gorvin::getRaidInfoById(selector, controller, &info) != 0)
            continue;
        use(gorvin::getPhyDevStateStr(d.state));
    }
}

} // namespace drive

// The HDD, RAID controller and RAID HDD tables.
inline std::vector<Table> driveTables()
{
    using namespace drive;
    // The two RAID tables have no D-Bus objects. Their fixture returns this empty service list for
    // any n, and their overDbus is false.
    Json noObjects = services({});
    return {
        {"HDD (n Disk objects, n RAID drives)", disks,
         vanticRead(getHddTableInfo, freeHddInfoEntry), bareHdd, "1 + n", raidDrives, "2 + c + 4n"},
        {"RAID controller (n drives)", [=](int) { return noObjects; },
         vanticRead(getRaidControllerInfo, freeRaidControllerEntry), bareControllers, "0",
         raidDrives, "2 + 3c", false},
        {"RAID HDD (n drives)", [=](int) { return noObjects; },
         vanticRead(getRaidHddTableInfo, free_raid_hdd_entry), bareRaidHdds, "0", raidDrives,
         "5 + 2c + 2l + 3n", false},
    };
}

} // namespace bench
