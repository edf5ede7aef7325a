// Which service a table row is read from, and texts of properties that are
// absent or empty.

#include "fixture_json.hpp"
#include "table_rows.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace vtest;

// The same path is served by two services. The row comes from the one listed first, and only that
// service receives a GetAll.
TEST(TableSources, GetAllGoesToTheObjectsFirstService)
{
    const std::string cpu0 = std::string(motherboard) + "/cpu0";
    const char* cpu = "xyz.openbmc_project.Inventory.Item.Cpu";
    auto fake = sim::FakeServices::fromJson(
        platform({service("xyz.openbmc_project.Inventory.Manager",
                          {object(cpu0, cpu, {text("Version", "first")})}),
                  service("xyz.openbmc_project.Smbios.MDR_V2",
                          {object(cpu0, cpu, {text("Version", "second")})})}),
        "tables-twoservices");
    Rows<CpuInfoEntry, freeCpuInfoEntry> t;
    ASSERT_EQ(getCpuTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(str(t[0].version), "first");
    auto getAlls = fake.calls("GetAll");
    ASSERT_EQ(getAlls.size(), 1u);
    EXPECT_EQ(getAlls[0]["service"], "xyz.openbmc_project.Inventory.Manager");
}

// An empty InterfaceName still yields a row, with dashes and origin 3. No address lookup is made,
// so only one GetSubTree call happens.
TEST(TableSources, AnEmptyInterfaceNameReadsNoAddresses)
{
    const char* eth = "xyz.openbmc_project.Network.EthernetInterface";
    const char* ip = "xyz.openbmc_project.Network.IP";
    auto fake = sim::FakeServices::fromJson(
        platform(
            {service("xyz.openbmc_project.Network",
                     {object("/xyz/openbmc_project/network/eth0", eth, {text("InterfaceName", "")}),
                      object("/xyz/openbmc_project/network/eth0/ipv4/a", ip,
                             {text("Address", "10.0.0.2")})})}),
        "tables-emptyname");
    Rows<BmcNetworkInfoEntry, freeBmcNetworkInfoEntry> t;
    ASSERT_EQ(getNetworkTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(str(t[0].interfaceName), "");
    EXPECT_EQ(str(t[0].ipAddress), "-");
    EXPECT_EQ(str(t[0].netmask), "-");
    EXPECT_EQ(t[0].addressOrigin, 3);
    EXPECT_EQ(fake.calls("GetSubTree").size(), 1u); // the interfaces only
}

// A sensor with no Value property still yields a row: its name is the last path segment, its value
// "-" and its unit the text after "Unit.".
TEST(TableSources, ASensorWithoutValueShowsADash)
{
    auto fake = sim::FakeServices::fromJson(
        platform(
            {service("xyz.openbmc_project.HwmonTempSensor",
                     {object("/xyz/openbmc_project/sensors/temperature/novalue",
                             "xyz.openbmc_project.Sensor.Value",
                             {text("Unit", "xyz.openbmc_project.Sensor.Value.Unit.DegreesC")})})}),
        "tables-novalue");
    Rows<BmcSensorEntry, freeBmcSensorEntry> t;
    ASSERT_EQ(getTempTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(str(t[0].name), "novalue");
    EXPECT_EQ(str(t[0].value), "-");
    EXPECT_EQ(str(t[0].unit), "DegreesC");
}
