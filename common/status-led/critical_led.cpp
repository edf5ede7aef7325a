/*
 * Sets the critical LED group's Asserted property over a new default system bus handle on each
 * call, and swallows any exception so callers never see a failure.
 */
#include <bmc/critical_led.hpp>

#include <bmc/names.hpp>

#include <dbus/bus.hpp>
#include <dbus/properties.hpp>

namespace bmc
{

void setCriticalLed(bool asserted) noexcept
{
    try
    {
        dbus::Bus bus = dbus::Bus::defaultSystem();
        dbus::setProperty(bus, names::ledGroupService, names::criticalLedGroupPath,
                          names::ledGroupInterface, "Asserted", asserted);
    }
    catch (...)
    {}
}

} // namespace bmc
