#pragma once

#include "poll_cycle.hpp"

#include <memory>

namespace dravik::nvme
{

inline constexpr const char* busName = "xyz.openbmc_project.DRAVIK";

// dravikd's process: start-up on the default system bus and event loop,
// then the loop. Returns the process's exit status; every start-up failure
// is logged and ends it with 1.
int runDaemon(std::unique_ptr<PollCycle> poll);

} // namespace dravik::nvme
