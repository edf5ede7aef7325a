#pragma once

#include <dbus/bus.hpp>
#include <dbus/object.hpp>

#include <string>

namespace dravik::nvme
{

// One drive slot's inventory item (xyz.openbmc_project.Inventory.Item).
// Announced on construction, not present with an empty pretty name; its
// removal is announced on destruction. Setters with skipSignal true store
// the value without PropertiesChanged; the others send it when the value
// changed.
class DiskItem
{
  public:
    DiskItem(dbus::Bus& bus, std::string path);
    DiskItem(const DiskItem&) = delete;
    DiskItem& operator=(const DiskItem&) = delete;

    const std::string& path() const noexcept { return object_.path(); }

    std::string prettyName() const;
    void prettyName(std::string value, bool skipSignal);
    void prettyName(std::string value) { prettyName(std::move(value), false); }

    bool present() const;
    void present(bool value, bool skipSignal);
    void present(bool value) { present(value, false); }

  private:
    dbus::Object object_;
    dbus::Interface& item_;
    dbus::HostedProperty<std::string> prettyName_;
    dbus::HostedProperty<bool> present_;
};

} // namespace dravik::nvme
