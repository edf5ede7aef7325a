// Table getters with an absent mapper, failing reads and no adapter.

#include "fixture_json.hpp"
#include "table_rows.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace vtest;

namespace
{

// Each getter's outputs are left as they were: a marker pointer and count.
template <typename Record>
void expectOutputsUntouched(int (*getter)(Record**, int*), int expected)
{
    // The marker pointer and the count 7 are sentinels; the getter must leave both exactly as they
    // were.
    Record marker{};
    Record* rows = &marker;
    int count = 7;
    // expected is the return code. Most callers pass -1, but the outputs must stay untouched even
    // when the getter returns 0.
    EXPECT_EQ(getter(&rows, &count), expected);
    EXPECT_EQ(rows, &marker);
    EXPECT_EQ(count, 7);
}

} // namespace

TEST(TableFaults, NoMapperEveryTableFails)
{
    // The fixture is built with platform's flag set to false. Every table getter must then return
    // -1 without writing its outputs.
    auto fake = sim::FakeServices::fromJson(
        platform(
            {service("xyz.openbmc_project.Inventory.Manager",
                     {object(std::string(motherboard) + "/cpu0",
                             "xyz.openbmc_project.Inventory.Item.Cpu", {text("Version", "v")})})},
            false),
        "tables-nomapper");
    expectOutputsUntouched(getCpuTableInfo, -1);
    expectOutputsUntouched(getMemoryTableInfo, -1);
    expectOutputsUntouched(getPcieTableInfo, -1);
    expectOutputsUntouched(getPsuTableInfo, -1);
    expectOutputsUntouched(getGpuInfoEntry, -1);
    // A braced list of function pointers only deduces when all have one type. The six sensor
    // getters share the BmcSensorEntry signature, so one loop covers them.
    for (auto getter : {getTempTableInfo, getFanTableInfo, getVoltageTableInfo, getCurrentTableInfo,
                        getPowerTableInfo, getPwmTableInfo})
        expectOutputsUntouched(getter, -1);
    expectOutputsUntouched(getNetworkTableInfo, -1);
    expectOutputsUntouched(getNetAdapterTableInfo, -1);
    expectOutputsUntouched(getNetPortTableInfo, -1);
    // Failing early means no object is ever read with GetAll.
    EXPECT_TRUE(fake.calls("GetAll").empty());
}

// cpu0 reads fine but cpu1's GetAll fails. The getter returns -1 and hands out no rows, not even
// cpu0's.
TEST(TableFaults, GetAllErrorInTheMiddleHandsNothingOut)
{
    const std::string cpu = "xyz.openbmc_project.Inventory.Item.Cpu";
    auto fake = sim::FakeServices::fromJson(
        platform({service(
            "xyz.openbmc_project.Inventory.Manager",
            {object(std::string(motherboard) + "/cpu0", cpu, {text("Version", "a")}),
             object(std::string(motherboard) + "/cpu1", cpu, {text("Version", "b")}, getAllFails),
             object(std::string(motherboard) + "/cpu2", cpu, {text("Version", "c")})})}),
        "tables-midfail");
    expectOutputsUntouched(getCpuTableInfo, -1);
    // Reading stops at the failure: cpu0 and cpu1 were read, cpu2 never was.
    EXPECT_EQ(fake.calls("GetAll").size(), 2u); // the third is not read
}

// A failing read of eth0's address object keeps the eth0 row, but with dashes for address and
// netmask and origin 3. eth1's address reads normally, giving origin 2. The fixture gives eth1 no
// prefix length, and its mask is the one netmaskText gives for 0.
TEST(TableFaults, FailingAddressReadGivesNoAddress)
{
    const std::string eth = "xyz.openbmc_project.Network.EthernetInterface";
    const std::string ip = "xyz.openbmc_project.Network.IP";
    auto fake = sim::FakeServices::fromJson(
        platform({service(
            "xyz.openbmc_project.Network",
            {object("/xyz/openbmc_project/network/eth0", eth, {text("InterfaceName", "eth0")}),
             object("/xyz/openbmc_project/network/eth0/ipv4/a", ip, {text("Address", "10.0.0.2")},
                    getAllFails),
             object("/xyz/openbmc_project/network/eth1", eth, {text("InterfaceName", "eth1")}),
             object("/xyz/openbmc_project/network/eth1/ipv4/b", ip,
                    {text("Address", "10.0.1.2")})})}),
        "tables-address");
    // Rows frees each record and then the array when the test ends.
    Rows<BmcNetworkInfoEntry, freeBmcNetworkInfoEntry> t;
    ASSERT_EQ(getNetworkTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(str(t[0].interfaceName), "eth0");
    EXPECT_EQ(str(t[0].ipAddress), "-");
    EXPECT_EQ(str(t[0].netmask), "-");
    EXPECT_EQ(t[0].addressOrigin, 3);
    EXPECT_EQ(str(t[1].ipAddress), "10.0.1.2");
    EXPECT_EQ(str(t[1].netmask), "0.0.0.0");
    EXPECT_EQ(t[1].addressOrigin, 2);
}

// nic1's port read fails. The result keeps only nic0's two ports, so count is 2 and t[1] is nic0's
// p1.
TEST(TableFaults, SecondAdaptersPortsFailingKeepsTheFirstAdapters)
{
    auto fake = sim::FakeServices::fromJson(
        platform(
            {service(mdr, {adapter("nic0"), port("nic0", "p0"), port("nic0", "p1"), adapter("nic1"),
                           port("nic1", "p0", getAllFails), adapter("nic2"), port("nic2", "p0")})}),
        "tables-ports");
    Rows<port_entry, free_port_entry_content> t;
    ASSERT_EQ(getNetPortTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(str(t[0].adapterName), "nic0");
    EXPECT_EQ(str(t[1].name), "p1");
    EXPECT_EQ(str(t[1].macAddress), "p1");
    EXPECT_EQ(str(t[1].dropRate), "-");
    // The third adapter is not read.
    for (auto& c : fake.calls("GetSubTree"))
        EXPECT_NE(c["args"][0], std::string(motherboard) + "/nic2");
}

// An adapter under another service gives the port getter nothing to read from. It returns 0 with
// its outputs untouched, while the adapter table still lists ocp0.
TEST(TableFaults, NoSmbiosAdapterLeavesThePortOutputs)
{
    // An adapter of another service is not the port table's.
    auto fake =
        sim::FakeServices::fromJson(platform({service("xyz.openbmc_project.Inventory.Manager",
                                                      {adapter("ocp0"), port("ocp0", "p0")})}),
                                    "tables-noadapter");
    expectOutputsUntouched(getNetPortTableInfo, 0);
    Rows<adapter_entry, free_adapter_entry_content> adapters;
    ASSERT_EQ(getNetAdapterTableInfo(&adapters.p, &adapters.count), 0);
    EXPECT_EQ(adapters.count, 1);
    EXPECT_EQ(str(adapters[0].model), "ocp0");
    EXPECT_EQ(str(adapters[0].name), "ocp0"); // from the path
}
