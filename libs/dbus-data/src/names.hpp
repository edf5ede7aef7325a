#pragma once

// D-Bus names shared by the getters and setters; the platform names that
// other components use too are in <bmc/names.hpp>.

#include <bmc/names.hpp>

namespace vantic::names
{

using namespace bmc::names;

inline constexpr const char* biosObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/bios";
inline constexpr const char* productObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/product";
inline constexpr const char* chassisObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/chassis";
inline constexpr const char* boardObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/board";

inline constexpr const char* systemInterface = "xyz.openbmc_project.Inventory.Item.System";
inline constexpr const char* biosConfInterface = "xyz.openbmc_project.BIOSConfig.BiosConf";
inline constexpr const char* assetTagInterface = "xyz.openbmc_project.Inventory.Decorator.AssetTag";
inline constexpr const char* revisionInterface = "xyz.openbmc_project.Inventory.Decorator.Revision";

inline constexpr const char* networkService = "xyz.openbmc_project.Network";
inline constexpr const char* ethernetInterface = "xyz.openbmc_project.Network.EthernetInterface";

} // namespace vantic::names
