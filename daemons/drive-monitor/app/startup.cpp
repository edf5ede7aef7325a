/*
 * Brings dravikd up on the default system bus and event loop, then runs the loop. run goes in
 * order: bus, event loop, attach, object managers and monitor, bus name, disk items, summary
 * reset, timer. Each failure it detects is logged with its errno text and ends with 1. runDaemon
 * turns any exception out of run into a logged start-up failure, which also returns 1.
 */
#include <dravik/startup.hpp>

#include <dravik/nvme_monitor.hpp>

#include <dbus/error.hpp>
#include <dravik/object_managers.hpp>

#include <bmc/warning_numbers.hpp>

#include <bmc/journal.hpp>
#include <sorrel/warning_summary.hpp>

#include <cstring>
#include <exception>
#include <source_location>
#include <string>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace dravik::nvme
{

namespace
{

int fail(const char* message, int r, std::source_location where = std::source_location::current())
{
    // r is a negative errno in sd-bus style, so -r gives strerror a positive code; `where` is
    // passed on so the entry names the caller rather than this helper.
    journal::error(message, {std::string("ERROR=") + std::strerror(-r)}, where);
    return 1;
}

int fail(const char* message, const dbus::Error& e,
         std::source_location where = std::source_location::current())
{
    // errnoValue is negated to the sd-bus sign, which the other overload then undoes.
    return fail(message, -e.errnoValue(), where);
}

// The bus without its event loop, whatever way start-up ends.
struct EventAttachment
{
    dbus::Bus& bus;
    ~EventAttachment()
    {
        try
        {
            bus.detachEvent();
        }
        catch (const dbus::Error&)
        {}
    }
};

int run(const PollFactory& makePoll)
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

    try
    {
        bus.attachEvent(event.get(), SD_EVENT_PRIORITY_NORMAL);
    }
    catch (const dbus::Error& e)
    {
        return fail("Failed to attach the event loop to the bus.", e);
    }
    // It is declared only after a successful attach, so detaching happens only then. As a later
    // local it is destroyed before event and bus, on every return or exception.
    EventAttachment attachment{bus};

    ObjectManagers managers(bus);
    // The poll factory receives the bus that the monitor uses.
    Nvme monitor(bus, event.get(), makePoll(bus));
    monitor.configs = loadDriveConfig();

    try
    {
        // A second instance fails here and exits with 1, after its managers and monitor already
        // exist.
        bus.requestName(busName);
    }
    catch (const dbus::Error& e)
    {
        return fail("Failed to request the bus name.", e);
    }

    monitor.createDiskItems();
    // The summary is reset only after the items exist.
    Add_Summary(bmc::warning::component, bmc::warning::backplaneSlotsEntry,
                bmc::warning::firstCounter, bmc::warning::setZero);
    // The timer is armed last, so the first poll can come only once sd_event_loop runs.
    monitor.startTimer();

    r = sd_event_loop(event.get());
    if (r < 0)
        return fail("Event loop failed.", r);
    return 0;
}

} // namespace

int runDaemon(const PollFactory& makePoll)
{
    try
    {
        return run(makePoll);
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
