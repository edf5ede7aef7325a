// The fake services of fixture.json, seen through a real client.

#include <dbus/bus.hpp>
#include <dbus/mapper.hpp>
#include <dbus/properties.hpp>
#include <sim/testlib.hpp>

#include <chrono>

#include <gtest/gtest.h>

namespace
{

constexpr const char* inventory = "xyz.openbmc_project.Inventory.Manager";
constexpr const char* cpuIface = "xyz.openbmc_project.Inventory.Item.Cpu";
// Every CPU object below hangs off this board path; cpu9 belongs to a service marked absent.
const std::string board = "/xyz/openbmc_project/inventory/system/chassis/motherboard";

using Value = std::variant<std::vector<std::tuple<std::string, std::string, std::string>>,
                           std::vector<std::string>, std::vector<double>, std::string, int64_t,
                           uint64_t, double, int32_t, uint32_t, int16_t, uint16_t, uint8_t, bool,
                           std::vector<uint32_t>, std::vector<uint16_t>>;
using Entry = std::pair<std::string, Value>;

class FakeServicesTest : public ::testing::Test
{
  protected:
    dbus::Bus bus = dbus::Bus::openSystem();
};

TEST_F(FakeServicesTest, GetAllOfEveryInterfaceKeepsOrderAndDuplicates)
{
    // An empty interface name asks GetAll for every interface of the object, in fixture order, so
    // a Name declared by two interfaces appears twice.
    auto all = dbus::getAllProperties<Value>(bus, inventory, board + "/cpu2", "");
    // Six entries: two from the first interface (Present, Name "first") and the four of cpuIface
    // checked below.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0], (Entry{"Present", true}));
    EXPECT_EQ(all[1], (Entry{"Name", std::string("first")}));
    EXPECT_EQ(all[2], (Entry{"Name", std::string("second")}));
    EXPECT_EQ(all[3], (Entry{"CoreCount", uint16_t{16}}));
    EXPECT_EQ(all[4].first, "Paths");
    EXPECT_EQ(all[4].second.index(), 0u); // "ao" matches no alternative

    auto one = dbus::getAllProperties<Value>(bus, inventory, board + "/cpu2", cpuIface);
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[0], (Entry{"Name", std::string("second")}));

    // A dict given as [key, value] pairs keeps its duplicate keys.
    auto dict = dbus::getProperty<std::vector<std::pair<std::string, Value>>>(
        bus, inventory, board + "/cpu2", cpuIface, "Dict");
    EXPECT_EQ(dict, (std::vector<Entry>{{"k", int32_t{-1}}, {"k", std::string("x")}}));

    // An interface the object does not have is an error, not an empty list.
    EXPECT_THROW(
        dbus::getAllProperties<Value>(bus, inventory, board + "/cpu2", "no.Such.Interface"),
        dbus::Error);
}

TEST_F(FakeServicesTest, MapperAnswersInFixtureOrder)
{
    // Depth 0 with an interface filter returns every path under the inventory root that has
    // cpuIface, in fixture order rather than sorted, so cpu2 comes before cpu0.
    auto tree = dbus::mapper::getSubTree(bus, "/xyz/openbmc_project/inventory", 0, {cpuIface});
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].first, board + "/cpu2");
    EXPECT_EQ(tree[1].first, board + "/cpu0");
    EXPECT_EQ(tree[2].first, board + "/cpu1");
    // cpu0 is served by two services; with an interface filter only the one
    // that has it, otherwise both in fixture order.
    ASSERT_EQ(tree[1].second.size(), 1u);
    EXPECT_EQ(tree[1].second[0].first, inventory);
    // A service's interfaces are reported in fixture order as well.
    EXPECT_EQ(tree[0].second[0].second,
              (std::vector<std::string>{"xyz.openbmc_project.Inventory.Item", cpuIface}));

    // With no filter from the root, every object of every present service is returned, so cpu0
    // lists both of its services.
    auto everything = dbus::mapper::getSubTree(bus, "/", 0, {});
    auto cpu0 = std::find_if(everything.begin(), everything.end(),
                             [&](auto& e) { return e.first == board + "/cpu0"; });
    ASSERT_NE(cpu0, everything.end());
    ASSERT_EQ(cpu0->second.size(), 2u);
    EXPECT_EQ(cpu0->second[1].first, "xyz.openbmc_project.CPUSensor");
    // The absent service's objects are not known.
    for (auto& e : everything)
        EXPECT_NE(e.first, board + "/cpu9");

    // Depth 1 keeps only the board's direct children, so cpu1/core0, which depth 0 finds below, is
    // left out.
    EXPECT_EQ(dbus::mapper::getSubTreePaths(bus, board, 1, {}),
              (std::vector<std::string>{board + "/cpu2", board + "/cpu0", board + "/cpu1"}));
    EXPECT_EQ(dbus::mapper::getSubTreePaths(bus, board + "/cpu1", 0, {}),
              (std::vector<std::string>{board + "/cpu1/core0"}));

    // GetObject without a filter returns each service owning the path, inventory first as in the
    // fixture.
    auto owners = dbus::mapper::getObject(bus, board + "/cpu0", {});
    ASSERT_EQ(owners.size(), 2u);
    EXPECT_EQ(owners[0].first, inventory);
    try
    {
        dbus::mapper::getObject(bus, board + "/nothing", {});
        FAIL() << "no error";
    }
    catch (const dbus::Error& e)
    {
        // An unknown path gives this error name rather than an empty map.
        EXPECT_EQ(e.name(), "xyz.openbmc_project.Common.Error.ResourceNotFound");
    }
}

