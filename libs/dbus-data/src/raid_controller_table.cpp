// The RAID controller table from the RAID library.

#include "c_result.hpp"
#include "raid_guard.hpp"
#include "raid_records.hpp"
#include "row_array.hpp"
#include "vantic.h"

#include <common/export.h>

#include <climits>
#include <string>
#include <vector>

using namespace vantic;

namespace
{

constexpr unsigned char selector = 0;

void fillRow(RaidControllerEntry& row, const RAIDInfo_T& info)
{
    using raid::field;
    setText(row.name, raid::text(info.name));
    setText(row.text2, raid::text(info.secondText));
    setText(row.text7, raid::text(info.fourthText));
    setText(row.text8, raid::text(info.thirdText));
    const std::string vendor =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciVendorId)));
    const std::string device =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciDeviceId)));
    const std::string subVendor =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciSubVendorId)));
    const std::string subsystem =
        raid::pciIdText(field<uint16_t>(info, offsetof(RAIDInfo_T, pciSubsystemId)));
    setText(row.pciVendorId, vendor);
    setText(row.pciDeviceId, device);
    setText(row.pciSubVendorId, subVendor);
    setText(row.pciSubsystemId, subsystem);

    std::string conf[4];
    bool known = gorvin::getRaidConf(vendor, device, subVendor, subsystem, conf[0], conf[1],
                                     conf[2], conf[3]) != 0;
    setText(row.conf1, known ? conf[0] : "unknown");
    setText(row.conf2, known ? conf[1] : "unknown");
    setText(row.conf3, known ? conf[2] : "unknown");
    setText(row.conf4, known ? conf[3] : "unknown");

    row.number16 = field<uint8_t>(info, offsetof(RAIDInfo_T, number16));
    row.number17 = field<uint16_t>(info, offsetof(RAIDInfo_T, number17));
    setText(row.interfaces, "SAS, SATA");
    setText(row.raidLevels,
            gorvin::getSupportRaidLevels(
                selector, field<uint32_t>(info, offsetof(RAIDInfo_T, controllerId))));
    setText(row.hostInterface, "PCIE");
}

} // namespace

extern "C" BMC_EXPORT void freeRaidControllerEntry(RaidControllerEntry* row)
{
    for (char** f :
         {&row->name, &row->text2, &row->conf1, &row->conf2, &row->conf3, &row->conf4, &row->text7,
          &row->text8, &row->pciVendorId, &row->pciDeviceId, &row->pciSubVendorId,
          &row->pciSubsystemId, &row->interfaces, &row->raidLevels, &row->hostInterface})
        clearText(*f);
}

extern "C" BMC_EXPORT int getRaidControllerInfo(RaidControllerEntry** rows, int* count)
{
    if (!rows || !count)
        return resultBusFailure;
    return raidGuarded([&] {
        if (!gorvin::checkRaidMgrExist())
        {
            *count = 0;
            return resultOk;
        }
        std::vector<unsigned int> ids;
        if (gorvin::getRaidIdList(selector, ids) != 0)
            return resultRaidFailure;
        if (ids.size() > static_cast<std::size_t>(INT_MAX))
            return resultRaidFailure;
        *count = static_cast<int>(ids.size());
        RowArray<RaidControllerEntry, freeRaidControllerEntry> table(ids.size());
        std::vector<RAIDInfo_T> infos(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (gorvin::getRaidInfoById(selector, ids[i], &infos[i]) != 0)
                return resultRaidFailure;
        for (std::size_t i = 0; i < ids.size(); ++i)
            fillRow(table[i], infos[i]);
        *rows = table.release();
        return resultOk;
    });
}
