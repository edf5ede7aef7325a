/*
 * Builds the JSON for the simulated platform from one list of Slot values. driveConfig turns the
 * list into the configuration file, and platformFixture turns the same list into the fake
 * services' objects, so the paths in the config match the objects that exist. property, object and
 * iface nest into the shape each fake object takes. The path helpers give the exact names that the
 * tests later look for in the call log.
 */
#pragma once

// The simulated platform around dravikd for end-to-end tests and the
// benchmark: the drive configuration, the fake services' fixture and the
// names the poll writes to.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace dravik::test
{

using nlohmann::json;

// faultGroup(4) gives this prefix followed by "drive4_fault"; locateGroup uses "_locate".
inline const std::string groupPrefix = "/xyz/openbmc_project/led/groups/";
// physicalLed appends the bare index, giving a path ending in "drive4" for slot 4.
inline const std::string physicalPrefix = "/xyz/openbmc_project/led/physical/drive";
inline const std::string ledController = "xyz.openbmc_project.LED.Controller.drives";
// Ends in a slash so the fixture can append "nvme" or "dravik" and the index.
inline const std::string motherboard = "/xyz/openbmc_project/inventory/system/chassis/motherboard/";
// diskPrefix plus the index names the disk item of a slot.
inline const std::string diskPrefix =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/disk";

inline std::string faultGroup(int i)
{
    return groupPrefix + "drive" + std::to_string(i) + "_fault";
}
inline std::string locateGroup(int i)
{
    return groupPrefix + "drive" + std::to_string(i) + "_locate";
}
inline std::string physicalLed(int i)
{
    return physicalPrefix + std::to_string(i);
}

// Buses and pins default to 0; leds false leaves the four LED keys out of that drive's config
// entry.
struct Slot
{
    int index;
    int bus = 0; // NVMe-MI bus
    int cpldBus = 0;
    int presentPin = 0;
    int pwrGoodPin = 0;
    bool leds = true;
};

// Each slot becomes one entry of "config"; the thresholds object is wrapped in a one-element array
// under "threshold".
inline json driveConfig(const std::vector<Slot>& slots, json thresholds)
{
    json config = json::array();
    for (const auto& s : slots)
    {
        json c = {{"NVMeDriveIndex", s.index},
                  {"NVMeDriveBusID", s.bus},
                  {"NVMeDriveCpldBusID", s.cpldBus},
                  {"NVMeDrivePresentPin", s.presentPin},
                  {"NVMeDrivePwrGoodPin", s.pwrGoodPin}};
        if (s.leds)
        {
            c["NVMeDriveFaultLEDGroupPath"] = faultGroup(s.index);
            c["NVMeDriveLocateLEDGroupPath"] = locateGroup(s.index);
            c["NVMeDriveLocateLEDControllerBusName"] = ledController;
            c["NVMeDriveLocateLEDControllerPath"] = physicalLed(s.index);
        }
        config.push_back(c);
    }
    return {{"config", config}, {"threshold", json::array({thresholds})}};
}

inline json property(const std::string& name, const std::string& type, json value)
{
    // Every property is created writable, so the daemon's Set calls are accepted.
    return {{"name", name}, {"type", type}, {"value", value}, {"writable", true}};
}

inline json object(const std::string& path, json interfaces)
{
    return {{"path", path}, {"interfaces", interfaces}};
}

inline json iface(const std::string& name, json properties)
{
    return {{"name", name}, {"properties", properties}};
}

// What the inventory manager holds for one drive path.
inline json driveObject(const std::string& path)
{
    // All status strings start empty and all five faults false, so any value the daemon writes
    // shows up as a change in the log.
    json status = json::array({property("DriveLifeUsed", "s", ""), property("StatusFlags", "s", ""),
                               property("SmartWarnings", "s", "")});
    for (const char* f :
         {"CapacityFault", "TemperatureFault", "DegradesFault", "MediaFault", "BackupDeviceFault"})
        status.push_back(property(f, "b", false));
    return object(path,
                  {iface("xyz.openbmc_project.Inventory.Item", {property("Present", "b", false)}),
                   iface("xyz.openbmc_project.Inventory.Decorator.Asset",
                         {property("Manufacturer", "s", ""), property("SerialNumber", "s", ""),
                          property("Model", "s", "")}),
                   iface("xyz.openbmc_project.Nvme.Status", status)});
}

// Mapper, inventory manager, LED group manager and controller, SEL logger
// and SMBIOS disk items named "DiskBP<i>" for every slot.
inline json platformFixture(const std::vector<Slot>& slots)
{
    json inventory = json::array(), groups = json::array(), leds = json::array(),
         disks = json::array();
    // One LED group object whose Asserted starts false.
    auto group = [](const std::string& path) {
        return object(path,
                      {iface("xyz.openbmc_project.Led.Group", {property("Asserted", "b", false)})});
    };
    // A single status_critical group, shared by all slots, next to the per-slot groups.
    groups.push_back(group(groupPrefix + "status_critical"));
    for (const auto& s : slots)
    {
        const std::string i = std::to_string(s.index);
        inventory.push_back(driveObject(motherboard + "nvme" + i));
        inventory.push_back(driveObject(motherboard + "dravik" + i));
        groups.push_back(group(faultGroup(s.index)));
        groups.push_back(group(locateGroup(s.index)));
        leds.push_back(object(
            physicalLed(s.index),
            {iface("xyz.openbmc_project.Led.Physical",
                   {property("State", "s", "xyz.openbmc_project.Led.Physical.Action.Off")})}));
        // Names take the form "DiskBP<i>" that diskSlotOfName parses, and Health starts true.
        disks.push_back(object(diskPrefix + i, {iface("xyz.openbmc_project.Inventory.Item.Disk",
                                                      {property("Name", "s", "DiskBP" + i),
                                                       property("Health", "b", true)})}));
    }
    // The SEL logger has one interface and no properties; the tests look for its IpmiSelAddWarn
    // calls in the log.
    json sel = object("/xyz/openbmc_project/Logging/IPMI",
                      {{{"name", "xyz.openbmc_project.Logging.IPMI"}}});
    return {{"mapper", true},
            {"services",
             {{{"name", "xyz.openbmc_project.Inventory.Manager"}, {"objects", inventory}},
              {{"name", "xyz.openbmc_project.LED.GroupManager"}, {"objects", groups}},
              {{"name", ledController}, {"objects", leds}},
              {{"name", "xyz.openbmc_project.Logging.IPMI"}, {"objects", {sel}}},
              {{"name", "xyz.openbmc_project.Smbios.MDR_V2"}, {"objects", disks}}}}};
}

} // namespace dravik::test
