/*
 * Stands in for PropertyBus in memory. Tests can preload values with put, make chosen paths fail,
 * and afterwards compare the ordered call list or just its writes.
 */
#pragma once

#include <dravik/property_bus.hpp>

#include <dbus/error.hpp>

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace dravik::nvme::test
{

// Properties in memory, keyed "path property"; every call is listed as
// "get path property" or "set path property=value". Paths in `failing`
// answer every call with an error.
class FakePropertyBus : public PropertyBus
{
  public:
    using Value = std::variant<bool, std::string, int>;

    // A stored value of a different type than the one asked for gives nullopt rather than an
    // error.
    std::map<std::string, Value> values;
    std::set<std::string> failing;
    std::vector<std::string> calls;
    std::vector<std::string> subTree;
    // Makes getSubTreePaths throw ServiceUnknown instead of returning subTree.
    bool mapperFails = false;

    // Seeds a value without listing a call, unlike set.
    void put(const std::string& path, const std::string& property, Value v)
    {
        values[path + " " + property] = std::move(v);
    }

    // Service and interface are ignored; only path and property form the key.
    std::optional<bool> getBool(const std::string&, const std::string& path, const std::string&,
                                const std::string& property) override
    {
        return get<bool>(path, property);
    }
    std::optional<std::string> getString(const std::string&, const std::string& path,
                                         const std::string&, const std::string& property) override
    {
        return get<std::string>(path, property);
    }
    void setBool(const std::string&, const std::string& path, const std::string&,
                 const std::string& property, bool value) override
    {
        set(path, property, value, value ? "true" : "false");
    }
    void setString(const std::string&, const std::string& path, const std::string&,
                   const std::string& property, const std::string& value) override
    {
        set(path, property, value, value);
    }
    std::vector<std::string> getSubTreePaths(const std::string&, int32_t,
                                             const std::vector<std::string>&) override
    {
        // Listed before the throw, so a failed mapper lookup still shows in calls.
        calls.push_back("mapper");
        if (mapperFails)
            throw dbus::Error("org.freedesktop.DBus.Error.ServiceUnknown", "no mapper");
        return subTree;
    }

    // The calls from `from` on that are writes.
    std::vector<std::string> sets() const
    {
        // Strips the "set " prefix, so "set /a P=true" becomes "/a P=true".
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind("set ", 0) == 0)
                out.push_back(c.substr(4));
        return out;
    }

  private:
    template <typename T>
    std::optional<T> get(const std::string& path, const std::string& property)
    {
        calls.push_back("get " + path + " " + property);
        // Checked before the lookup, so a failing path throws even when a value is stored for it.
        if (failing.contains(path))
            throw dbus::Error("org.freedesktop.DBus.Error.ServiceUnknown", "not running");
        auto it = values.find(path + " " + property);
        // An unknown key throws UnknownObject, unlike a type mismatch, which gives nullopt.
        if (it == values.end())
            throw dbus::Error("org.freedesktop.DBus.Error.UnknownObject", "no such object");
        if (auto* v = std::get_if<T>(&it->second))
            return *v;
        return std::nullopt;
    }

    void set(const std::string& path, const std::string& property, Value v, const std::string& text)
    {
        // Listed before the failure check, so failed writes still appear in sets(), but their
        // value is not stored.
        calls.push_back("set " + path + " " + property + "=" + text);
        if (failing.contains(path))
            throw dbus::Error("org.freedesktop.DBus.Error.ServiceUnknown", "not running");
        values[path + " " + property] = std::move(v);
    }
};

} // namespace dravik::nvme::test
