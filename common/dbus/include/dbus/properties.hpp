#pragma once

// Client side of org.freedesktop.DBus.Properties.

#include "bus.hpp"

#include <string>
#include <utility>
#include <vector>

namespace dbus
{

inline constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// Get of one property. T a std::variant: read by the value's exact
// signature (no match gives a default-constructed variant); any other T
// must match the value's signature exactly, else Error(EBADMSG).
template <typename T>
T getProperty(Bus& bus, const std::string& service, const std::string& path,
              const std::string& interface, const std::string& property)
{
    Message reply = bus.callMethod(service, path, propertiesInterface, "Get", interface, property);
    if constexpr (detail::IsVariant<T>::value)
        return reply.read<T>();
    else
    {
        std::variant<std::monostate, T> v;
        if (!reply.readVariant(v))
            throw Error(-EBADMSG, "property " + property + " has another type");
        return std::get<T>(std::move(v));
    }
}

// Set of one property; the value goes as a variant of T's signature (a
// std::variant goes as the alternative it holds).
template <typename T>
void setProperty(Bus& bus, const std::string& service, const std::string& path,
                 const std::string& interface, const std::string& property, const T& value)
{
    Message m = bus.newMethodCall(service, path, propertiesInterface, "Set");
    m.append(interface, property);
    if constexpr (detail::IsVariant<T>::value)
        m.append(value);
    else
        m.append(std::variant<T>(value));
    bus.call(m);
}

// GetAll in reply order, duplicates kept (an empty interface asks for all
// interfaces of the object). V is a std::variant; values of no alternative
// become a default-constructed V.
template <typename V>
std::vector<std::pair<std::string, V>> getAllProperties(Bus& bus, const std::string& service,
                                                        const std::string& path,
                                                        const std::string& interface)
{
    static_assert(detail::IsVariant<V>::value, "GetAll reads variants");
    Message reply = bus.callMethod(service, path, propertiesInterface, "GetAll", interface);
    return reply.read<std::vector<std::pair<std::string, V>>>();
}

} // namespace dbus
