#pragma once

// libkelsor-mapper, the companion of libkelsor that holds its privilege
// mapping calls; libkelsor's getPrivilegeMapperObject and
// getRadiusDbusGroupname forward to these.

#include <bmc/export.h>
#include <kelsor/kelsor.hpp>

extern "C" {

// Every object of the RADIUS settings subtree; throws dbus::Error.
BMC_EXPORT ManagedObjectType kelsor_mapper_objects();
// getRadiusDbusGroupname's work: 0 matched, -1 no match or failure.
BMC_EXPORT int kelsor_mapper_groupname(char* group, char* privilege);
}
