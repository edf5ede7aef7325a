#pragma once

// Lists of whole records from the RAID library, shared by the RAID tables.

#include <platform/gorvin.hpp>

#include <utility>
#include <vector>

namespace vantic
{

// Every physical drive of every controller, controller list order then drive
// list order. 0 (also with no RAID manager, the list untouched), or the first
// non-zero result of the library; on failure the records so far stay.
int getAllPhyDevInfo(std::vector<PhyDevInfo_T>& drives);

// The same for the logical drives, each with the controller whose list gave
// it.
int getAllLogDevInfo(std::vector<std::pair<unsigned int, LogicalDevInfo_T>>& logicalDrives);

} // namespace vantic
