/*
 * Starts dravikd. The standard descriptors are opened first, then runDaemon builds a DrivePoll on
 * the daemon's own bus, with system device access, a bus-backed PropertyBus and the process-wide
 * slot flags.
 */
#include <dravik/startup.hpp>

#include <dravik/device_access.hpp>
#include <dravik/drive_poll.hpp>
#include <dravik/property_bus.hpp>
#include <dravik/slot_warnings.hpp>

#include <bmc/standard_fds.hpp>

#include <memory>

int main()
{
    bmc::openStandardFds();
    using namespace dravik::nvme;
    return runDaemon([](dbus::Bus& bus) {
        return std::make_unique<DrivePoll>(systemDeviceAccess(),
                                           std::make_unique<BusPropertyBus>(bus),
                                           processBackplaneSlotFlags());
    });
}
