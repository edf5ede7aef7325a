/*
 * Drives a slot's fault LED group and its locate LED from the poll's results. Each write is
 * skipped while the slot's locate group is asserted, so the locate indication takes precedence. A
 * configuration with an empty group, service or LED path makes the call do nothing.
 */
#include <dravik/drive_leds.hpp>

#include <bmc/names.hpp>

#include <bmc/journal.hpp>

#include <exception>

namespace dravik::nvme
{

bool DriveLeds::getLedGroupAsserted(const std::string& groupPath)
{
    try
    {
        return bus_
            .getBool(bmc::names::ledGroupService, groupPath, bmc::names::ledGroupInterface,
                     "Asserted")
            .value_or(false);
    }
    catch (const std::exception& e)
    {
        journal::error("Get properties fail.",
                       {std::string("ERROR=") + e.what(), "OBJ_PATH=" + groupPath});
        // A failed read counts as not asserted, so the writes go ahead.
        return false;
    }
}

void DriveLeds::setFaultLedGroup(const std::string& locateGroupPath,
                                 const std::string& faultGroupPath, bool assert)
{
    if (locateGroupPath.empty() || faultGroupPath.empty())
        return;
    if (getLedGroupAsserted(locateGroupPath))
        return;
    // Writes only when the group differs from the wanted state, which avoids a set on every poll.
    if (getLedGroupAsserted(faultGroupPath) == assert)
        return;
    setBoolProperty(bus_, bmc::names::ledGroupService, faultGroupPath,
                    bmc::names::ledGroupInterface, "Asserted", assert);
}

void DriveLeds::setDriveLed(const std::string& locateGroupPath, const std::string& service,
                            const std::string& ledPath, bool on)
{
    if (locateGroupPath.empty() || service.empty() || ledPath.empty())
        return;
    if (getLedGroupAsserted(locateGroupPath))
        return;
    setStringProperty(bus_, service, ledPath, ledPhysicalInterface, "State",
                      on ? ledActionOn : ledActionOff);
}

void DriveLeds::applyDriveLeds(const NvmeDriveConfig& config, bool ok, const NvmeDriveData& data,
                               std::unordered_map<std::string, bool>& readErrorLogged)
{
    // For a good read, SMART text "ff" deasserts the fault group and lights the drive LED. Any
    // other non-empty text asserts the fault and turns the LED off. Empty text leaves both as they
    // are.
    if (ok)
    {
        if (!data.smartWarnings.empty())
        {
            const bool warning = data.smartWarnings != "ff";
            setFaultLedGroup(config.locateLedGroupPath, config.faultLedGroupPath, warning);
            setDriveLed(config.locateLedGroupPath, config.locateLedControllerBusName,
                        config.locateLedControllerPath, !warning);
        }
        // Clearing the flag lets the next failed read of this index be logged again.
        readErrorLogged[config.index] = false;
        return;
    }
    bool& logged = readErrorLogged[config.index];
    if (!logged)
    {
        journal::error("Drive status is good but can not get data.", {"OBJ_PATH=" + config.index});
        logged = true;
    }
    setFaultLedGroup(config.locateLedGroupPath, config.faultLedGroupPath, true);
    setDriveLed(config.locateLedGroupPath, config.locateLedControllerBusName,
                config.locateLedControllerPath, false);
}

} // namespace dravik::nvme
