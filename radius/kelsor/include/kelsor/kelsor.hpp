#pragma once

// libkelsor: the BMC's RADIUS settings on D-Bus.

#include <bmc/export.h>

#include <dbus/types.hpp>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

using RadiusValue = std::variant<std::string, bool>;
using RadiusProperties = std::vector<std::pair<std::string, RadiusValue>>;
using ManagedObjectType = std::map<dbus::ObjectPath, std::map<std::string, RadiusProperties>>;

extern "C" {

// 0 with *enabled set; -1 on a D-Bus failure (*enabled unchanged).
BMC_EXPORT int getRadiusEnableDbusProperty(bool* enabled);
// Every object of the RADIUS settings subtree; throws dbus::Error.
BMC_EXPORT ManagedObjectType getPrivilegeMapperObject();
// `group` holds a text containing a RADIUS group name; on a match it is
// rewritten to the group name and `privilege` receives its privilege.
// 0 matched, -1 no match or failure.
BMC_EXPORT int getRadiusDbusGroupname(char* group, char* privilege);
}
