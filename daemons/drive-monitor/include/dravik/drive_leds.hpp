#pragma once

// A drive's fault LED group and physical LED, left alone while its locate
// group is asserted.

#include "property_bus.hpp"

#include "drive_config.hpp"

#include <string>
#include <unordered_map>

namespace dravik::nvme
{

inline constexpr const char* ledPhysicalInterface = "xyz.openbmc_project.Led.Physical";
inline constexpr const char* ledActionOn = "xyz.openbmc_project.Led.Physical.Action.On";
inline constexpr const char* ledActionOff = "xyz.openbmc_project.Led.Physical.Action.Off";

class DriveLeds
{
  public:
    explicit DriveLeds(PropertyBus& bus) : bus_(bus) {}

    // The group's Asserted; false when it cannot be read ("Get properties
    // fail." logged) or is not a bool (not logged).
    bool getLedGroupAsserted(const std::string& groupPath);

    // Writes the fault group's Asserted when it differs.
    void setFaultLedGroup(const std::string& locateGroupPath, const std::string& faultGroupPath,
                          bool assert);
    // Writes the LED's State on every call.
    void setDriveLed(const std::string& locateGroupPath, const std::string& service,
                     const std::string& ledPath, bool on);

    // The policy after a drive read: `ok` false for a failed read.
    // `readErrorLogged` holds the once-per-drive flag of the failure
    // message, by index text.
    void applyDriveLeds(const NvmeDriveConfig& config, bool ok, const NvmeDriveData& data,
                        std::unordered_map<std::string, bool>& readErrorLogged);

  private:
    PropertyBus& bus_;
};

} // namespace dravik::nvme
