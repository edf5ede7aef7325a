/*
 * Asserts or deasserts the critical status LED group through one property write on the system bus.
 */
#include "status_led.h"

#include <dbus/bus.hpp>
#include <dbus/properties.hpp>

namespace tamric
{

namespace
{
constexpr const char* ledService = "xyz.openbmc_project.LED.GroupManager";
constexpr const char* ledPath = "/xyz/openbmc_project/led/groups/status_critical";
constexpr const char* ledInterface = "xyz.openbmc_project.Led.Group";
} // namespace

void setCriticalLed(bool asserted) noexcept
{
    // The function is noexcept, so an exception escaping it would call std::terminate; the
    // catch-all prevents that.
    try
    {
        dbus::Bus bus = dbus::Bus::defaultSystem();
        dbus::setProperty(bus, ledService, ledPath, ledInterface, "Asserted", asserted);
    }
    catch (...)
    {}
}

} // namespace tamric
