// The poll timer and the monitor's start-up steps, on a private bus.

#include <dravik/event_loop.hpp>
#include <dravik/nvme_monitor.hpp>
#include <dravik/object_managers.hpp>

#include <sim/testlib.hpp>

#include <chrono>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the loop for `duration`.
void runFor(sd_event* e, std::chrono::milliseconds duration)
{
    // Runs single iterations until the deadline, each one waiting at most the time that is left.
    auto end = Clock::now() + duration;
    while (Clock::now() < end)
    {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
        // The timeout is in microseconds; 0 makes a late call return without waiting.
        sd_event_run(e, left.count() > 0 ? left.count() : 0);
    }
}

struct Loop
{
    // A private loop, so the tests never touch the default one.
    Loop() { sd_event_new(&event); }
    ~Loop() { sd_event_unref(event); }
    sd_event* event = nullptr;
};

TEST(PeriodicTimer, StartsDisarmedFiresEveryIntervalAndSurvivesErrors)
{
    Loop loop;
    std::vector<Clock::time_point> fired;
    // Throwing on every expiry checks that errors are logged and do not stop the timer.
    dravik::PeriodicTimer timer(loop.event, [&] {
        fired.push_back(Clock::now());
        throw std::runtime_error("poll broke");
    });
    EXPECT_FALSE(timer.running());
    runFor(loop.event, 100ms);
    EXPECT_TRUE(fired.empty());

    auto armed = Clock::now();
    // 50,000 us is 50 ms; in 290 ms that is up to five expiries, so 3 to 6 leaves some slack.
    timer.restart(50'000);
    EXPECT_TRUE(timer.running());
    runFor(loop.event, 290ms);
    // Every expiry threw, and the timer kept going.
    ASSERT_GE(fired.size(), 3u);
    EXPECT_LE(fired.size(), 6u);
    EXPECT_GE(fired[0] - armed, 50ms);
    for (std::size_t i = 1; i < fired.size(); ++i)
        EXPECT_GE(fired[i] - fired[i - 1], 45ms);

    auto entry = sim::waitForJournalMessage("Error in polling loop. ");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["PRIORITY"], "3");
    EXPECT_EQ(entry["WHAT"], "poll broke");
}

TEST(PeriodicTimer, ReArmsBeforeTheCallbackRuns)
{
    // A callback that takes longer than the interval is called again at
    // once: the next expiry was set when the previous one began.
    Loop loop;
    std::vector<Clock::time_point> fired;
    dravik::PeriodicTimer timer(loop.event, [&] {
        fired.push_back(Clock::now());
        // Sleeps twice the interval, so the next expiry has already passed when the callback
        // returns.
        std::this_thread::sleep_for(100ms);
    });
    timer.restart(50'000);
    runFor(loop.event, 400ms);
    // Re-armed afterwards, the gap would be 150 ms.
    ASSERT_GE(fired.size(), 3u);
    // Re-armed before the call, the gap is about 100 ms; 135 ms tells that apart from 150.
    EXPECT_LT(fired[2] - fired[1], 135ms);
}

class CountingPoll : public dravik::nvme::PollCycle
{
  public:
    explicit CountingPoll(int& calls) : calls_(calls) {}
    // Records how many items the monitor held when the poll ran.
    void pollDrives(dravik::nvme::Nvme& monitor) override
    {
        ++calls_;
        seenItems = monitor.diskItems.size();
    }
    std::size_t seenItems = 0;

  private:
    int& calls_;
};

// The other fields keep their defaults.
dravik::nvme::NvmeDriveConfig slot(const std::string& index, uint8_t bus)
{
    dravik::nvme::NvmeDriveConfig c;
    c.index = index;
    c.busID = bus;
    return c;
}

TEST(Nvme, ItemsPerSlotFirstOfARepeatedIndexWinsAndTheTimerPolls)
{
    Loop loop;
    auto bus = dbus::Bus::openSystem();
    bus.attachEvent(loop.event);
    dravik::nvme::ObjectManagers managers(bus);
    int calls = 0;
    auto poll = std::make_unique<CountingPoll>(calls);
    auto* pollSeen = poll.get();
    {
        dravik::nvme::Nvme monitor(bus, loop.event, std::move(poll));
        // Index "0" appears twice; only the first gets an item, so two items exist.
        monitor.configs = {slot("0", 1), slot("12", 2), slot("0", 3)};
        monitor.createDiskItems();
        ASSERT_EQ(monitor.diskItems.size(), 2u);
        EXPECT_EQ(monitor.diskItems.at("12")->path(),
                  "/xyz/openbmc_project/inventory/system/chassis/motherboard/"
                  "dravik12");
        EXPECT_FALSE(monitor.diskItems.at("0")->present());
        // Keyed by each index's integer value, both starting at 3.
        EXPECT_EQ(monitor.slotStates, (std::unordered_map<int, uint8_t>{{0, 3}, {12, 3}}));
        EXPECT_FALSE(monitor.timer.running());

        // 40 ms over a run of 150 ms allows up to three polls; at least two are required.
        monitor.startTimer(40'000);
        runFor(loop.event, 150ms);
        EXPECT_GE(calls, 2);
        EXPECT_EQ(pollSeen->seenItems, 2u);
    }
    // The inner scope has already destroyed the monitor, so detaching comes after its teardown.
    bus.detachEvent();
}

} // namespace
