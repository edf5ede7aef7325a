// The inventory, sensor and network tables against fixtures/tables.json.

#include "table_rows.hpp"
#include "test_util.hpp"

#include <gtest/gtest.h>

#include <climits>

using namespace vtest;

namespace
{

using CpuRows = Rows<CpuInfoEntry, freeCpuInfoEntry>;
using MemRows = Rows<MemInfoEntry, freeMemInfoEntry>;
using PcieRows = Rows<PcieInfoEntry, freePcieInfoEntry>;
using PsuRows = Rows<PsuInfoEntry, freePsuInfoEntry>;
using GpuRows = Rows<GpuInfoEntry, freeGpuInfoEntry>;
using SensorRows = Rows<BmcSensorEntry, freeBmcSensorEntry>;
using NetRows = Rows<BmcNetworkInfoEntry, freeBmcNetworkInfoEntry>;
using AdapterRows = Rows<adapter_entry, free_adapter_entry_content>;
using PortRows = Rows<port_entry, free_port_entry_content>;

// Parent of the nic adapter objects; the LLDP test builds the expected Set paths from it.
constexpr const char* motherboard = "/xyz/openbmc_project/inventory/system/chassis/motherboard";

// The members of the calls made since `from`, in order.
std::vector<std::string> members(std::size_t from)
{
    std::vector<std::string> out;
    // Each logged call is a JSON object whose "member" field names the called D-Bus method, such
    // as GetSubTree or GetAll.
    for (auto& c : callsSince(from))
        out.push_back(c["member"]);
    return out;
}

// Appends n copies of member to head to spell an expected call sequence: repeat({"GetSubTree"}, 2,
// "GetAll") gives GetSubTree, GetAll, GetAll.
std::vector<std::string> repeat(std::vector<std::string> head, std::size_t n,
                                const std::string& member)
{
    head.insert(head.end(), n, member);
    return head;
}

} // namespace

