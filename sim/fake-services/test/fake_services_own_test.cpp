// Services a test starts for itself, with faults on the mapper and objects.

#include <dbus/bus.hpp>
#include <dbus/mapper.hpp>
#include <dbus/properties.hpp>
#include <sim/testlib.hpp>

#include <chrono>

#include <gtest/gtest.h>

namespace
{

// The fault names only GetAll, so this object's GetAll is held back 200 ms while other calls on it
// answer at once.
const sim::Json sensor = sim::Json::parse(R"({
  "name": "xyz.openbmc_project.HwmonTempSensor",
  "objects": [{
    "path": "/xyz/openbmc_project/sensors/temperature/cpu0",
    "fault": {"delayMs": 200, "on": ["GetAll"]},
    "interfaces": [{"name": "xyz.openbmc_project.Sensor.Value",
                    "properties": [{"name": "Value", "type": "d", "value": 41.5}]}]
  }]})");

TEST(OwnFakeServices, WithoutTheMapper)
{
    // With "mapper" false no mapper name is taken, so the mapper call below reaches no service and
    // the bus answers ServiceUnknown.
    auto services =
        sim::FakeServices::fromJson({{"mapper", false}, {"services", {sensor}}}, "nomapper");
    auto bus = dbus::Bus::openSystem();
    try
    {
        dbus::mapper::getSubTree(bus, "/", 0, {});
        FAIL() << "no error";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
    }
    // The object still answers; GetAll only after its delay.
    auto start = std::chrono::steady_clock::now();
    auto all = dbus::getAllProperties<std::variant<double>>(
        bus, "xyz.openbmc_project.HwmonTempSensor", "/xyz/openbmc_project/sensors/temperature/cpu0",
        "");
    // The elapsed time covers at least the 200 ms fault delay, which shows the reply waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::get<double>(all[0].second), 41.5);
    // The log holds the single GetAll; GetSubTree never reached a fake service, so nothing logged
    // it.
    EXPECT_EQ(services.calls("GetAll").size(), 1u);
    EXPECT_TRUE(services.calls("GetSubTree").empty());
}

TEST(OwnFakeServices, MapperFaults)
{
    // The fault names only GetSubTreePaths, so GetSubTree on the same mapper still answers
    // normally.
    auto services = sim::FakeServices::fromJson({{"mapper",
                                                  {{"fault",
                                                    {{"error", "org.freedesktop.DBus.Error.Failed"},
                                                     {"message", "mapper down"},
                                                     {"on", {"GetSubTreePaths"}}}}}},
                                                 {"services", {sensor}}},
                                                "mapperfault");
    auto bus = dbus::Bus::openSystem();
    EXPECT_EQ(dbus::mapper::getSubTree(bus, "/xyz/openbmc_project/sensors", 0,
                                       {"xyz.openbmc_project.Sensor.Value"})
                  .size(),
              1u);
    try
    {
        dbus::mapper::getSubTreePaths(bus, "/", 0, {});
        FAIL() << "no error";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.Failed");
        EXPECT_EQ(e.message(), "mapper down");
    }
    // A call answered with an injected error is still logged, its arguments turned into a JSON
    // array in call order.
    auto logged = services.calls("GetSubTreePaths");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0]["args"], sim::Json::parse(R"(["/", 0, []])"));
}

} // namespace
