#pragma once

#include "poll_cycle.hpp"

#include <dbus/bus.hpp>

#include <functional>
#include <memory>

namespace dravik::nvme
{

inline constexpr const char* busName = "xyz.openbmc_project.DRAVIK";

// Builds the poll cycle on the daemon's bus connection.
using PollFactory = std::function<std::unique_ptr<PollCycle>(dbus::Bus&)>;

// dravikd's process: start-up on the default system bus and event loop,
// with the poll cycle that `makePoll` builds, then the loop. Returns the
// process's exit status; every start-up failure is logged and ends it
// with 1.
int runDaemon(const PollFactory& makePoll);

} // namespace dravik::nvme
