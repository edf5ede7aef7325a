/*
 * Gathers every physical or logical drive record the RAID library reports, across all controllers.
 * gather walks three levels in order: the controller id list, each controller's id list for the
 * record type, then one record per id, and hands each record to a callback. The two public
 * functions differ only in the list and read functions they pass and in what they append to the
 * caller's vector. Without a RAID manager the result is 0 and nothing is added. The first nonzero
 * library result stops the walk and is returned, and records appended before it stay in the
 * vector.
 */
#include <vantic/raid_library.hpp>

namespace vantic
{
namespace
{

// Passed as the first argument of every RAID library call here.
constexpr unsigned char selector = 0;

// Per controller: its id list, then one record per id.
template <typename Record, typename ListFn, typename RecordFn, typename AddFn>
int gather(ListFn listIds, RecordFn readRecord, AddFn add)
{
    if (!gorvin::checkRaidMgrExist())
        return 0;
    std::vector<unsigned int> controllers;
    if (int r = gorvin::getRaidIdList(selector, controllers))
        return r;
    for (unsigned int controller : controllers)
    {
        std::vector<unsigned short> ids;
        if (int r = listIds(selector, controller, ids))
            return r;
        for (unsigned short id : ids)
        {
            // Value-initialized, so any field the library does not write reads as zero.
            Record record{};
            if (int r = readRecord(selector, controller, id, &record))
                return r;
            // add receives the controller id as well; getAllLogDevInfo keeps it beside each record
            // and getAllPhyDevInfo drops it.
            add(controller, record);
        }
    }
    return 0;
}

} // namespace

int getAllPhyDevInfo(std::vector<PhyDevInfo_T>& drives)
{
    return gather<PhyDevInfo_T>(gorvin::getPhyDevIdList, gorvin::getPhyDevInfoById,
                                [&](unsigned int, const PhyDevInfo_T& d) { drives.push_back(d); });
}

int getAllLogDevInfo(std::vector<std::pair<unsigned int, LogicalDevInfo_T>>& logicalDrives)
{
    return gather<LogicalDevInfo_T>(gorvin::getLogDevIdList, gorvin::getLogDevInfoById,
                                    [&](unsigned int controller, const LogicalDevInfo_T& l) {
                                        logicalDrives.emplace_back(controller, l);
                                    });
}

} // namespace vantic
