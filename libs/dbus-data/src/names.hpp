/*
 * D-Bus object paths, interfaces and services read and written by this library, held as
 * compile-time constants in vantic::names. It also brings in bmc::names, so code using this
 * namespace sees both sets of names under one name.
 */
#pragma once

// D-Bus names shared by the getters and setters; the platform names that
// other components use too are in <bmc/names.hpp>.

#include <bmc/names.hpp>

namespace vantic::names
{

using namespace bmc::names;

// Also a subtree root: the BMC asset, GPU and network adapter lookups search below it. The bios,
// product, chassis and board objects that follow are its children.
inline constexpr const char* motherboardObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard";
// All SMBIOS system, BIOS and BiosConf getters and the three SMBIOS setters address this one
// object.
inline constexpr const char* biosObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/bios";
inline constexpr const char* productObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/product";
inline constexpr const char* chassisObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/chassis";
inline constexpr const char* boardObject =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/board";

inline constexpr const char* systemInterface = "xyz.openbmc_project.Inventory.Item.System";
// BiosConf carries the CPLD version text and the BIOS byte and flag settings.
inline constexpr const char* biosConfInterface = "xyz.openbmc_project.BIOSConfig.BiosConf";
inline constexpr const char* assetTagInterface = "xyz.openbmc_project.Inventory.Decorator.AssetTag";
inline constexpr const char* revisionInterface = "xyz.openbmc_project.Inventory.Decorator.Revision";

// The CPU and DIMM tables search the whole tree from "/" for these two interfaces.
inline constexpr const char* cpuInterface = "xyz.openbmc_project.Inventory.Item.Cpu";
inline constexpr const char* dimmInterface = "xyz.openbmc_project.Inventory.Item.Dimm";
inline constexpr const char* pcieSlotInterface = "xyz.openbmc_project.Inventory.Item.PCIeSlot";
// Subtree root for the power supply table; supplies elsewhere are not found.
inline constexpr const char* powerSupplyRoot = "/xyz/openbmc_project/inventory/system/powersupply";
inline constexpr const char* powerSupplyInterface =
    "xyz.openbmc_project.Inventory.Item.PowerSupply";
inline constexpr const char* gpuInterface = "xyz.openbmc_project.Inventory.Item.Gpu";
// Marks the BMC's own item below the motherboard; the first such path supplies the BMC
// manufacturer, model, serial and part numbers.
inline constexpr const char* bmcItemInterface = "xyz.openbmc_project.Inventory.Item.Bmc";
// Adapters are found below the motherboard, and their ports are the objects with the NetworkPort
// interface below each adapter's path.
inline constexpr const char* netAdapterInterface = "xyz.openbmc_project.Inventory.Item.NetAdapter";
inline constexpr const char* networkPortInterface =
    "xyz.openbmc_project.Inventory.Item.NetworkPort";

// Firmware versions are chosen among all Software.Version objects below this root by their
// Purpose.
inline constexpr const char* softwareRoot = "/xyz/openbmc_project/software";
inline constexpr const char* softwareVersionInterface = "xyz.openbmc_project.Software.Version";

inline constexpr const char* temperatureSensors = "/xyz/openbmc_project/sensors/temperature";
inline constexpr const char* fanTachSensors = "/xyz/openbmc_project/sensors/fan_tach";
inline constexpr const char* voltageSensors = "/xyz/openbmc_project/sensors/voltage";
inline constexpr const char* currentSensors = "/xyz/openbmc_project/sensors/current";
inline constexpr const char* powerSensors = "/xyz/openbmc_project/sensors/power";
inline constexpr const char* fanPwmSensors = "/xyz/openbmc_project/sensors/fan_pwm";

// The restore policy is read and written on the Settings service, while host state and host
// transition go to the State.Host service.
inline constexpr const char* settingsService = "xyz.openbmc_project.Settings";
inline constexpr const char* restorePolicyObject =
    "/xyz/openbmc_project/control/host0/power_restore_policy";
inline constexpr const char* restorePolicyInterface =
    "xyz.openbmc_project.Control.Power.RestorePolicy";
inline constexpr const char* timeSyncObject = "/xyz/openbmc_project/time/sync_method";
inline constexpr const char* timeSyncInterface = "xyz.openbmc_project.Time.Synchronization";

inline constexpr const char* hostStateService = "xyz.openbmc_project.State.Host";
inline constexpr const char* hostStateObject = "/xyz/openbmc_project/state/host0";
inline constexpr const char* hostStateInterface = "xyz.openbmc_project.State.Host";

inline constexpr const char* timeManagerService = "xyz.openbmc_project.Time.Manager";
inline constexpr const char* bmcTimeObject = "/xyz/openbmc_project/time/bmc";
inline constexpr const char* epochTimeInterface = "xyz.openbmc_project.Time.EpochTime";

inline constexpr const char* networkService = "xyz.openbmc_project.Network";
// Ethernet interfaces are found below networkRoot, and each one's IP addresses below
// networkRoot/<InterfaceName>.
inline constexpr const char* networkRoot = "/xyz/openbmc_project/network";
inline constexpr const char* ipInterface = "xyz.openbmc_project.Network.IP";
inline constexpr const char* ethernetInterface = "xyz.openbmc_project.Network.EthernetInterface";

} // namespace vantic::names