TEST_F(FakeServicesTest, SelWarningIsLoggedWithItsArguments)
{
    // The method is declared with signature syy, and the call's arguments must match it exactly.
    bus.callMethod("xyz.openbmc_project.Logging.IPMI", "/xyz/openbmc_project/Logging/IPMI",
                   "xyz.openbmc_project.Logging.IPMI", "IpmiSelAddWarn",
                   std::string("Slot 3 offline"), uint8_t{1}, uint8_t{5});
    auto sel = sim::calls("IpmiSelAddWarn");
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0]["service"], "xyz.openbmc_project.Logging.IPMI");
    EXPECT_EQ(sel[0]["path"], "/xyz/openbmc_project/Logging/IPMI");
    EXPECT_EQ(sel[0]["interface"], "xyz.openbmc_project.Logging.IPMI");
    // The log records the signature as sent and the arguments as JSON, the two bytes becoming
    // plain numbers.
    EXPECT_EQ(sel[0]["signature"], "syy");
    EXPECT_EQ(sel[0]["args"], sim::Json::parse(R"(["Slot 3 offline", 1, 5])"));

    // Arguments of another signature are refused.
    EXPECT_THROW(
        bus.callMethod("xyz.openbmc_project.Logging.IPMI", "/xyz/openbmc_project/Logging/IPMI",
                       "xyz.openbmc_project.Logging.IPMI", "IpmiSelAddWarn", std::string("x")),
        dbus::Error);
}

TEST_F(FakeServicesTest, StubsReplyAsDeclared)
{
    auto reply = bus.callMethod("xyz.openbmc_project.Test.Stubs", "/xyz/openbmc_project/test",
                                "xyz.openbmc_project.Test", "Lookup", std::string("q"), int32_t{1});
    // A braced initializer list evaluates its elements left to right, so the map is read before
    // the int32, matching their order in the reply.
    auto [map, n] =
        std::tuple{reply.read<std::vector<std::pair<std::string, std::vector<std::string>>>>(),
                   reply.read<int32_t>()};
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].second, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(n, 3);
}

TEST_F(FakeServicesTest, InjectedFaults)
{
    const std::string stubs = "xyz.openbmc_project.Test.Stubs";
    try
    {
        // Fail carries an injected error fault, and its name and message reach the client
        // unchanged.
        bus.callMethod(stubs, "/xyz/openbmc_project/test", "xyz.openbmc_project.Test", "Fail");
        FAIL() << "no error";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "xyz.openbmc_project.Common.Error.InternalFailure");
        EXPECT_EQ(e.message(), "injected");
    }

    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        bus.callMethod(stubs, "/xyz/openbmc_project/test", "xyz.openbmc_project.Test", "Slow")
            .read<bool>());
    // Slow's delay fault holds its true reply back for at least 300 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // A delay longer than the caller's time-out is a time-out.
    auto slow =
        bus.newMethodCall(stubs, "/xyz/openbmc_project/test", "xyz.openbmc_project.Test", "Slow");
    // Here the explicit time-out makes the client give up before the delayed reply arrives, which
    // it reports as an error.
    EXPECT_THROW(bus.call(slow, 50'000), dbus::Error);

    // Wrong type: the client cannot read it as the declared one.
    EXPECT_THROW(
        dbus::getProperty<uint16_t>(bus, inventory, board + "/cpu0", cpuIface, "CoreCount"),
        dbus::Error);
    // cpu0's CoreCount is sent as the string "eight", so only a string read succeeds.
    EXPECT_EQ(
        dbus::getProperty<std::string>(bus, inventory, board + "/cpu0", cpuIface, "CoreCount"),
        "eight");
    // An error on Get only: GetAll still answers.
    EXPECT_THROW(
        dbus::getProperty<std::string>(bus, inventory, board + "/cpu0", cpuIface, "Socket"),
        dbus::Error);
    // The fault on Socket covers Get only: GetAll still returns both cpu0 properties of this
    // service, Socket second.
    auto all = dbus::getAllProperties<Value>(bus, inventory, board + "/cpu0", "");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], (Entry{"Socket", std::string("CPU0")}));

    // Absent service.
    try
    {
        // Settings is marked absent in the fixture, so its name is never taken and the bus itself
        // answers ServiceUnknown.
        dbus::getProperty<bool>(bus, "xyz.openbmc_project.Settings", board + "/cpu9", cpuIface,
                                "Present");
        FAIL() << "no error";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
    }
}

