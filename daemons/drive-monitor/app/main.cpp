/*
 * Starts dravikd. runDaemon gets a factory that takes the bus and builds a DrivePoll from system
 * device access, a bus-backed property bus and this process's backplane slot flags.
 */
#include "startup.hpp"

#include <device_access.hpp>
#include <drive_poll.hpp>
#include <property_bus.hpp>
#include <slot_warnings.hpp>

#include <memory>

int main()
{
    using namespace dravik::nvme;
    return runDaemon([](dbus::Bus& bus) {
        return std::make_unique<DrivePoll>(systemDeviceAccess(),
                                           std::make_unique<BusPropertyBus>(bus),
                                           processBackplaneSlotFlags());
    });
}
