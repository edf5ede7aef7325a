// The RAID controller table from the RAID library.

#include <vantic/raid_records.hpp>
#include "table_getter.hpp"
#include <vantic.h>

#include <bmc/export.h>

#include <climits>
#include <string>
#include <vector>

using namespace vantic;

namespace
{

// Passed as the first argument of every RAID library call in this file.
constexpr unsigned char selector = 0;

// Fills one row from a controller record; each copyTextOrThrow may throw, and fillRecords then
// releases whatever texts the row took so far.
void fillRow(RaidControllerEntry& row, const RAIDInfo_T& info)
{
    using raid::field;
    row.name = copyTextOrThrow(raid::text(info.name));
    row.text2 = copyTextOrThrow(raid::text(info.secondText));
    row.text7 = copyTextOrThrow(raid::text(info.fourthText));
    row.text8 = copyTextOrThrow(raid::text(info.thirdText));
    // The four PCI ids are formatted as texts, e.g. 0x1000 becomes "0x1000", and serve both as row
    // columns and as the key for the configuration lookup.
    const std::string vendor =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciVendorId)));
    const std::string device =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciDeviceId)));
    const std::string subVendor =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciSubVendorId)));
    const std::string subsystem =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciSubsystemId)));
    row.pciVendorId = copyTextOrThrow(vendor);
    row.pciDeviceId = copyTextOrThrow(device);
    row.pciSubVendorId = copyTextOrThrow(subVendor);
    row.pciSubsystemId = copyTextOrThrow(subsystem);

    std::string conf[4];
    // A zero result from getRaidConf means no entry, and then all four conf columns read "unknown"
    // instead of whatever conf holds.
    bool known = gorvin::getRaidConf(vendor, device, subVendor, subsystem, conf[0], conf[1],
                                     conf[2], conf[3]) != 0;
    row.conf1 = copyTextOrThrow(known ? conf[0] : "unknown");
    row.conf2 = copyTextOrThrow(known ? conf[1] : "unknown");
    row.conf3 = copyTextOrThrow(known ? conf[2] : "unknown");
    row.conf4 = copyTextOrThrow(known ? conf[3] : "unknown");

    row.number16 = field<uint8_t>(info, offsetof(RAIDInfo_T, number16));
    row.number17 = field<uint16_t>(info, offsetof(RAIDInfo_T, number17));
    row.interfaces = copyTextOrThrow("SAS, SATA");
    // The supported RAID levels are looked up by the record's controllerId field.
    row.raidLevels = copyTextOrThrow(gorvin::getSupportRaidLevels(
        selector, field<uint32_t>(info, offsetof(RAIDInfo_T, controllerId))));
    row.hostInterface = copyTextOrThrow("PCIE");
}

} // namespace

extern "C" BMC_EXPORT void freeRaidControllerEntry(RaidControllerEntry* row)
{
    // Each text field is freed and set to NULL, so a second call on the same row frees nothing.
    releaseTexts(row->name, row->text2, row->conf1, row->conf2, row->conf3, row->conf4, row->text7,
                 row->text8, row->pciVendorId, row->pciDeviceId, row->pciSubVendorId,
                 row->pciSubsystemId, row->interfaces, row->raidLevels, row->hostInterface);
}

extern "C" BMC_EXPORT int getRaidControllerInfo(RaidControllerEntry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return guarded<resultRaidFailure>([&] {
        // Without a RAID manager the table is empty: count 0 and *rows left unset.
        if (!gorvin::checkRaidMgrExist())
        {
            *count = 0;
            return resultOk;
        }
        std::vector<unsigned int> ids;
        if (gorvin::getRaidIdList(selector, ids) != 0)
            return resultRaidFailure;
        // count is an int, so more than INT_MAX ids are refused.
        if (ids.size() > static_cast<std::size_t>(INT_MAX))
            return resultRaidFailure;
        *count = static_cast<int>(ids.size());
        // Every record first: a failing one leaves no row text made.
        std::vector<RAIDInfo_T> infos(ids.size());
        // Records are read in id-list order, so row i describes ids[i].
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (gorvin::getRaidInfoById(selector, ids[i], &infos[i]) != 0)
                return resultRaidFailure;
        *rows = fillRecords<RaidControllerEntry>(infos, fillRow, freeRaidControllerEntry);
        return resultOk;
    });
}
