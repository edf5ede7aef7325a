#include "disk_item.hpp"

namespace dravik::nvme
{

DiskItem::DiskItem(dbus::Bus& bus, std::string path) :
    bus(bus), object_(bus, std::move(path)), item_(object_.add(inventoryItemInterface))
{
    item_.writableProperty<std::string>("PrettyName", "").writableProperty<bool>("Present", false);
    object_.publish();
}

std::string DiskItem::prettyName() const
{
    return item_.get<std::string>("PrettyName");
}

void DiskItem::prettyName(std::string value, bool skipSignal)
{
    item_.set("PrettyName", std::move(value), !skipSignal);
}

bool DiskItem::present() const
{
    return item_.get<bool>("Present");
}

void DiskItem::present(bool value, bool skipSignal)
{
    item_.set("Present", value, !skipSignal);
}

} // namespace dravik::nvme
