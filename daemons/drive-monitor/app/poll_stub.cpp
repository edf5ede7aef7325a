#include "poll_cycle.hpp"

namespace dravik::nvme
{

namespace
{

// Polls nothing yet.
class IdlePollCycle final : public PollCycle
{
  public:
    void pollDrives(Nvme&) override {}
};

} // namespace

std::unique_ptr<PollCycle> makePollCycle()
{
    return std::make_unique<IdlePollCycle>();
}

} // namespace dravik::nvme
