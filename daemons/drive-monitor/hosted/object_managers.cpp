/*
 * Registers one object manager at the inventory root and one at the sensors root, kept as members
 * of this object.
 */
#include <dravik/object_managers.hpp>

#include <dravik/inventory_paths.hpp>

namespace dravik::nvme
{

ObjectManagers::ObjectManagers(dbus::Bus& bus) :
    inventory_(bus.addObjectManager(inventoryRoot)), sensors_(bus.addObjectManager(sensorsRoot))
{}

} // namespace dravik::nvme
