#include "startup.hpp"

#include "nvme.hpp"

#include <object_managers.hpp>

#include "common/warning_numbers.hpp"

#include <journal.hpp>
#include <warning_summary.hpp>

#include <cstring>
#include <exception>
#include <string>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace dravik::nvme
{

namespace
{

int fail(const char* message, int r)
{
    journal::error(message, {std::string("ERROR=") + std::strerror(-r)});
    return 1;
}

// The bus without its event loop, whatever way start-up ends.
struct EventAttachment
{
    sd_bus* bus;
    ~EventAttachment() { sd_bus_detach_event(bus); }
};

int run(std::unique_ptr<PollCycle> poll)
{
    sd_bus* rawBus = nullptr;
    int r = sd_bus_default_system(&rawBus);
    if (r < 0)
        return fail("Failed to get the default system bus.", r);
    dbus::Bus bus(rawBus, false);

    sd_event* rawEvent = nullptr;
    r = sd_event_default(&rawEvent);
    if (r < 0)
        return fail("Failed to get the default event loop.", r);
    Event event(rawEvent);

    r = sd_bus_attach_event(bus.get(), event.get(), SD_EVENT_PRIORITY_NORMAL);
    if (r < 0)
        return fail("Failed to attach the event loop to the bus.", r);
    EventAttachment attachment{bus.get()};

    ObjectManagers managers(bus);
    Nvme monitor(bus, event.get(), std::move(poll));
    monitor.configs = loadDriveConfig();

    r = sd_bus_request_name(bus.get(), busName, 0);
    if (r < 0)
        return fail("Failed to request the bus name.", r);

    monitor.createDiskItems();
    Add_Summary(bmc::warning::component, bmc::warning::backplaneSlotsEntry,
                bmc::warning::firstCounter, bmc::warning::setZero);
    monitor.startTimer();

    r = sd_event_loop(event.get());
    if (r < 0)
        return fail("Event loop failed.", r);
    return 0;
}

} // namespace

int runDaemon(std::unique_ptr<PollCycle> poll)
{
    try
    {
        return run(std::move(poll));
    }
    catch (const std::exception& e)
    {
        journal::error("Start-up failed.", {std::string("WHAT=") + e.what()});
    }
    catch (...)
    {
        journal::error("Start-up failed.", {"WHAT=unknown exception"});
    }
    return 1;
}

} // namespace dravik::nvme
