#pragma once

// dravikd's poll cycle: every configured slot in file order, judged from
// its GPIO pins and backplane CPLD; drives present without power-good are
// read over NVMe-MI and get a temperature sensor.

#include "drive_inventory.hpp"
#include "drive_leds.hpp"
#include "property_bus.hpp"
#include "slot_warnings.hpp"

#include "device_access.hpp"
#include "nvme_monitor.hpp"
#include "poll_cycle.hpp"

#include <memory>

namespace dravik::nvme
{

inline constexpr const char* nvmeInventoryPathPrefix =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/nvme";

class DrivePoll final : public PollCycle
{
  public:
    // What the cycle works on; dravikd passes the system's devices, other
    // services' properties on its bus connection and the process-wide slot
    // word on libsorrel.
    DrivePoll(DeviceAccess& devices, std::unique_ptr<PropertyBus> properties,
              BackplaneSlotFlags& slotFlags);

    // A drive whose handling throws is logged and the next one follows.
    void pollDrives(Nvme& monitor) override;

  private:
    void pollDrive(Nvme& monitor, NvmeDriveConfig& config, int& slotsPerCpld);
    void absentDrive(Nvme& monitor, const NvmeDriveConfig& config);
    void powerFaultDrive(Nvme& monitor, NvmeDriveConfig& config);
    void cpldSlot(Nvme& monitor, const NvmeDriveConfig& config, int& slotsPerCpld);
    void publishRead(Nvme& monitor, NvmeDriveConfig& config, bool ok, const NvmeDriveData& data);

    DeviceAccess& devices_;
    std::unique_ptr<PropertyBus> properties_;
    BackplaneSlotFlags& slotFlags_;
    DriveLeds leds_;
    DriveInventory inventory_;
};

} // namespace dravik::nvme
