#pragma once

// Object paths that dravikd hosts.

namespace dravik::nvme
{

// ObjectManager roots: announcements of the objects below them go out only
// because these exist.
inline constexpr const char* inventoryRoot = "/xyz/openbmc_project/inventory";
inline constexpr const char* sensorsRoot = "/xyz/openbmc_project/sensors";

// Followed by the slot's index text.
inline constexpr const char* diskItemPathPrefix =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik";
inline constexpr const char* sensorPathPrefix = "/xyz/openbmc_project/sensors/temperature/nvme";

} // namespace dravik::nvme
