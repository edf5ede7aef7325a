#include "system_bus.hpp"

#include <cerrno>

#include <unistd.h>

namespace vantic
{

namespace
{

bool isOpen(sd_bus* b)
{
    // Negative (ECHILD) for a connection made before a fork.
    return b && sd_bus_is_open(b) > 0;
}

struct Connection
{
    dbus::Bus bus;
    pid_t owner = 0;

    Connection() { open(); }

    void open()
    {
        sd_bus* b = nullptr;
        if (sd_bus_default(&b) >= 0 && isOpen(b))
            bus = dbus::Bus(b, false);
        else
        {
            // The default connection may still be held elsewhere in its
            // unusable state; take a connection of our own to the same bus.
            sd_bus_unref(b);
            b = nullptr;
            if (sd_bus_open(&b) < 0)
                return;
            bus = dbus::Bus(b, true);
        }
        owner = getpid();
    }

    bool usable() const { return owner == getpid() && isOpen(bus.get()); }
};

// Opened at load; released at unload or exit.
Connection connection;

} // namespace

dbus::Bus& systemBus()
{
    if (!connection.usable())
    {
        connection.bus = dbus::Bus();
        connection.owner = 0;
        connection.open();
        if (!connection.bus)
            throw dbus::Error(-ENOTCONN, "no bus connection");
    }
    return connection.bus;
}

} // namespace vantic
