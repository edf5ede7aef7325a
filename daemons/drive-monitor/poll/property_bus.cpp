/*
 * Adapts a dbus::Bus to the PropertyBus interface and adds free helpers that write properties
 * without throwing. BusPropertyBus forwards each get, set and subtree query straight to the dbus
 * library, and narrows reads to optional values. setStringProperty and setBoolProperty take the
 * PropertyBus interface rather than the concrete bus, so any implementation of it receives the
 * write. Any std::exception that implementation throws is logged to the journal with the object
 * path and then dropped, so the caller goes on.
 */
#include <dravik/property_bus.hpp>

#include <dbus/mapper.hpp>
#include <dbus/properties.hpp>

#include <bmc/journal.hpp>

#include <exception>
#include <variant>

namespace dravik::nvme
{

namespace
{

// Reads the property as a variant of monostate and T, and returns the value only when the variant
// holds a T; any other result comes back as nullopt instead of a T.
template <typename T>
std::optional<T> getAs(dbus::Bus& bus, const std::string& service, const std::string& path,
                       const std::string& interface, const std::string& property)
{
    auto v =
        dbus::getProperty<std::variant<std::monostate, T>>(bus, service, path, interface, property);
    if (auto* value = std::get_if<T>(&v))
        return std::move(*value);
    return std::nullopt;
}

// Picks setBool or setString at compile time, so T must be bool or convertible to std::string; any
// other T fails to compile rather than reaching the wrong setter.
template <typename T>
void setLogged(PropertyBus& bus, const std::string& service, const std::string& path,
               const std::string& interface, const std::string& property, const T& value)
{
    try
    {
        if constexpr (std::is_same_v<T, bool>)
            bus.setBool(service, path, interface, property, value);
        else
            bus.setString(service, path, interface, property, value);
    }
    catch (const std::exception& e)
    {
        // Only std::exception is caught; the error text and object path go to the journal and the
        // caller goes on as if the write had happened.
        journal::error("Set properties fail.",
                       {std::string("ERROR=") + e.what(), "OBJ_PATH=" + path});
    }
}

} // namespace

// No exception handling in the getters, so whatever dbus::getProperty throws reaches the caller.
std::optional<bool> BusPropertyBus::getBool(const std::string& service, const std::string& path,
                                            const std::string& interface,
                                            const std::string& property)
{
    return getAs<bool>(bus_, service, path, interface, property);
}

std::optional<std::string> BusPropertyBus::getString(const std::string& service,
                                                     const std::string& path,
                                                     const std::string& interface,
                                                     const std::string& property)
{
    return getAs<std::string>(bus_, service, path, interface, property);
}

// Unlike setBoolProperty, this lets any failure of dbus::setProperty propagate to the caller.
void BusPropertyBus::setBool(const std::string& service, const std::string& path,
                             const std::string& interface, const std::string& property, bool value)
{
    dbus::setProperty(bus_, service, path, interface, property, value);
}

void BusPropertyBus::setString(const std::string& service, const std::string& path,
                               const std::string& interface, const std::string& property,
                               const std::string& value)
{
    dbus::setProperty(bus_, service, path, interface, property, value);
}

// Passes depth and the interface filter to the mapper unchanged.
std::vector<std::string> BusPropertyBus::getSubTreePaths(const std::string& root, int32_t depth,
                                                         const std::vector<std::string>& interfaces)
{
    return dbus::mapper::getSubTreePaths(bus_, root, depth, interfaces);
}

// Both free setters route through setLogged, for callers that must not fail on a single write.
void setStringProperty(PropertyBus& bus, const std::string& service, const std::string& path,
                       const std::string& interface, const std::string& property,
                       const std::string& value)
{
    setLogged(bus, service, path, interface, property, value);
}

void setBoolProperty(PropertyBus& bus, const std::string& service, const std::string& path,
                     const std::string& interface, const std::string& property, bool value)
{
    setLogged(bus, service, path, interface, property, value);
}

} // namespace dravik::nvme
