/*
 * Runs one poll of every configured drive: GPIO presence and power-good checks, the CPLD slot
 * state and, on a power fault, a direct drive read published to a temperature sensor, the
 * inventory and the LEDs. pollDrives passes a copy of each configuration to pollDrive, which picks
 * absentDrive, powerFaultDrive or cpldSlot. Per-index and per-bus flags on the monitor keep each
 * kind of error logged once until its condition clears.
 */
#include <dravik/drive_poll.hpp>

#include <dravik/drive_read.hpp>

#include <dravik/inventory_paths.hpp>

#include <bmc/journal.hpp>

#include <cstdio>
#include <exception>

namespace dravik::nvme
{

// leds_ and inventory_ bind to *properties_, so properties_ must be declared before them for this
// initialisation order to hold.
DrivePoll::DrivePoll(DeviceAccess& devices, std::unique_ptr<PropertyBus> properties,
                     BackplaneSlotFlags& slotFlags) :
    devices_(devices),
    properties_(std::move(properties)), slotFlags_(slotFlags), leds_(*properties_),
    inventory_(*properties_)
{}

void DrivePoll::pollDrives(Nvme& monitor)
{
    // Reset each cycle, then updated by each successful CPLD read, so later drives use the count
    // that the previous slot's CPLD reported.
    int slotsPerCpld = initialSlotsPerCpld;
    for (const auto& configured : monitor.configs)
    {
        NvmeDriveConfig config = configured; // the cycle's changes stay here
        // Catching per drive lets one failing drive be logged without skipping the rest of the
        // cycle.
        try
        {
            pollDrive(monitor, config, slotsPerCpld);
        }
        catch (const std::exception& e)
        {
            journal::error("Drive poll failed.",
                           {"INDEX=" + config.index, std::string("WHAT=") + e.what()});
        }
        catch (...)
        {
            journal::error("Drive poll failed.",
                           {"INDEX=" + config.index, "WHAT=unknown exception"});
        }
    }
}

void DrivePoll::pollDrive(Nvme& monitor, NvmeDriveConfig& config, int& slotsPerCpld)
{
    // A presentPin of 0 skips both GPIO checks. Otherwise any present-pin value other than "0"
    // means absent, and with a power-good pin, any value other than "1" is a power fault.
    if (config.presentPin != 0)
    {
        if (devices_.readGpioValue(gpioValuePath(config.presentPin)) != "0")
        {
            absentDrive(monitor, config);
            return;
        }
        if (config.pwrGoodPin != 0 &&
            devices_.readGpioValue(gpioValuePath(config.pwrGoodPin)) != "1")
        {
            powerFaultDrive(monitor, config);
            return;
        }
    }
    cpldSlot(monitor, config, slotsPerCpld);
}

void DrivePoll::absentDrive(Nvme& monitor, const NvmeDriveConfig& config)
{
    leds_.setFaultLedGroup(config.locateLedGroupPath, config.faultLedGroupPath, false);
    leds_.setDriveLed(config.locateLedGroupPath, config.locateLedControllerBusName,
                      config.locateLedControllerPath, false);
    inventory_.updateDriveInventory(config, false, NvmeDriveData::cleared(),
                                    diskItemPathPrefix + config.index);
    // Erasing drops the monitor's hold on the sensor, and a drive that returns gets a new sensor
    // from publishRead.
    monitor.nvmes.erase(config.index);
}

void DrivePoll::powerFaultDrive(Nvme& monitor, NvmeDriveConfig& config)
{
    leds_.setFaultLedGroup(config.locateLedGroupPath, config.faultLedGroupPath, true);
    leds_.setDriveLed(config.locateLedGroupPath, config.locateLedControllerBusName,
                      config.locateLedControllerPath, false);
    inventory_.updateDriveInventory(config, true, NvmeDriveData::cleared(),
                                    diskItemPathPrefix + config.index);

    bool& logged = monitor.powerErrorLogged[config.index];
    if (!logged)
    {
        journal::error("Present pin is true but power good pin is false.",
                       {"INDEX=" + config.index});
        journal::error("Erase SSD from map and d-bus.", {"INDEX=" + config.index});
        logged = true;
    }

    NvmeDriveData data = NvmeDriveData::readStart();
    const bool ok = readNvmeDrive(devices_, config.busID, data, monitor.busErrorLogged);
    // A failed read is still published, with present cleared, so the sensor and LEDs show the
    // fault.
    if (!ok)
        data.present = false;
    publishRead(monitor, config, ok, data);
}

void DrivePoll::cpldSlot(Nvme& monitor, const NvmeDriveConfig& config, int& slotsPerCpld)
{
    if (config.cpldBusID == 0)
    {
        // Without a CPLD the slot counts as powered, so a later power fault is logged again.
        monitor.powerErrorLogged[config.index] = false;
        return;
    }
    const int slot = slotIndex(config);
    auto state =
        readCpldSlotState(devices_, config.cpldBusID, slot, slotsPerCpld, monitor.busErrorLogged);
    if (!state)
        return;

    auto known = monitor.slotStates.find(slot);
    if (known == monitor.slotStates.end() || known->second != *state)
    {
        std::fprintf(stderr, "hdd index %d, state %x\n", slot, static_cast<unsigned>(*state));
        monitor.slotStates[slot] = *state;
        if (auto item = monitor.diskItems.find(config.index); item != monitor.diskItems.end())
        {
            // States 1 and 2 hold a drive and are shown as SAS/SATA and NVME. States 0 and 3 mark
            // the slot offline, with an empty name and health false.
            const bool holdsDrive = *state == 1 || *state == 2;
            item->second->present(holdsDrive);
            item->second->prettyName(*state == 2 ? "NVME" : *state == 1 ? "SAS/SATA" : "");
            inventory_.setDiskSlotHealth(static_cast<uint8_t>(slot), holdsDrive);
            slotFlags_.update(static_cast<uint8_t>(slot), !holdsDrive);
        }
    }
    // States 0 and 2 let a later power fault be logged again, while 1 and 3 keep it silent.
    if (*state == 0 || *state == 2)
        monitor.powerErrorLogged[config.index] = false;
}

void DrivePoll::publishRead(Nvme& monitor, NvmeDriveConfig& config, bool ok,
                            const NvmeDriveData& data)
{
    const std::string nvmePath = nvmeInventoryPathPrefix + config.index;
    auto found = monitor.nvmes.find(config.index);
    const bool created = found == monitor.nvmes.end();
    if (created)
    {
        journal::info("SSD plug.", {"INDEX=" + config.index});
        auto sensor = std::make_shared<NvmeSSD>(monitor.bus, sensorPathPrefix + config.index);
        sensor->unit(Unit::DegreesC);
        found = monitor.nvmes.emplace(config.index, std::move(sensor)).first;
    }
    NvmeSSD& sensor = *found->second;

    inventory_.updateDriveInventory(config, true, data, nvmePath);
    sensor.value(data.temperature);
    if (data.wcTemp != 0)
    {
        // A non-zero wcTemp replaces both high thresholds in this cycle's copy only. For example,
        // 70 sets criticalHigh and warningHigh to 70, while monitor.configs keeps its own values.
        config.criticalHigh = data.wcTemp;
        config.warningHigh = data.wcTemp;
    }
    if (created)
    {
        sensor.maxValue(config.maxValue);
        sensor.minValue(config.minValue);
    }
    // Thresholds are written when the sensor is created and whenever the drive reports a wcTemp.
    // The setters send PropertiesChanged only if the values moved.
    if (created || data.wcTemp != 0)
    {
        sensor.criticalHigh(config.criticalHigh);
        sensor.criticalLow(config.criticalLow);
        sensor.warningHigh(config.warningHigh);
        sensor.warningLow(config.warningLow);
    }
    sensor.evaluateThresholds();
    leds_.applyDriveLeds(config, ok, data, monitor.readErrorLogged);
}

} // namespace dravik::nvme
