#pragma once

#include <dbus/bus.hpp>

namespace vantic
{

// The library's one connection, the process's default bus. Opened when the
// library loads; opened again when it was made by another process (after a
// fork) or has been closed. Throws dbus::Error when there is no bus.
dbus::Bus& systemBus();

} // namespace vantic
