#ifndef KELSOR_RADIUS_NAMES_H
#define KELSOR_RADIUS_NAMES_H

/* The RADIUS settings on D-Bus, for the C and the C++ sources alike. */
#define KELSOR_SERVICE "xyz.openbmc_project.Radius.Config"
#define KELSOR_CONFIG_PATH "/xyz/openbmc_project/user/radius/Radius"
#define KELSOR_ROOT_PATH "/xyz/openbmc_project/user/radius"
#define KELSOR_ENABLE_INTERFACE "xyz.openbmc_project.Object.Enable"
#define KELSOR_ENABLE_PROPERTY "Enabled"
#define KELSOR_MAPPER_INTERFACE "xyz.openbmc_project.User.PrivilegeMapperEntry"

/* The companion library that holds the privilege mapping calls, beside
 * libkelsor, and the names of its entry points. */
#define KELSOR_MAPPER_PATH "/usr/lib/libkelsor-mapper.so"
#define KELSOR_MAPPER_OBJECTS "kelsor_mapper_objects"
#define KELSOR_MAPPER_GROUPNAME "kelsor_mapper_groupname"

#endif
