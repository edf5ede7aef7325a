#pragma once

#include "event_loop.hpp"
#include "poll_cycle.hpp"

#include "disk_item.hpp"
#include "drive_config.hpp"
#include "nvme_ssd.hpp"

#include <dbus/bus.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace dravik::nvme
{

// The drive monitor: one per process, owned by the entry function. The
// poll cycle reads and updates its members.
class Nvme
{
  public:
    // Interval of the poll timer.
    static constexpr uint64_t pollIntervalUsec = 6'000'000;

    // `event` gets a reference of its own; the timer starts disarmed.
    Nvme(dbus::Bus& bus, sd_event* event, std::unique_ptr<PollCycle> poll);
    Nvme(const Nvme&) = delete;
    Nvme& operator=(const Nvme&) = delete;

    // One inventory item per configured slot (the first of a repeated
    // index keeps its object) and the slot states seeded with 3.
    void createDiskItems();
    // Arms the poll timer; a failure is logged and leaves it stopped.
    void startTimer(uint64_t intervalUsec = pollIntervalUsec);
    // The timer's callback: one poll cycle.
    void pollDrives();

    // Sensor objects of drives that have been read, by index text.
    std::unordered_map<std::string, std::shared_ptr<NvmeSSD>> nvmes;
    dbus::Bus& bus;
    Event event;
    PeriodicTimer timer;
    std::vector<NvmeDriveConfig> configs;
    std::unordered_map<std::string, std::shared_ptr<DiskItem>> diskItems;
    // Once-per-bus log flags of the I2C reads, NVMe and CPLD buses alike.
    std::unordered_map<int, bool> busErrorLogged;
    // Last CPLD slot state per slot index.
    std::unordered_map<int, uint8_t> slotStates;
    std::unordered_map<std::string, bool> readErrorLogged;
    std::unordered_map<std::string, bool> powerErrorLogged;

  private:
    std::unique_ptr<PollCycle> poll_;
};

} // namespace dravik::nvme
