#pragma once

namespace dravik::nvme
{

class Nvme;

// One poll of every configured drive slot, run by the monitor's timer on
// the event loop's thread. It works on the monitor's state (configuration,
// hosted objects, per-slot flags) and may throw: the monitor logs what
// escapes and the timer keeps running.
class PollCycle
{
  public:
    virtual ~PollCycle() = default;
    virtual void pollDrives(Nvme& monitor) = 0;
};

} // namespace dravik::nvme
