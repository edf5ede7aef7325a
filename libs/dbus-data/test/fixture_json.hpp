/*
 * Builders of fake-services JSON for tests that start their own fakes. platform wraps the services
 * with a mapper flag, and service names one bus service with its objects. object gives a path, a
 * single interface with its properties and an optional fault. adapter and port put network
 * inventory objects under the motherboard path.
 */
#pragma once

// Small builders of fake-services fixtures for tests that start their own
// fakes.

#include <sim/testlib.hpp>

#include <string>

namespace vtest
{

constexpr const char* motherboard = "/xyz/openbmc_project/inventory/system/chassis/motherboard";
constexpr const char* mdr = "xyz.openbmc_project.Smbios.MDR_V2";
constexpr const char* adapterInterface = "xyz.openbmc_project.Inventory.Item.NetAdapter";
constexpr const char* portInterface = "xyz.openbmc_project.Inventory.Item.NetworkPort";

// A fault that answers only GetAll, with an internal-failure error.
inline const sim::Json getAllFails = {{"error", "xyz.openbmc_project.Common.Error.InternalFailure"},
                                      {"on", {"GetAll"}}};

inline sim::Json object(const std::string& path, const std::string& interface, sim::Json properties,
                        sim::Json fault = nullptr)
{
    sim::Json o = {{"path", path},
                   {"interfaces", {{{"name", interface}, {"properties", std::move(properties)}}}}};
    if (!fault.is_null())
        o["fault"] = std::move(fault);
    return o;
}

// A string property with no writable flag, unlike the fixtures that tests set.
inline sim::Json text(const std::string& name, const std::string& value)
{
    return {{"name", name}, {"type", "s"}, {"value", value}};
}

inline sim::Json platform(sim::Json services, bool mapper = true)
{
    return {{"mapper", mapper}, {"services", std::move(services)}};
}

inline sim::Json service(const std::string& name, sim::Json objects)
{
    return {{"name", name}, {"objects", std::move(objects)}};
}

// Adapter "a0" and port "p1" give the path motherboard + "/a0/NetworkPorts/p1", and the port's
// MacAddress is "p1". The fault, when given, attaches to the port object.
inline sim::Json port(const std::string& adapter, const std::string& name,
                      sim::Json fault = nullptr)
{
    return object(std::string(motherboard) + "/" + adapter + "/NetworkPorts/" + name, portInterface,
                  {text("MacAddress", name)}, std::move(fault));
}

// The adapter's Model holds its name, so rows can be matched back to their fixtures.
inline sim::Json adapter(const std::string& name)
{
    return object(std::string(motherboard) + "/" + name, adapterInterface, {text("Model", name)});
}

} // namespace vtest
