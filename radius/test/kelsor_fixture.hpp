/*
 * Builds the JSON descriptions from which sim::FakeServices starts a fake RADIUS settings service
 * for libkelsor's tests. enable and mapping each describe one object with a single interface, and
 * prop makes one string property for a mapping's property list. start places the given objects
 * under one service whose object manager sits at root, optionally with a fault attached.
 */
#pragma once

// The RADIUS settings service as libkelsor's tests host it.

#include <sim/testlib.hpp>

#include <string>

namespace kelsor_test
{

using sim::Json;

inline const std::string root = "/xyz/openbmc_project/user/radius";

// type defaults to the boolean signature, but a caller may pass another one so that Enabled
// carries a value of the wrong type.
inline Json enable(const std::string& path, Json enabled, const std::string& type = "b")
{
    return {{"path", path},
            {"interfaces",
             {{{"name", "xyz.openbmc_project.Object.Enable"},
               {"properties", {{{"name", "Enabled"}, {"type", type}, {"value", enabled}}}}}}}};
}

inline Json mapping(const std::string& path, Json props)
{
    return {{"path", path},
            {"interfaces",
             {{{"name", "xyz.openbmc_project.User.PrivilegeMapperEntry"}, {"properties", props}}}}};
}

inline Json prop(const char* name, const std::string& value)
{
    return {{"name", name}, {"type", "s"}, {"value", value}};
}

inline sim::FakeServices start(Json objects, Json managerFault = nullptr,
                               const char* name = "kelsor")
{
    Json om = root;
    // With no fault the object manager is just the root path; a fault turns it into an object
    // holding both the path and the fault.
    if (!managerFault.is_null())
        om = {{"path", root}, {"fault", managerFault}};
    Json fx = {{"mapper", false},
               {"services",
                {{{"name", "xyz.openbmc_project.Radius.Config"},
                  {"objectManagers", {om}},
                  {"objects", objects}}}}};
    return sim::FakeServices::fromJson(fx, name);
}

} // namespace kelsor_test
