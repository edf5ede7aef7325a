/*
 * Checks that a slot whose bus open throws does not end the poll cycle. Slot "0" sits on CPLD bus
 * 2, which ThrowingDevices rejects, and slot "1" sits on bus 3, whose CPLD reports eight slots and
 * state 2. Afterwards slot 0 keeps its prior state, slot 1 takes the read state, and slot 1's
 * power error flag is cleared.
 */
#include <dravik/drive_poll.hpp>
#include "fake_devices.hpp"
#include "fake_property_bus.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <systemd/sd-event.h>

namespace dravik::nvme
{
namespace
{

// Throws on the first bus it is asked to open.
class ThrowingDevices : public test::FakeDevices
{
  public:
    int smbusInit(int bus) override
    {
        if (bus == 2)
            throw std::runtime_error("bus 2 is gone");
        return FakeDevices::smbusInit(bus);
    }
};

NvmeDriveConfig cpldSlot(const char* index, uint8_t cpldBus)
{
    NvmeDriveConfig c;
    c.index = index;
    c.cpldBusID = cpldBus;
    return c;
}

TEST(DrivePoll, ADriveThatThrowsDoesNotStopTheCycle)
{
    sd_event* event = nullptr;
    ASSERT_GE(sd_event_new(&event), 0);
    dbus::Bus bus; // nothing here reaches the bus
    ThrowingDevices devices;
    // Register 0x11 holds the CPLD's slot count, and 0x21 is register 0x20 plus slot 1.
    devices.replies[{3, 0x68, 0x11}] = {8};
    devices.replies[{3, 0x68, 0x21}] = {2};
    {
        // Scoped so the monitor ends before the event loop it was given is released.
        Nvme monitor(bus, event,
                     std::make_unique<DrivePoll>(devices, std::make_unique<test::FakePropertyBus>(),
                                                 processBackplaneSlotFlags()));
        monitor.configs = {cpldSlot("0", 2), cpldSlot("1", 3)};
        monitor.slotStates = {{0, 3}, {1, 3}};
        monitor.powerErrorLogged["1"] = true;
        monitor.pollDrives();
        EXPECT_EQ(monitor.slotStates[0], 3);
        EXPECT_EQ(monitor.slotStates[1], 2);
        EXPECT_FALSE(monitor.powerErrorLogged["1"]);
    }
    sd_event_unref(event);
}

} // namespace
} // namespace dravik::nvme
