/*
 * Holds the monitor's bus, event loop and a timer with 1 ms accuracy whose ticks run the poll
 * cycle. When no poll cycle was given, a tick does nothing.
 */
#include <dravik/nvme_monitor.hpp>

#include <dravik/inventory_paths.hpp>

#include <bmc/journal.hpp>

#include <exception>

namespace dravik::nvme
{

Nvme::Nvme(dbus::Bus& bus, sd_event* event, std::unique_ptr<PollCycle> poll) :
    bus(bus), event(sd_event_ref(event)), timer(
                                              event, [this] { pollDrives(); }, 1000),
    poll_(std::move(poll))
{}

void Nvme::createDiskItems()
{
    for (const auto& config : configs)
    {
        if (!diskItems.contains(config.index))
            diskItems.emplace(config.index,
                              std::make_shared<DiskItem>(bus, diskItemPathPrefix + config.index));
        // Every configured slot starts in state 3, so the first CPLD read of any other state
        // counts as a change. A DiskItem already made for an index is kept.
        slotStates[slotIndex(config)] = 3;
    }
}

void Nvme::startTimer(uint64_t intervalUsec)
{
    try
    {
        timer.restart(intervalUsec);
    }
    catch (const std::exception&)
    {
        journal::error("Error in polling loop. ");
    }
}

void Nvme::pollDrives()
{
    if (poll_)
        poll_->pollDrives(*this);
}

} // namespace dravik::nvme
