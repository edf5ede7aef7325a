/*
 * Unit tests for DriveLeds on a FakePropertyBus, checking which writes applyDriveLeds makes to the
 * fault LED group and to the drive's physical LED. Each case sets the fault group's current state,
 * runs one application and compares the recorded Set calls together with the per-index flag in the
 * logged map. The tests cover the SMART warning text, a locate group that blocks writes, configs
 * with empty paths, failed reads and groups whose state cannot be read.
 */
#include <dravik/drive_leds.hpp>
#include "fake_property_bus.hpp"

#include <gtest/gtest.h>

namespace dravik::nvme
{
namespace
{

using test::FakePropertyBus;
using Calls = std::vector<std::string>;

// Paths of the fake locate group, fault group and physical LED used by every config.
constexpr const char* locate = "/led/locate0";
constexpr const char* fault = "/led/fault0";
constexpr const char* led = "/led/physical0";

NvmeDriveConfig drive()
{
    NvmeDriveConfig c;
    c.index = "4";
    c.locateLedGroupPath = locate;
    c.faultLedGroupPath = fault;
    c.locateLedControllerBusName = "xyz.openbmc_project.LED.Controller.drive0";
    c.locateLedControllerPath = led;
    return c;
}

// A read with only the SmartWarnings text set, counted as a read because it starts from readStart.
NvmeDriveData read(const std::string& smart)
{
    NvmeDriveData d = NvmeDriveData::readStart();
    d.smartWarnings = smart;
    return d;
}

struct Leds : testing::Test
{
    // Both groups start deasserted, so asserting either is a change that gets written.
    Leds()
    {
        bus.put(locate, "Asserted", false);
        bus.put(fault, "Asserted", false);
    }
    FakePropertyBus bus;
    DriveLeds leds{bus};
    // Per-index flag that applyDriveLeds sets after a failed read and clears after a good one.
    std::unordered_map<std::string, bool> logged;
};

TEST_F(Leds, SmartWarningsDecideFaultGroupAndDriveLed)
{
    // Only the exact text "ff" turns the LED on; any other value, uppercase "FF" included, asserts
    // the fault and turns the LED off. The fault group is written only when its state differs, so
    // "7f" with the group already asserted writes just the LED. Empty warnings for a present drive
    // write nothing.
    struct Case
    {
        std::string smart;
        bool faultBefore;
        Calls sets;
    } cases[] = {
        {"ff",
         true,
         {"/led/fault0 Asserted=false",
          "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.On"}},
        {"ff", false, {"/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.On"}},
        {"fe",
         false,
         {"/led/fault0 Asserted=true",
          "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}},
        {"7f", true, {"/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}},
        {"0",
         false,
         {"/led/fault0 Asserted=true",
          "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}},
        {"FF",
         false,
         {"/led/fault0 Asserted=true",
          "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}},
        {"", true, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.smart);
        bus.put(fault, "Asserted", c.faultBefore);
        bus.calls.clear();
        // Set before each run to show that a present drive clears it every time.
        logged["4"] = true;
        leds.applyDriveLeds(drive(), true, read(c.smart), logged);
        EXPECT_EQ(bus.sets(), c.sets);
        EXPECT_FALSE(logged["4"]);
    }
}

TEST_F(Leds, AssertedLocateGroupBlocksBothWrites)
{
    bus.put(locate, "Asserted", true);
    // Neither a warning nor an absent drive gets a write while locate is asserted; the only calls
    // are reads of the locate group.
    leds.applyDriveLeds(drive(), true, read("fe"), logged);
    leds.applyDriveLeds(drive(), false, read(""), logged);
    EXPECT_TRUE(bus.sets().empty());
    for (const auto& c : bus.calls)
        EXPECT_EQ(c, "get /led/locate0 Asserted");

    bus.put(locate, "Asserted", false);
    bus.calls.clear();
    leds.applyDriveLeds(drive(), true, read("fe"), logged);
    EXPECT_EQ(bus.sets(),
              (Calls{"/led/fault0 Asserted=true",
                     "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}));
}

TEST_F(Leds, EmptyPathsWriteNothing)
{
    // Each pass blanks one config field. Without the locate group no bus call is made at all.
    // Without the fault group only the LED is written. Without either controller field only the
    // fault group is written.
    for (auto clear :
         {&NvmeDriveConfig::locateLedGroupPath, &NvmeDriveConfig::faultLedGroupPath,
          &NvmeDriveConfig::locateLedControllerBusName, &NvmeDriveConfig::locateLedControllerPath})
    {
        NvmeDriveConfig c = drive();
        c.*clear = "";
        bus.calls.clear();
        leds.applyDriveLeds(c, true, read("fe"), logged);
        const auto sets = bus.sets();
        if (clear == &NvmeDriveConfig::locateLedGroupPath)
            EXPECT_TRUE(bus.calls.empty());
        else if (clear == &NvmeDriveConfig::faultLedGroupPath)
            EXPECT_EQ(sets,
                      Calls{"/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"});
        else
            EXPECT_EQ(sets, Calls{"/led/fault0 Asserted=true"});
        // The pass may have asserted the fault group in the fake, so it is reset to keep the next
        // pass's assert a change.
        bus.put(fault, "Asserted", false);
    }
}

TEST_F(Leds, FailedReadsAssertTheFaultAndRearmAfterAGoodRead)
{
    // An absent drive asserts the fault, turns the LED off and sets the flag; the repeat rewrites
    // only the LED because the group already reads asserted.
    leds.applyDriveLeds(drive(), false, read(""), logged);
    EXPECT_TRUE(logged["4"]);
    EXPECT_EQ(bus.sets(),
              (Calls{"/led/fault0 Asserted=true",
                     "/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"}));
    bus.calls.clear();
    leds.applyDriveLeds(drive(), false, read(""), logged);
    EXPECT_EQ(bus.sets(),
              Calls{"/led/physical0 State=xyz.openbmc_project.Led.Physical.Action.Off"});
    // A present drive clears the flag even with empty data.
    leds.applyDriveLeds(drive(), true, read(""), logged);
    EXPECT_FALSE(logged["4"]);
}

TEST_F(Leds, UnreadableOrNonBoolGroupsCountAsDeasserted)
{
    // A non-bool value reads as deasserted, just like a failed read.
    bus.put(locate, "Asserted", std::string("yes"));
    EXPECT_FALSE(leds.getLedGroupAsserted(locate));
    bus.failing = {locate, fault};
    EXPECT_FALSE(leds.getLedGroupAsserted(locate));

    // Nothing readable: the write of an assert is attempted (and fails).
    bus.calls.clear();
    // With both reads failing, the fault group reads as deasserted, so asserting it counts as a
    // change and is attempted, while deasserting matches and is skipped.
    leds.setFaultLedGroup(locate, fault, true);
    leds.setFaultLedGroup(locate, fault, false);
    EXPECT_EQ(bus.sets(), Calls{"/led/fault0 Asserted=true"});
}

} // namespace
} // namespace dravik::nvme