TEST_F(FakeServicesTest, SetOfAssertedIsLoggedAndVisible)
{
    const std::string leds = "xyz.openbmc_project.LED.GroupManager";
    const std::string group = "/xyz/openbmc_project/led/groups/status_critical";
    int changes = 0;
    // Counts PropertiesChanged signals on the LED group path; the callback runs only while
    // bus.process() is called.
    auto match = bus.addMatch("type='signal',member='PropertiesChanged',path='" + group + "'",
                              [&](dbus::Message&) { ++changes; });

    dbus::setProperty(bus, leds, group, "xyz.openbmc_project.Led.Group", "Asserted", true);
    EXPECT_TRUE(
        dbus::getProperty<bool>(bus, leds, group, "xyz.openbmc_project.Led.Group", "Asserted"));
    // Filtering by member and interface returns only Properties.Set calls, not the Get made just
    // before.
    auto sets = sim::calls("Set", "org.freedesktop.DBus.Properties");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["service"], leds);
    EXPECT_EQ(sets[0]["path"], group);
    EXPECT_EQ(sets[0]["args"],
              sim::Json::parse(R"(["xyz.openbmc_project.Led.Group", "Asserted", true])"));
    // Setting the same value again changes nothing.
    dbus::setProperty(bus, leds, group, "xyz.openbmc_project.Led.Group", "Asserted", true);
    // Drains pending messages until a signal has arrived; two sets of true with one real change
    // should give exactly one signal.
    EXPECT_TRUE(sim::waitUntil([&] {
        while (bus.process())
            ;
        return changes >= 1;
    }));
    EXPECT_EQ(changes, 1);

    // Wrong type and read-only properties are refused.
    EXPECT_THROW(dbus::setProperty(bus, leds, group, "xyz.openbmc_project.Led.Group", "Asserted",
                                   std::string("yes")),
                 dbus::Error);
    // CoreCount on cpu1 is read-only, so even a uint16_t value is refused.
    EXPECT_THROW(
        dbus::setProperty(bus, inventory, board + "/cpu1", cpuIface, "CoreCount", uint16_t{2}),
        dbus::Error);
    // The refused sets left the earlier true in place.
    EXPECT_TRUE(
        dbus::getProperty<bool>(bus, leds, group, "xyz.openbmc_project.Led.Group", "Asserted"));
}

TEST_F(FakeServicesTest, TestsCanStartServicesOfTheirOwn)
{
    // A second fake instance with its own name and no mapper; its log is its own, so extra.calls
    // sees exactly the one Get made through it.
    auto extra = sim::FakeServices::fromJson(sim::Json::parse(R"({
          "mapper": false,
          "services": [{"name": "xyz.openbmc_project.Radius.Config",
            "objects": [{"path": "/xyz/openbmc_project/radius/config",
              "interfaces": [{"name": "xyz.openbmc_project.Radius.Config",
                "properties": [{"name": "Enabled", "type": "b", "value": true}]}]}]}]})"),
                                             "radius");
    EXPECT_TRUE(dbus::getProperty<bool>(bus, "xyz.openbmc_project.Radius.Config",
                                        "/xyz/openbmc_project/radius/config",
                                        "xyz.openbmc_project.Radius.Config", "Enabled"));
    EXPECT_EQ(extra.calls("Get").size(), 1u);
    // After stop the name is gone and the same Get fails.
    extra.stop();
    EXPECT_THROW(dbus::getProperty<bool>(bus, "xyz.openbmc_project.Radius.Config",
                                         "/xyz/openbmc_project/radius/config",
                                         "xyz.openbmc_project.Radius.Config", "Enabled"),
                 dbus::Error);
    // 300 does not fit type y, a single byte, so fromJson throws.
    EXPECT_THROW(sim::FakeServices::fromJson(sim::Json::parse(R"({"services": [{"name": "a.b",
                       "objects": [{"path": "/x", "interfaces": [{"name": "a.b",
                         "properties": [{"name": "P", "type": "y", "value": 300}]}]}]}]})"),
                                             "bad"),
                 std::runtime_error);
}

} // namespace

namespace
{

TEST_F(FakeServicesTest, ManagedObjectsBelowTheManagerInFixtureOrder)
{
    using Props = std::vector<std::pair<std::string, Value>>;
    using Objects =
        std::vector<std::pair<dbus::ObjectPath, std::vector<std::pair<std::string, Props>>>>;
    // GetManagedObjects lists the objects below /test/managed, without the manager's own object,
    // in fixture order: b before a/deep regardless of how the paths sort.
    auto reply = bus.callMethod("xyz.openbmc_project.Test.Managed", "/test/managed",
                                "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    auto objects = reply.read<Objects>();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].first.str, "/test/managed/b");
    ASSERT_EQ(objects[0].second.size(), 1u);
    EXPECT_EQ(objects[0].second[0].first, "t.Entry");
    // Properties come back in their declared order, not sorted by name.
    EXPECT_EQ(objects[0].second[0].second,
              (Props{{"Second", std::string("two")}, {"First", true}}));
    EXPECT_EQ(objects[1].first.str, "/test/managed/a/deep");

    // The object at the manager's path still answers its properties.
    EXPECT_EQ(dbus::getProperty<int32_t>(bus, "xyz.openbmc_project.Test.Managed", "/test/managed",
                                         "t.Root", "X"),
              1);
}

} // namespace
