/*
 * Implements the companion library's privilege mapping calls. kelsor_mapper_objects fetches every
 * object under the RADIUS settings root with one GetManagedObjects call. kelsor_mapper_groupname
 * takes the first object whose Enabled is true as the configuration. It then searches the objects
 * at or below that path for a PrivilegeMapperEntry whose GroupName occurs as a word in the
 * caller's text, and writes that group name and its privilege back into the caller's buffers.
 */
#include "mapper.hpp"

#include <kelsor/group_match.hpp>
#include <bmc/journal.hpp>
#include "radius_names.hpp"

#include <dbus/bus.hpp>

#include <cstring>

namespace
{

// Mappings whose privilege has this many characters or more are passed over.
constexpr size_t privilegeLimit = 68;

std::string transactionId(const dbus::Message& m)
{
    uint64_t cookie = 0;
    // When no call was built, the id stays 0.
    if (m)
        sd_bus_message_get_cookie(m.get(), &cookie);
    return "TRANSACTION_ID=" + std::to_string(cookie);
}

void variantError(char* group)
{
    journal::error("getRadiusDbusGroupname, Error while accessing variant",
                   {"WHAT=unexpected property type", "TRANSACTION_ID=0"});
    // On a type error the caller's text is wiped, so it holds neither the old text nor a group
    // name.
    std::memset(group, 0, std::strlen(group));
}

struct Match
{
    std::string group;
    std::string privilege;
};

enum class Found
{
    match,
    none,
    badType,
};

// Objects are walked in std::map path order, and the first Enabled true wins. An Enabled that is
// not a bool ends the search with badType, even if a later object is enabled.
Found findEnabledConfig(const ManagedObjectType& objects, std::string& config)
{
    for (const auto& [path, interfaces] : objects)
    {
        auto it = interfaces.find(kelsor::enableInterface);
        if (it == interfaces.end())
            continue;
        for (const auto& [name, value] : it->second)
        {
            if (name != kelsor::enableProperty)
                continue;
            const bool* on = std::get_if<bool>(&value);
            if (!on)
                return Found::badType;
            if (*on)
            {
                config = path.str;
                return Found::match;
            }
        }
    }
    return Found::none;
}

Found findMapping(const ManagedObjectType& objects, const std::string& config,
                  const std::string& text, Match& match)
{
    for (const auto& [path, interfaces] : objects)
    {
        if (!kelsor::underConfig(path.str, config))
            continue;
        auto it = interfaces.find(kelsor::mapperInterface);
        if (it == interfaces.end())
            continue;
        std::string group;
        std::string privilege;
        // group and privilege start empty for each object. The test runs after every property, so
        // it fires once a privilege and a matching GroupName have both been seen, in either order;
        // containsWord refuses the still-empty group.
        for (const auto& [name, value] : it->second)
        {
            const std::string* s = std::get_if<std::string>(&value);
            // Value types matter only for these two names; other properties pass whatever their
            // type.
            if (name == "GroupName" || name == "Privilege")
            {
                if (!s)
                    return Found::badType;
                (name == "GroupName" ? group : privilege) = *s;
            }
            if (!privilege.empty() && privilege.size() < privilegeLimit &&
                kelsor::containsWord(text, group))
            {
                match = {group, privilege};
                return Found::match;
            }
        }
    }
    return Found::none;
}

} // namespace

extern "C" ManagedObjectType kelsor_mapper_objects()
{
    dbus::Message call;
    try
    {
        dbus::Bus bus = dbus::Bus::defaultSystem();
        call = bus.newMethodCall(kelsor::service, kelsor::rootPath,
                                 "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
        dbus::Message reply = bus.call(call);
        return reply.read<ManagedObjectType>();
    }
    catch (const dbus::Error& e)
    {
        journal::error("Failed to excute method",
                       {"METHOD=GetManagedObjects", std::string("PATH=") + kelsor::rootPath,
                        std::string("WHAT=") + e.what(), transactionId(call)});
        // The failure is journalled with the call's id and rethrown unchanged.
        throw;
    }
}

extern "C" int kelsor_mapper_groupname(char* group, char* privilege)
{
    if (!group || !privilege)
        return -1;
    try
    {
        // The text is copied before the buffer is overwritten, and its length bounds the zeroing
        // below.
        const std::string text(group);
        ManagedObjectType objects = kelsor_mapper_objects();
        std::string config;
        Found f = findEnabledConfig(objects, config);
        Match match;
        if (f == Found::match)
            f = findMapping(objects, config, text, match);
        if (f == Found::badType)
        {
            variantError(group);
            return -1;
        }
        if (f == Found::none)
            return -1;
        // The group occurs inside the text, so the group plus its terminator never needs more than
        // the text's own length plus one; the copy stays within what the caller's string occupied.
        std::memset(group, 0, text.size());
        std::memcpy(group, match.group.c_str(), match.group.size() + 1);
        std::memcpy(privilege, match.privilege.c_str(), match.privilege.size() + 1);
        return 0;
    }
    catch (...)
    {
        // Every exception, a D-Bus failure from the fetch included, becomes -1 so that nothing
        // crosses the C interface.
        return -1;
    }
}
