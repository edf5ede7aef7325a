// The LLDP switch finds its port as the port table shows it: the adapter by
// its path element, the port by the text of its row.

#include "fixture_json.hpp"
#include "table_rows.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace vtest;

namespace
{

// Second service on the fake bus besides mdr; it is listed before mdr, so it is the first service
// for the shared port and the only one serving ocp0.
constexpr const char* inventory = "xyz.openbmc_project.Inventory.Manager";

// Builds a port object at motherboard/adapter/NetworkPorts/element with a writable LldpEnabled
// that starts false, the property every Set below writes.
sim::Json lldpPort(const std::string& adapter, const std::string& element, const char* name)
{
    sim::Json properties = {
        {{"name", "LldpEnabled"}, {"type", "b"}, {"value", false}, {"writable", true}}};
    // With a null name the object has no Name property, so its row has to show the path element
    // instead.
    if (name)
        properties.push_back(text("Name", name));
    return object(std::string(motherboard) + "/" + adapter + "/NetworkPorts/" + element,
                  portInterface, std::move(properties));
}

// Builds the same path as lldpPort, so each case can state which object its Set should reach.
std::string portPath(const std::string& adapter, const std::string& element)
{
    return std::string(motherboard) + "/" + adapter + "/NetworkPorts/" + element;
}

// 120 characters, so the full port path is longer than 127 characters, which the last lookup case
// relies on.
const std::string longElement(120, 'q');

sim::Json lookupPlatform()
{
    return platform({
        // Listed first: the shared port's first service, and an adapter
        // that is not the port table's.
        service(inventory, {lldpPort("nic0", "shared", "Shared A"), adapter("ocp0"),
                            lldpPort("ocp0", "p0", nullptr)}),
        service(mdr, {adapter("nic0"), lldpPort("nic0", "port0", "Port 0"),
                      lldpPort("nic0", "port1", "port0"), lldpPort("nic0", "p_5f1", nullptr),
                      lldpPort("nic0", "shared", "Shared B"), adapter("nic_2d0"),
                      lldpPort("nic_2d0", "port0", nullptr), adapter("dup"),
                      lldpPort("dup", "a", "same"), lldpPort("dup", "b", "same"), adapter("long"),
                      lldpPort("long", longElement, nullptr)}),
    });
}

// One logged write of LldpEnabled: the service and object it reached and the boolean written. The
// defaulted == lets whole vectors of writes be compared.
struct Written
{
    std::string service;
    std::string path;
    bool value;
    bool operator==(const Written&) const = default;
};

// Lets gtest print a Written when a comparison of write vectors fails.
std::ostream& operator<<(std::ostream& os, const Written& w)
{
    return os << w.service << " " << w.path << " " << w.value;
}

// Walks the fake's call log from index `from` and keeps only the Set calls, so Get and other reads
// made during the lookup are not compared.
std::vector<Written> lldpSets(const sim::FakeServices& fake, std::size_t from)
{
    std::vector<Written> out;
    auto all = fake.log();
    for (std::size_t i = from; i < all.size(); ++i)
    {
        const auto& c = all[i];
        if (c["member"] != "Set")
            continue;
        // Every Set must target LldpEnabled on the port interface; a write to any other property
        // fails the case.
        EXPECT_EQ(c["args"][0], portInterface);
        EXPECT_EQ(c["args"][1], "LldpEnabled");
        out.push_back({c["service"], c["path"], c["args"][2].get<bool>()});
    }
    return out;
}

} // namespace

// Each case passes setLldpEnalbed an adapter and port text, then checks both the result and the
// exact writes that followed.
TEST(PortLookup, TheRowsTextsFindExactlyOnePort)
{
    auto fake = sim::FakeServices::fromJson(lookupPlatform(), "lldp-lookup");

    // The rows as the table shows them.
    Rows<port_entry, free_port_entry_content> t;
    // Reads the port table first, so the cases are tied to the texts the table really shows.
    ASSERT_EQ(getNetPortTableInfo(&t.p, &t.count), 0);
    std::vector<std::pair<std::string, std::string>> shown;
    for (int i = 0; i < t.count; ++i)
        shown.emplace_back(str(t[i].adapterName), str(t[i].name));
    // Rows show the Name where there is one, otherwise the element with its escapes undone (p_5f1
    // shows as p_1, nic_2d0 as nic-0). The shared port has one row, with the first service's Name.
    // ocp0 has no row.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"nic0", "Shared A"}, {"nic0", "Port 0"}, {"nic0", "port0"}, {"nic0", "p_1"},
        {"nic-0", "port0"},   {"dup", "same"},    {"dup", "same"},   {"long", longElement}};
    ASSERT_EQ(shown, expected);

    struct Case
    {
        const char* why;
        std::string adapter, port;
        // Any nonzero enable is written as true: the case passing 2 expects true, and the case
        // passing 0 expects false.
        uint8_t enable;
        // 0 when exactly one port matches, -1 otherwise; on -1 no write may follow.
        int result;
        std::vector<Written> written;
    };
    // A port matches only by its row's text. An element hidden behind a Name, an escaped form, a
    // text shared by two rows, a later service's Name, an adapter without a row, or an unknown
    // adapter all give -1 and no write. The 120-character element still matches.
    const Case cases[] = {
        {"Name differs from the element",
         "nic0",
         "Port 0",
         1,
         0,
         {{mdr, portPath("nic0", "port0"), true}}},
        {"Name equal to a sibling's element",
         "nic0",
         "port0",
         2,
         0,
         {{mdr, portPath("nic0", "port1"), true}}},
        {"the element of a named port", "nic0", "port1", 1, -1, {}},
        {"escaped port element", "nic0", "p_1", 0, 0, {{mdr, portPath("nic0", "p_5f1"), false}}},
        {"escaped form of a port", "nic0", "p_5f1", 1, -1, {}},
        {"escaped adapter element",
         "nic-0",
         "port0",
         1,
         0,
         {{mdr, portPath("nic_2d0", "port0"), true}}},
        {"escaped form of an adapter", "nic_2d0", "port0", 1, -1, {}},
        {"two rows show it", "dup", "same", 1, -1, {}},
        {"first service of the port",
         "nic0",
         "Shared A",
         1,
         0,
         {{inventory, portPath("nic0", "shared"), true}}},
        {"a later service's Name", "nic0", "Shared B", 1, -1, {}},
        {"an adapter of another service", "ocp0", "p0", 1, -1, {}},
        {"no such adapter", "nic9", "Port 0", 1, -1, {}},
        {"a path of more than 127 characters",
         "long",
         longElement,
         1,
         0,
         {{mdr, portPath("long", longElement), true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        // Log size before the call, so lldpSets sees only this case's writes.
        auto before = fake.log().size();
        EXPECT_EQ(setLldpEnalbed(c.adapter.c_str(), c.port.c_str(), c.enable), c.result);
        EXPECT_EQ(lldpSets(fake, before), c.written);
    }
}

// When reading the port's properties fails, the lookup returns -1 before any Set is sent.
TEST(PortLookup, AFailedPortsReadWritesNothing)
{
    auto fake = sim::FakeServices::fromJson(
        platform({service(mdr, {adapter("nic0"), port("nic0", "p0", getAllFails)})}),
        "lldp-readfails");
    EXPECT_EQ(setLldpEnalbed("nic0", "p0", 1), -1);
    EXPECT_TRUE(fake.calls("Set").empty());
}
