/*
 * Publishes an inventory item D-Bus object with writable PrettyName and Present properties. Each
 * setter passes !skipSignal as the property's emit flag, so skipSignal true changes the value
 * without signalling.
 */
#include <dravik/disk_item.hpp>

#include <bmc/names.hpp>

namespace dravik::nvme
{

DiskItem::DiskItem(dbus::Bus& bus, std::string path) :
    object_(bus, std::move(path)), item_(object_.add(bmc::names::inventoryItemInterface)),
    prettyName_(item_.writableProperty<std::string>("PrettyName", "")),
    present_(item_.writableProperty<bool>("Present", false))
{
    // Published after the interface and both properties are added, so they appear together.
    object_.publish();
}

std::string DiskItem::prettyName() const
{
    return prettyName_.get();
}

void DiskItem::prettyName(std::string value, bool skipSignal)
{
    prettyName_.set(std::move(value), !skipSignal);
}

bool DiskItem::present() const
{
    return present_.get();
}

void DiskItem::present(bool value, bool skipSignal)
{
    present_.set(value, !skipSignal);
}

} // namespace dravik::nvme
