#pragma once

// What the poll publishes into other services' objects: the inventory
// manager's drive objects (with change caches per NVMe bus) and the health
// of the SMBIOS disk item of a backplane slot.

#include "property_bus.hpp"

#include "drive_config.hpp"

#include <bmc/names.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dravik::nvme
{

using bmc::names::diskInterface;

class DriveInventory
{
  public:
    explicit DriveInventory(PropertyBus& bus) : bus_(bus) {}

    // Writes the identity group when the serial number (or the presence)
    // differs from what was last published for the drive's bus, the
    // status flags and the SMART group when they differ.
    void updateDriveInventory(const NvmeDriveConfig& config, bool present,
                              const NvmeDriveData& data, const std::string& path);

    // Health of the first SMBIOS disk item whose name gives the slot.
    // Every failure is absorbed.
    void setDiskSlotHealth(uint8_t slot, bool health);

  private:
    PropertyBus& bus_;
    std::unordered_map<int, std::string> serials_;
    std::unordered_map<int, std::string> statusFlags_;
    std::unordered_map<int, std::string> smartWarnings_;
    std::unordered_map<int, bool> presence_;
};

// The slot number of an SMBIOS disk item name: the name holds "DiskBP" and
// is one or more non-digits followed by one or more decimal digits to its
// end, the digits fitting a 32-bit int. Nothing otherwise.
std::optional<int32_t> diskSlotOfName(std::string_view name);

} // namespace dravik::nvme
