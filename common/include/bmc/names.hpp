/*
 * Gives, as compile-time C strings, the D-Bus service, object path and interface names shared by
 * several components. They cover the LED group manager, inventory manager, disk items, sensor
 * values, SMBIOS and the object mapper.
 */
#pragma once

// D-Bus names of the platform's services that several components call.

namespace bmc::names
{

inline constexpr const char* ledGroupService = "xyz.openbmc_project.LED.GroupManager";
inline constexpr const char* ledGroupInterface = "xyz.openbmc_project.Led.Group";
// Used with ledGroupService and ledGroupInterface, by its place beside them.
inline constexpr const char* criticalLedGroupPath =
    "/xyz/openbmc_project/led/groups/status_critical";

inline constexpr const char* inventoryService = "xyz.openbmc_project.Inventory.Manager";
inline constexpr const char* inventoryItemInterface = "xyz.openbmc_project.Inventory.Item";
inline constexpr const char* inventoryAssetInterface =
    "xyz.openbmc_project.Inventory.Decorator.Asset";

// Hosted by dravikd and read by libvantic.
inline constexpr const char* diskInterface = "xyz.openbmc_project.Inventory.Item.Disk";
inline constexpr const char* sensorValueInterface = "xyz.openbmc_project.Sensor.Value";

inline constexpr const char* smbiosService = "xyz.openbmc_project.Smbios.MDR_V2";

// The mapper's service and interface names are the same string; only its object path differs.
inline constexpr const char* mapperService = "xyz.openbmc_project.ObjectMapper";
inline constexpr const char* mapperPath = "/xyz/openbmc_project/object_mapper";
inline constexpr const char* mapperInterface = "xyz.openbmc_project.ObjectMapper";

} // namespace bmc::names
