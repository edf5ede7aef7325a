#pragma once

#include <dbus/bus.hpp>

namespace dravik::nvme
{

// The ObjectManagers at the inventory and sensor roots. They must outlive
// every hosted object so that its removal is announced.
class ObjectManagers
{
  public:
    explicit ObjectManagers(dbus::Bus& bus);

  private:
    dbus::Slot inventory_;
    dbus::Slot sensors_;
};

} // namespace dravik::nvme