TEST(InventoryTables, CpuRecords)
{
    // CpuRows pairs the entry type with freeCpuInfoEntry; the getter fills t.p and t.count through
    // the pointers passed.
    CpuRows t;
    ASSERT_EQ(getCpuTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    const CpuInfoEntry& a = t[0];
    EXPECT_EQ(str(a.name), "CPU_0");
    EXPECT_EQ(str(a.manufacturer), "Maker A"); // from the Asset interface
    // A text the fixture lacks reads as "-", while a present but empty text stays "" (architecture
    // below).
    EXPECT_EQ(str(a.version), "-");
    EXPECT_EQ(str(a.partNumber), "P-1");
    EXPECT_EQ(str(a.serialNumber), "S-1");
    EXPECT_EQ(str(a.architecture), ""); // the empty text is kept
    EXPECT_EQ(a.curSpeedMhz, 2400);
    EXPECT_EQ(a.maxSpeedMhz, 3500);
    EXPECT_EQ(a.coreCount, 32);
    EXPECT_EQ(a.threadCount, 64);
    EXPECT_EQ(a.l1CacheKiB, 64);
    EXPECT_EQ(a.l1CacheKiB2, 64);
    EXPECT_EQ(a.l2CacheKiB, 1024);
    EXPECT_EQ(a.l3CacheKiB, INT_MAX); // 99999999999 saturates
    EXPECT_EQ(a.present, 1);
    // Index, valid flag and link are the caller's.
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(a.valid, 0);
    EXPECT_EQ(a.next, nullptr);

    const CpuInfoEntry& b = t[1];
    EXPECT_EQ(str(b.name), "CPU");
    EXPECT_EQ(str(b.manufacturer), "-");
    // A negative integer passes through unchanged and a zero cache size stays 0.
    EXPECT_EQ(b.coreCount, -7);
    EXPECT_EQ(b.l1CacheKiB, 0);
    EXPECT_EQ(b.present, 0);
}

TEST(InventoryTables, MemoryEnumerationsAndNames)
{
    MemRows t;
    ASSERT_EQ(getMemoryTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(str(t[0].name), "dimm0"); // the path's last element
    EXPECT_EQ(str(t[0].manufacturer), "Maker M");
    EXPECT_EQ(str(t[0].partNumber), "");
    // Enumeration values are cut to the text after their last dot, as getLastStr does.
    EXPECT_EQ(str(t[0].memoryType), "DDR4");
    EXPECT_EQ(str(t[0].formFactor), "RDIMM");
    EXPECT_EQ(str(t[0].bankLocator), "BANK 0");
    EXPECT_EQ(str(t[0].deviceLocator), "DIMM A0");
    EXPECT_EQ(str(t[0].ecc), "Unknown");
    EXPECT_EQ(t[0].maxSpeedMhz, 3200);
    EXPECT_EQ(t[0].sizeKB, 33554432);
    EXPECT_EQ(t[0].dataWidth, 64);
    EXPECT_EQ(t[0].present, 1);

    // Object path elements cannot hold a space, so this name comes from a property, not from the
    // path.
    EXPECT_EQ(str(t[1].name), "DIMM B0");
    EXPECT_EQ(str(t[1].memoryType), "Unknown"); // no dot
    EXPECT_EQ(str(t[1].formFactor), "Unknown"); // absent
    EXPECT_EQ(str(t[1].ecc), "SingleBitECC");
    EXPECT_EQ(str(t[1].serialNumber), "-");
    // A size beyond int range saturates to INT_MAX rather than wrapping.
    EXPECT_EQ(t[1].sizeKB, INT_MAX);
}

TEST(InventoryTables, PcieSlots)
{
    PcieRows t;
    ASSERT_EQ(getPcieTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(str(t[0].prettyName), "PCIe Slot 0");
    EXPECT_EQ(str(t[0].manufacturer), "-");
    EXPECT_EQ(str(t[0].locationCode), "Slot 0");
    EXPECT_EQ(t[0].present, 0);
}

TEST(InventoryTables, PowerSuppliesOnlyUnderTheirRoot)
{
    PsuRows t;
    ASSERT_EQ(getPsuTableInfo(&t.p, &t.count), 0);
    // The count of two is the check that supplies outside their root are not listed.
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(str(t[0].name), "psu0");
    EXPECT_EQ(str(t[0].manufacturer), "PSU Maker");
    EXPECT_EQ(str(t[0].firmwareVersion), "-");
    EXPECT_EQ(str(t[1].name), "PSU 1");
    EXPECT_EQ(str(t[1].firmwareVersion), "1.2.3");
    EXPECT_EQ(str(t[1].partNumber), "-");
    for (int i = 0; i < t.count; ++i)
        EXPECT_EQ(str(t[i].ratedPower), "800");
    // Equal texts sit in separate allocations, so freeing one row's ratedPower never frees the
    // other's.
    EXPECT_NE(t[0].ratedPower, t[1].ratedPower); // each row its own text
}

TEST(InventoryTables, GpusOnlyUnderTheMotherboard)
{
    GpuRows t;
    ASSERT_EQ(getGpuInfoEntry(&t.p, &t.count), 0);
    // The count of one is the check that only the motherboard's GPU objects are listed.
    ASSERT_EQ(t.count, 1);
    EXPECT_EQ(str(t[0].cardName), "GPU 0");
    EXPECT_EQ(str(t[0].manufacturer), "Maker G");
    EXPECT_EQ(str(t[0].partNumber), "-");
    EXPECT_EQ(t[0].totalMemory, 24576);
    EXPECT_EQ(t[0].temperature, 45); // "45.00"
    EXPECT_EQ(t[0].fanLevel, 30);
    EXPECT_EQ(t[0].currentPower, 0);
}

TEST(InventoryTables, OneTableReadAndCountAdded)
{
    // Marks where this test's calls begin in the shared log, which earlier tests also wrote to.
    auto before = logSize();
    CpuRows t;
    t.count = 0;
    ASSERT_EQ(getCpuTableInfo(&t.p, &t.count), 0);
    // One GetSubTree to find the CPUs, then one GetAll per row read: two CPUs give two GetAll
    // calls.
    EXPECT_EQ(members(before), repeat({"GetSubTree"}, 2, "GetAll"));

    // The count is added to, the array holds only the rows read.
    PcieRows p;
    p.count = 0;
    // The getter adds the rows it read to *count instead of overwriting it: 5 plus the one PCIe
    // row gives 6.
    int count = 5;
    ASSERT_EQ(getPcieTableInfo(&p.p, &count), 0);
    EXPECT_EQ(count, 6);
    // The owner's count is set to the one row the array holds, not to the summed 6.
    p.count = 1;
}

TEST(InventoryTables, RowFreeingTwiceAndNullArguments)
{
    CpuInfoEntry* rows = nullptr;
    int count = 0;
    ASSERT_EQ(getCpuTableInfo(&rows, &count), 0);
    for (int i = 0; i < count; ++i)
    {
        freeCpuInfoEntry(&rows[i]);
        EXPECT_EQ(rows[i].name, nullptr);
        EXPECT_EQ(rows[i].architecture, nullptr);
        // A second free of the same row is tolerated; the nulled pointers leave it nothing to
        // release.
        freeCpuInfoEntry(&rows[i]);
    }
    EXPECT_EQ(rows[0].l1CacheKiB, 64); // integers stay
    // Freeing the rows releases only their contents; the array itself is released with free().
    std::free(rows);
    // Each free function accepts a null entry.
    freeCpuInfoEntry(nullptr);
    freeBmcSensorEntry(nullptr);
    free_port_entry_content(nullptr);

    // Every call below is refused with -1 before any D-Bus call, which the unchanged log size at
    // the end shows.
    auto before = logSize();
    EXPECT_EQ(getCpuTableInfo(nullptr, &count), -1);
    MemInfoEntry* memory = nullptr;
    EXPECT_EQ(getMemoryTableInfo(&memory, nullptr), -1);
    BmcSensorEntry* sensors = nullptr;
    EXPECT_EQ(
        getCommonSensorTableInfo(&sensors, &count, nullptr, "xyz.openbmc_project.Sensor.Value"),
        -1);
    EXPECT_EQ(getCommonSensorTableInfo(&sensors, &count, "/", nullptr), -1);
    EXPECT_EQ(getNetPortTableInfo(nullptr, &count), -1);
    EXPECT_EQ(setLldpEnalbed("nic0", nullptr, 1), -1);
    EXPECT_EQ(setLldpEnalbed(nullptr, "port0", 1), -1);
    // Refused calls leave the output pointers as they were.
    EXPECT_EQ(sensors, nullptr);
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(logSize(), before);
}

TEST(SensorTables, ThresholdGroupsUnitsAndOrder)
{
    SensorRows t;
    ASSERT_EQ(getTempTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 3);
    // The first sensor has both threshold groups, each with its two alarm flags and its texts with
    // two decimals.
    const BmcSensorEntry& both = t[0];
    EXPECT_EQ(str(both.name), "cpu0_temp");
    EXPECT_EQ(str(both.value), "45.50");
    EXPECT_EQ(both.criticalAlarmHigh, 1);
    EXPECT_EQ(both.criticalAlarmLow, 0);
    EXPECT_EQ(str(both.criticalHigh), "90.00");
    EXPECT_EQ(str(both.criticalLow), "5.00");
    EXPECT_EQ(both.warningAlarmHigh, 0);
    EXPECT_EQ(both.warningAlarmLow, 1);
    EXPECT_EQ(str(both.warningHigh), "80.00");
    EXPECT_EQ(str(both.warningLow), "10.00");
    EXPECT_EQ(str(both.minValue), "-128.00");
    EXPECT_EQ(str(both.maxValue), "127.00");
    EXPECT_EQ(str(both.unit), "DegreesC");

    // Only the warning group is present: every critical text reads "-", and so does the missing
    // WarningLow.
    const BmcSensorEntry& warnings = t[1];
    EXPECT_EQ(warnings.criticalAlarmHigh, 0);
    EXPECT_EQ(str(warnings.criticalHigh), "-");
    EXPECT_EQ(str(warnings.criticalLow), "-");
    EXPECT_EQ(warnings.warningAlarmHigh, 1);
    EXPECT_EQ(warnings.warningAlarmLow, 0);
    EXPECT_EQ(str(warnings.warningHigh), "40.00");
    EXPECT_EQ(str(warnings.warningLow), "-");
    EXPECT_EQ(str(warnings.minValue), "-");
    EXPECT_EQ(str(warnings.unit), "unknown"); // no dot

    // Critical texts without CriticalAlarmHigh: no critical group.
    const BmcSensorEntry& texts = t[2];
    EXPECT_EQ(texts.criticalAlarmHigh, 0);
    EXPECT_EQ(texts.criticalAlarmLow, 0);
    EXPECT_EQ(str(texts.criticalHigh), "-");
    EXPECT_EQ(str(texts.criticalLow), "-");
    EXPECT_EQ(str(texts.warningHigh), "-");
    EXPECT_EQ(str(texts.unit), "unknown"); // absent
}

TEST(SensorTables, EachWrapperItsRoot)
{
    // Each case pairs a wrapper with its row count and the first row's name and unit; null texts
    // mark a wrapper that finds no row.
    struct Case
    {
        int (*getter)(BmcSensorEntry**, int*);
        int rows;
        const char* name;
        const char* unit;
    };
    const Case cases[] = {
        {getFanTableInfo, 1, "fan0", "RPMS"},
        {getVoltageTableInfo, 1, "p12v", ""},
        {getCurrentTableInfo, 1, "psu0_in", "Amperes"},
        {getPowerTableInfo, 1, "Total Power", "Watts"},
        {getPwmTableInfo, 0, nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SensorRows t;
        ASSERT_EQ(c.getter(&t.p, &t.count), 0);
        ASSERT_EQ(t.count, c.rows);
        EXPECT_NE(t.p, nullptr); // also for no row
        if (c.rows == 0)
            continue;
        EXPECT_EQ(str(t[0].name), c.name);
        EXPECT_EQ(str(t[0].unit), c.unit);
    }
    SensorRows fan;
    ASSERT_EQ(getFanTableInfo(&fan.p, &fan.count), 0);
    EXPECT_EQ(str(fan[0].minValue), "0.00"); // MinValue before MaxValue
    EXPECT_EQ(str(fan[0].maxValue), "255.00");
    EXPECT_EQ(str(fan[0].value), "5400.00");
}

TEST(NetworkTables, InterfacesWithTheirFirstAddress)
{
    NetRows t;
    ASSERT_EQ(getNetworkTableInfo(&t.p, &t.count), 0);
    // Seven interfaces, the last of them without InterfaceName.
    ASSERT_EQ(t.count, 7);
    struct Expect
    {
        const char* name;
        const char* ip;
        const char* mask;
        int origin;
    };
    // Per interface, the first address's IP and netmask and its origin code; "-" where no address
    // was read.
    const Expect rows[] = {
        {"eth0", "10.0.0.5", "255.255.255.0", 1},
        {"eth1", "fe80::1", "0.0.0.0", 2},
        {"eth2", "-", "-", 3},
        {"eth3", "10.3.0.7", "255.255.255.255", 1},
        {"eth4", "10.4.0.7", "0.0.0.0", 2},
        {"eth5", "10.5.0.7", "0.0.0.0", 1},
        {"-", "-", "-", 3}, // no InterfaceName: its addresses are not read
    };
    for (int i = 0; i < t.count; ++i)
    {
        // Labels any failure with the interface name.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(str(t[i].interfaceName), rows[i].name);
        EXPECT_EQ(str(t[i].ipAddress), rows[i].ip);
        EXPECT_EQ(str(t[i].netmask), rows[i].mask);
        EXPECT_EQ(t[i].addressOrigin, rows[i].origin);
        // reserved is 0 in every row.
        EXPECT_EQ(t[i].reserved, 0);
    }
    EXPECT_EQ(str(t[0].macAddress), "00:11:22:33:44:00");
    EXPECT_EQ(str(t[0].defaultGateway), "10.0.0.1");
    EXPECT_EQ(t[0].nicEnabled, 1);
    EXPECT_EQ(t[1].nicEnabled, 0);
    // eth2's gateway is an empty text, not "-".
    EXPECT_EQ(str(t[2].defaultGateway), "");
}

TEST(NetworkTables, InterfaceReadsOneAddressTablePerNamedInterface)
{
    auto before = logSize();
    NetRows t;
    ASSERT_EQ(getNetworkTableInfo(&t.p, &t.count), 0);
    auto calls = callsSince(before);
    std::size_t subTrees = 0, getAlls = 0;
    for (auto& c : calls)
    {
        subTrees += c["member"] == "GetSubTree";
        getAlls += c["member"] == "GetAll";
    }
    // Six of the seven interfaces are named, so six address subtrees follow the first listing.
    EXPECT_EQ(subTrees, 1u + 6u); // the interfaces, then each named one's addresses
    EXPECT_EQ(getAlls, 7u + 7u);  // every interface, every address object of them
    // No other method is called.
    EXPECT_EQ(calls.size(), subTrees + getAlls);
}

TEST(NetworkTables, Adapters)
{
    AdapterRows t;
    ASSERT_EQ(getNetAdapterTableInfo(&t.p, &t.count), 0);
    // Three adapters, including ocp0, which the LLDP test below refuses as no SMBIOS adapter.
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(str(t[0].name), "ocp0");
    EXPECT_EQ(str(t[0].manufacturer), "OCP Maker");
    EXPECT_EQ(t[0].portNum, 1);
    EXPECT_EQ(str(t[1].name), "nic0");
    EXPECT_EQ(str(t[1].model), "M0");
    EXPECT_EQ(str(t[1].subModel), "SM");
    EXPECT_EQ(str(t[1].networkTech), "Ethernet");
    EXPECT_EQ(t[1].portNum, 2);
}

TEST(NetworkTables, PortsOfTheSmbiosAdapters)
{
    auto before = logSize();
    PortRows t;
    // Only the SMBIOS adapters' ports are listed; ocp0's port has no row.
    ASSERT_EQ(getNetPortTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 4);
    struct Expect
    {
        const char* adapter;
        const char* name;
        int speed;
        int lldp;
        int link;
        const char* drop;
    };
    // nic0's second port has no Name, so its row shows the object's last path element, port1.
    const Expect rows[] = {
        {"nic0", "Port 0", 25, 1, 1, "0.5%"},
        {"nic0", "port1", 0, 0, 0, "33.3%"},
        {"nic1", "Port 0", 100, 0, 1, "-"},
        {"nic1", "Port 1", 10, 1, 1, "200000.0%"},
    };
    for (int i = 0; i < t.count; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(str(t[i].adapterName), rows[i].adapter);
        EXPECT_EQ(str(t[i].name), rows[i].name);
        EXPECT_EQ(t[i].maxSpeedGbps, rows[i].speed);
        EXPECT_EQ(t[i].lldpEnabled, rows[i].lldp);
        EXPECT_EQ(t[i].phyLink, rows[i].link);
        EXPECT_EQ(str(t[i].dropRate), rows[i].drop);
        EXPECT_EQ(str(t[i].rootBdf), "0000:17:00.0");
        EXPECT_EQ(str(t[i].portType), "SFP28");
    }
    EXPECT_EQ(str(t[0].macAddress), "aa:bb:cc:00:00:00");
    // The adapter listing, then one ports read per adapter.
    EXPECT_EQ(members(before),
              (std::vector<std::string>{"GetSubTree", "GetSubTree", "GetAll", "GetAll",
                                        "GetSubTree", "GetAll", "GetAll"}));
}

TEST(NetworkTables, LldpSwitchWritesThePortObject)
{
    // The rows' texts: nic0's port1 has no Name, nic1's port1 is "Port 1".
    auto written = [](std::size_t from) {
        std::vector<std::pair<std::string, sim::Json>> sets;
        for (auto& c : callsSince(from))
        {
            if (c["member"] != "Set")
                continue;
            EXPECT_EQ(c["service"], "xyz.openbmc_project.Smbios.MDR_V2");
            EXPECT_EQ(c["args"][0], "xyz.openbmc_project.Inventory.Item.NetworkPort");
            EXPECT_EQ(c["args"][1], "LldpEnabled");
            sets.emplace_back(c["path"], c["args"][2]);
        }
        return sets;
    };
    const std::string nics = std::string(motherboard) + "/nic";
    auto before = logSize();
    // A port is named as its row shows it, "port1" for nic0 and "Port 1" for nic1, yet both
    // resolve to objects whose path ends in port1.
    ASSERT_EQ(setLldpEnalbed("nic0", "port1", 1), 0);
    ASSERT_EQ(setLldpEnalbed("nic1", "Port 1", 0), 0);
    auto sets = written(before);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, nics + "0/NetworkPorts/port1");
    // The byte argument is written as a D-Bus boolean.
    EXPECT_EQ(sets[0].second, true);
    EXPECT_EQ(sets[1].first, nics + "1/NetworkPorts/port1");
    EXPECT_EQ(sets[1].second, false);

    PortRows t;
    // Reading the ports again reports the values just written.
    ASSERT_EQ(getNetPortTableInfo(&t.p, &t.count), 0);
    EXPECT_EQ(t[1].lldpEnabled, 1);
    EXPECT_EQ(t[3].lldpEnabled, 0);

    // Writing the opposite values checks both directions for each port.
    before = logSize();
    ASSERT_EQ(setLldpEnalbed("nic0", "port1", 0), 0);
    ASSERT_EQ(setLldpEnalbed("nic1", "Port 1", 2), 0); // any nonzero byte is true
    sets = written(before);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, nics + "0/NetworkPorts/port1");
    EXPECT_EQ(sets[0].second, false);
    EXPECT_EQ(sets[1].first, nics + "1/NetworkPorts/port1");
    EXPECT_EQ(sets[1].second, true);
}

TEST(NetworkTables, LldpNamesNoRowShowsAreRefusedUnsent)
{
    auto before = logSize();
    EXPECT_EQ(setLldpEnalbed("nic1", "port1", 1), -1);    // its row shows "Port 1"
    EXPECT_EQ(setLldpEnalbed("ocp0", "OCP port", 1), -1); // not an SMBIOS adapter
    // An adapter name of 300 characters is refused as well.
    EXPECT_EQ(setLldpEnalbed(std::string(300, 'a').c_str(), "p", 1), -1);
    // Only Set calls are ruled out; reads made while looking the names up are not checked.
    for (auto& c : callsSince(before))
        EXPECT_NE(c["member"], "Set") << c["path"];
}
