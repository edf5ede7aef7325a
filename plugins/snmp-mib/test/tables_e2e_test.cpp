// The tables through the real snmpd: column maps, row ends, empty and failing
// tables, the cache, and the LLDP column's SETs.

#include "agent_fixture.hpp"

#include <sstream>

using namespace fenwra::test;

namespace
{

// One agent serves every Tables test: it is started once in SetUpTestSuite and stopped in
// TearDownTestSuite. Tests that write the LLDP flag therefore put it back to 0, and tests that
// count bus calls compare before and after rather than absolute totals.
Platform platform;

// Object path whose GetAll calls show how often the CPU table is loaded from the bus.
const char* const cpu0 = "/xyz/openbmc_project/inventory/system/chassis/motherboard/cpu0";
// The current sensor whose load fails, so the table at 1.1.2.4.1 stays empty.
const char* const psu0Current = "/xyz/openbmc_project/sensors/current/psu0_current";
// Prefix of the port objects; the port name (p0, p1) is appended, and lldpWrites() takes it back
// off.
const char* const portsOfNic0 =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/nic0/NetworkPorts/";

// The agent's own cache table: columns of an entry, indexed by the OID of
// the table (or of any prefix, for a walk).
enum NsCacheColumn
{
    // The timeout column; the walk over all tables expects 60 in every entry.
    nsCacheTimeout = 2,
    // The status column: writing 3 expires a table's cache (see expire), and the tests read 4 as
    // "cached".
    nsCacheStatus = 3,
};
std::string nsCache(NsCacheColumn column, const std::string& table)
{
    // The result is already a full numeric OID, so callers pass it to platform.agent directly and
    // not through get(), which would apply E again. For example, nsCache(nsCacheStatus,
    // "1.1.1.2.1") gives the status cell of the CPU table's entry.
    return "1.3.6.1.4.1.8072.1.5.3.1." + std::to_string(column) + "." + E(table);
}

std::string decodeHex(const std::string& hex)
{
    // Turns whitespace-separated hex byte tokens into raw characters, for example "41 42" into
    // "AB". A token that is not hex makes stoi throw, which fails the test.
    std::string out;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte)
        out += static_cast<char>(std::stoi(byte, nullptr, 16));
    return out;
}

// "i:N" for an INTEGER, "s:TEXT" for an OCTET STRING, else the type and value.
std::string cell(const Varbind& v)
{
    // The tools print some strings as text and others as hex octets. Decoding both into "s:" lets
    // the expected rows be written as plain text.
    if (v.type == "INTEGER")
        return "i:" + v.value;
    if (v.type == "Hex-STRING")
        return "s:" + decodeHex(v.value);
    if (v.type == "STRING")
        return "s:" + v.value;
    // Any other type keeps its type name, so a failing comparison shows what the agent sent.
    return v.type + "?" + v.value;
}

std::vector<unsigned> subids(const std::string& oid)
{
    // Numeric sub-identifiers let OIDs be compared by value. As vectors, {1,9} sorts before
    // {1,10}, whereas the strings "1.10" and "1.9" sort the other way round.
    std::vector<unsigned> out;
    std::istringstream in(oid);
    std::string part;
    while (std::getline(in, part, '.'))
        out.push_back(static_cast<unsigned>(std::stoul(part)));
    return out;
}

bool noSuchInstance(const Varbind& v)
{
    // The tool reports a missing cell with no type and a value text that starts with "No Such
    // Instance".
    return v.type.empty() && v.value.starts_with("No Such Instance");
}

// A SET that must be refused with `reason` and write nothing.
struct RefusedSet
{
    // Passed to snmpset as they stand; args[0] also labels each failure message.
    std::vector<std::string> args;
    // Matched after "Reason: " in the tool output.
    const char* reason;
};

class Tables : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { platform.start("tables.json"); }
    static void TearDownTestSuite() { platform.stop(); }

    static ToolResult get(const std::vector<std::string>& oids)
    {
        std::vector<std::string> full;
        for (const auto& o : oids)
            full.push_back(E(o));
        return platform.agent->get(full);
    }
    static ToolResult set(const std::vector<std::string>& args)
    {
        return platform.agent->run("snmpset", args);
    }
    static void expectRefused(const RefusedSet& c)
    {
        // The count of bus Set calls must not change, which shows the refused SET wrote nothing,
        // not even the parts of it that were valid.
        std::size_t before = platform.services->calls("Set").size();
        auto r = set(c.args);
        EXPECT_NE(r.status, 0) << c.args[0];
        EXPECT_NE(r.output.find(std::string("Reason: ") + c.reason), std::string::npos)
            << c.args[0] << ": " << r.output;
        EXPECT_EQ(platform.services->calls("Set").size(), before) << c.args[0];
    }
    static std::size_t getAllsOf(const std::string& path)
    {
        // Counts over every GetAll recorded since the suite started, so callers only use
        // differences between two calls.
        std::size_t n = 0;
        for (auto& c : platform.services->calls("GetAll"))
            n += c["path"] == path;
        return n;
    }
    // The LldpEnabled values written, per port name, in order.
    static std::vector<std::pair<std::string, bool>> lldpWrites()
    {
        // Only LldpEnabled Sets are kept, in call order; any other property Set is skipped.
        std::vector<std::pair<std::string, bool>> out;
        for (auto& c : platform.services->calls("Set"))
            if (c["args"][1] == "LldpEnabled")
            {
                std::string path = c["path"];
                // The port is the last path segment, for example "p0" from portsOfNic0 + "p0"; the
                // written value is the Set's third argument read as a bool.
                out.emplace_back(path.substr(path.rfind('/') + 1), c["args"][2].get<bool>());
            }
        return out;
    }
    static void expire(const std::string& table)
    {
        // A failed ASSERT here leaves expire only, not the test that called it.
        auto r = set({nsCache(nsCacheStatus, table), "i", "3"});
        ASSERT_EQ(r.status, 0) << r.output;
    }
};

struct TableCase
{
    const char* oid;
    // rows[i] is the row at table index i + 1, and every row must hold as many cells as rows[0],
    // because the column count is taken from it.
    std::vector<std::vector<std::string>> rows; // columns 1 to max of each row
};

TEST_F(Tables, EveryTableThroughItsColumnMap)
{
    const TableCase cases[] = {
        {"1.1.1.2.1",
         {{"i:1", "s:CPUP0", "s:CpuMaker0", "s:CpuVer0", "s:CpuPN0", "s:CpuSN0", "s:Arch0",
           "i:2001", "i:2002", "i:2003", "i:2004", "i:2005", "i:2005", "i:2006", "i:2007", "i:1"},
          {"i:2", "s:CPUP1", "s:CpuMaker1", "s:CpuVer1", "s:CpuPN1", "s:CpuSN1", "s:Arch1",
           "i:3001", "i:3002", "i:3003", "i:3004", "i:3005", "i:3005", "i:3006", "i:3007", "i:1"}}},
        {"1.1.1.3.1",
         {{"i:1", "s:DIMM A0", "s:DimmMaker", "s:DimmPN", "s:DimmSN", "s:DDR5", "s:RDIMM",
           "s:Bank0", "s:Loc0", "s:SingleBitECC", "i:4800", "i:33554432", "i:64", "i:1"}}},
        // The integer word 4 is column 2.
        {"1.1.1.4.1", {{"i:1", "i:1", "s:Slot 1", "s:SlotMaker", "s:SlotLoc"}}},
        {"1.1.1.5.1",
         {{"i:1", "s:Disk 0", "s:DiskMaker", "s:DiskModel", "s:DiskSN", "s:SSD", "s:NVMe",
           "s:DiskRev", "s:42", "s:32GB/s", "i:35", "i:1024", "i:1"}}},
        {"1.1.1.6.1", {{"i:1", "s:PSU 0", "s:PsuMaker", "s:PsuPN", "s:PsuSN", "s:800", "s:PsuFW"}}},
        {"1.1.1.7.1",
         {{"i:1", "s:NIC 0", "s:NicMaker", "s:NicModel", "s:NicSub", "s:Ethernet", "i:2"}}},
        // Port name (column 2) before the adapter name (column 3).
        {"1.1.1.8.1",
         {{"i:1", "s:p0", "s:nic0", "s:02:00:00:00:01:00", "s:BDF-p0", "s:Type-p0", "i:25", "i:0",
           "i:1", "s:0.5%"},
          {"i:2", "s:p1", "s:nic0", "s:02:00:00:00:01:01", "s:BDF-p1", "s:Type-p1", "i:25", "i:1",
           "i:1", "s:0.5%"}}},
        {"1.1.1.11.1",
         {{"i:1", "s:GPU 0", "s:GpuMaker", "s:GpuPN", "s:GpuSN", "i:24576", "i:61", "i:40",
           "i:250"}}},
        {"1.1.2.1.1",
         {{"i:1", "s:cpu0_temp", "s:40.50", "i:1", "i:0", "s:90.00", "s:-10.00", "i:0", "i:1",
           "s:80.00", "s:0.00", "s:-60.00", "s:140.00", "s:DegreesC"},
          {"i:2", "s:cpu1_temp", "s:41.50", "i:1", "i:0", "s:91.00", "s:-9.00", "i:0", "i:1",
           "s:81.00", "s:1.00", "s:-59.00", "s:141.00", "s:DegreesC"}}},
        {"1.1.2.2.1",
         {{"i:1", "s:fan0", "s:3000.50", "i:1", "i:0", "s:3050.00", "s:2950.00", "i:0", "i:1",
           "s:3040.00", "s:2960.00", "s:2900.00", "s:3100.00", "s:DegreesC"}}},
        {"1.1.2.5.1",
         {{"i:1", "s:psu0_power", "s:400.50", "i:1", "i:0", "s:450.00", "s:350.00", "i:0", "i:1",
           "s:440.00", "s:360.00", "s:300.00", "s:500.00", "s:DegreesC"}}},
        // Strings and integers interleaved.
        {"1.2.1.1",
         {{"i:1", "s:eth0", "i:0", "s:02:00:00:00:00:01", "i:1", "i:1", "s:10.0.0.5",
           "s:255.255.255.0", "s:10.0.0.254"}}},
        {"1.3.2.1",
         {{"i:1", "s:pwm0", "s:60.50", "i:1", "i:0", "s:110.00", "s:10.00", "i:0", "i:1",
           "s:100.00", "s:20.00", "s:-40.00", "s:160.00", "s:DegreesC"}}},
    };
    for (const TableCase& t : cases)
    {
        std::vector<std::string> expected;
        // A walk returns each column over all rows before moving to the next column. For two CPU
        // rows of 16 cells, the expected list is .1.1.1, .1.1.2, .1.2.1, and so on, 32 lines in
        // all.
        for (std::size_t column = 1; column <= t.rows[0].size(); ++column)
            for (std::size_t row = 1; row <= t.rows.size(); ++row)
                expected.push_back(E(t.oid) + ".1." + std::to_string(column) + "." +
                                   std::to_string(row) + " " + t.rows[row - 1][column - 1]);
        std::vector<std::string> walked;
        // The walk covers the whole table, so an extra or a missing varbind fails the comparison
        // just as a wrong value does.
        auto r = platform.agent->run("snmpwalk", {E(t.oid)});
        for (const Varbind& v : r.varbinds)
            walked.push_back(v.oid + " " + cell(v));
        EXPECT_EQ(walked, expected) << t.oid << ": " << r.output;
    }
}

TEST_F(Tables, StringCellsCarryNoNul)
{
    // Column 3 of row 2. hexOctets compares the exact octets, so a trailing NUL in the cell would
    // make the values differ.
    Varbind v = only(get({"1.1.1.2.1.1.3.2"}));
    EXPECT_EQ(v.type, "Hex-STRING");
    EXPECT_EQ(v.value, hexOctets("CpuMaker1"));
}

TEST_F(Tables, RowEnds)
{
    // Index 0 and one past the last row; the other variable is answered.
    auto r = get({"1.1.1.2.1.1.2.0", "1.1.1.2.1.1.2.3", "1.1.1.2.1.1.2.2"});
    // All three varbinds come back: a missing instance is reported per variable and does not fail
    // the whole GET.
    ASSERT_EQ(r.varbinds.size(), 3u) << r.output;
    EXPECT_TRUE(noSuchInstance(r.varbinds[0])) << r.output;
    EXPECT_TRUE(noSuchInstance(r.varbinds[1])) << r.output;
    EXPECT_EQ(cell(r.varbinds[2]), "s:CPUP1");

    // GETNEXT from the last row goes on to the next column, from the last
    // cell of the table into the next table.
    const std::pair<const char*, const char*> next[] = {
        {"1.1.1.2.1.1.2.2", "1.1.1.2.1.1.3.1"},
        {"1.1.1.2.1.1.16.2", "1.1.1.3.1.1.1.1"},
        {"1.1.1.8.1.1.8", "1.1.1.8.1.1.8.1"},
    };
    // The third pair starts at a column OID with no index and must land on that column's first
    // row.
    for (auto [from, to] : next)
    {
        Varbind v = only(platform.agent->run("snmpgetnext", {E(from)}));
        EXPECT_EQ(v.oid, E(to)) << from;
    }
}

TEST_F(Tables, EmptyTablesHaveNoInstances)
{
    // No voltage sensors; no RAID manager for the two RAID tables.
    for (const char* table : {"1.1.2.3.1", "1.1.1.9.1", "1.1.1.10.1"})
    {
        // Column 1 of row 1 is enough, because an empty table has no rows at all.
        Varbind v = only(get({std::string(table) + ".1.1.1"}));
        EXPECT_TRUE(noSuchInstance(v)) << table << ": " << v.value;
    }
    const std::pair<const char*, const char*> next[] = {
        {"1.1.2.3", "1.1.2.5.1.1.1.1"}, // past the failing current sensors too
        {"1.1.1.9", "1.1.1.11.1.1.1.1"},
    };
    for (auto [from, to] : next)
    {
        Varbind v = only(platform.agent->run("snmpgetnext", {E(from)}));
        EXPECT_EQ(v.oid, E(to)) << from;
    }
}

TEST_F(Tables, AFailingTableIsEmptyAndReadAgainAtEachRequest)
{
    // Each of three GETs must issue exactly one new GetAll of the failing sensor, which shows the
    // failure is retried and not cached.
    for (int request = 0; request < 3; ++request)
    {
        std::size_t before = getAllsOf(psu0Current);
        auto r = get({"1.1.2.4.1.1.1.1", "1.1.2.4.1.1.2.1"});
        ASSERT_EQ(r.varbinds.size(), 2u) << r.output;
        EXPECT_TRUE(noSuchInstance(r.varbinds[0])) << r.output;
        EXPECT_TRUE(noSuchInstance(r.varbinds[1])) << r.output;
        EXPECT_EQ(getAllsOf(psu0Current), before + 1) << "request " << request;
    }
    Varbind status = only(platform.agent->get({nsCache(nsCacheStatus, "1.1.2.4.1")}));
    EXPECT_NE(status.value, "4") << "a failed load is not cached";
}

TEST_F(Tables, OneReadPerCacheTimeoutHoweverManyWalks)
{
    // Walks every cache entry whose index starts with E("1"); 17 entries means 17 tables have a
    // cache.
    auto timeouts = platform.agent->run("snmpwalk", {nsCache(nsCacheTimeout, "1")});
    EXPECT_EQ(timeouts.varbinds.size(), 17u) << timeouts.output;
    for (const Varbind& v : timeouts.varbinds)
        EXPECT_EQ(cell(v), "i:60") << v.oid;

    // Expiring first makes the following walks begin from an unloaded cache.
    expire("1.1.1.2.1");
    std::size_t before = getAllsOf(cpu0);
    // 32 varbinds is 2 CPU rows times 16 columns. Three walks plus the GET must together cause a
    // single GetAll of cpu0.
    for (const char* tool : {"snmpwalk", "snmpbulkwalk", "snmpwalk"})
        EXPECT_EQ(platform.agent->run(tool, {E("1.1.1.2.1")}).varbinds.size(), 32u) << tool;
    get({"1.1.1.2.1.1.8.1", "1.1.1.2.1.1.8.2"});
    EXPECT_EQ(getAllsOf(cpu0), before + 1);
    EXPECT_EQ(cell(only(platform.agent->get({nsCache(nsCacheStatus, "1.1.1.2.1")}))),
              "i:4"); // cached

    // A second expiry must cause exactly one more read, on the next request.
    expire("1.1.1.2.1");
    get({"1.1.1.2.1.1.8.1"});
    EXPECT_EQ(getAllsOf(cpu0), before + 2);
}

TEST_F(Tables, ABusChangeShowsAfterTheReload)
{
    // Column 8 of row 1, the LLDP flag of port p0.
    const std::string flag = "1.1.1.8.1.1.8.1";
    // Changes the property on the bus directly, without going through the agent, so the agent only
    // sees it when it reloads.
    auto busSetP0 = [](const char* value) {
        return busSet("xyz.openbmc_project.Smbios.MDR_V2", std::string(portsOfNic0) + "p0",
                      "xyz.openbmc_project.Inventory.Item.NetworkPort", "LldpEnabled",
                      std::string("b ") + value);
    };
    // The first GET after the expiry loads the current bus value into the cache.
    expire("1.1.1.8.1");
    ASSERT_EQ(cell(only(get({flag}))), "i:0");
    ASSERT_TRUE(busSetP0("true"));
    EXPECT_EQ(cell(only(get({flag}))), "i:0") << "still the cached row";
    expire("1.1.1.8.1");
    EXPECT_EQ(cell(only(get({flag}))), "i:1");
    // The bus goes back to false while the cache still holds 1. The agent SET of 0 then succeeds,
    // and the GET that follows must no longer show the cached 1.
    ASSERT_TRUE(busSetP0("false"));
    // A SET that succeeded drops the agent's cache: the next request reloads.
    ASSERT_EQ(set({E(flag), "i", "0"}).status, 0);
    EXPECT_EQ(cell(only(get({flag}))), "i:0");
}

TEST_F(Tables, LldpFlagWrites)
{
    // 0 disables, 1 to 255 enable; the row's own adapter and port.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"255", true}, {"0", false}, {"7", true}};
    // Each SET must add exactly one LldpEnabled write, to p0, with every non-zero value (7
    // included) written as true and 0 as false.
    for (auto [value, enabled] : cases)
    {
        auto before = lldpWrites();
        auto r = set({E("1.1.1.8.1.1.8.1"), "i", value});
        EXPECT_EQ(r.status, 0) << value << ": " << r.output;
        auto after = lldpWrites();
        ASSERT_EQ(after.size(), before.size() + 1) << value;
        EXPECT_EQ(after.back(), std::make_pair(std::string("p0"), enabled)) << value;
    }
    auto calls = platform.services->calls("Set");
    ASSERT_FALSE(calls.empty());
    // The last Set goes to p0's object path; the SET after this check puts the flag back to 0 for
    // the later tests that share the agent.
    EXPECT_EQ(calls.back()["path"], std::string(portsOfNic0) + "p0");
    set({E("1.1.1.8.1.1.8.1"), "i", "0"});
}

TEST_F(Tables, RefusedSetsWriteNothing)
{
    // Values outside 0 to 255 are wrongValue, a string is wrongType, the missing row 3 is
    // noCreation, and other columns or tables are notWritable. A SET that pairs a valid flag with
    // a read-only cell is refused as a whole.
    const RefusedSet cases[] = {
        {{E("1.1.1.8.1.1.8.1"), "i", "256"}, "wrongValue"},
        {{E("1.1.1.8.1.1.8.1"), "i", "-1"}, "wrongValue"},
        {{E("1.1.1.8.1.1.8.1"), "s", "1"}, "wrongType"},
        {{E("1.1.1.8.1.1.8.3"), "i", "1"}, "noCreation"},
        {{E("1.1.1.8.1.1.5.1"), "s", "x"}, "notWritable"},
        {{E("1.1.1.8.1.1.8.1"), "i", "1", E("1.1.1.8.1.1.5.1"), "s", "x"}, "notWritable"},
        {{E("1.1.1.2.1.1.2.1"), "s", "x"}, "notWritable"},
        {{E("1.1.1.2.1.1.8.9"), "i", "1"}, "notWritable"},
        {{E("1.1.2.2.1.1.3.1"), "s", "1"}, "notWritable"},
        {{E("1.2.1.1.1.2.1"), "s", "eth1"}, "notWritable"},
    };
    for (const RefusedSet& c : cases)
        expectRefused(c);
}

TEST_F(Tables, AFailedWriteIsAGenErrAndTheEarlierWriteStays)
{
    auto before = lldpWrites();
    // p1's Set fails on the bus.
    auto r = set({E("1.1.1.8.1.1.8.1"), "i", "1", E("1.1.1.8.1.1.8.2"), "i", "0"});
    // p0 is written first and p1's write fails. The tool reports genError, and p0's write is not
    // undone.
    EXPECT_NE(r.output.find("Reason: (genError)"), std::string::npos) << r.output;
    auto after = lldpWrites();
    // Both writes reached the bus, in the order of the varbinds.
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[before.size()], std::make_pair(std::string("p0"), true));
    EXPECT_EQ(after[before.size() + 1], std::make_pair(std::string("p1"), false));
    set({E("1.1.1.8.1.1.8.1"), "i", "0"});
}

TEST_F(Tables, NoLaterPortIsWrittenAfterAFailedWrite)
{
    auto before = lldpWrites();
    // p1's Set fails on the bus; p0 comes after it in the same SET.
    auto r = set({E("1.1.1.8.1.1.8.2"), "i", "0", E("1.1.1.8.1.1.8.1"), "i", "1"});
    EXPECT_NE(r.output.find("Reason: (genError)"), std::string::npos) << r.output;
    auto after = lldpWrites();
    // Only p1's failed attempt is recorded; p0, which follows it in the SET, is never written.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), std::make_pair(std::string("p1"), false));
    // p0 keeps 0, so no reset is needed after this test.
    EXPECT_EQ(cell(only(get({"1.1.1.8.1.1.8.1"}))), "i:0");
}

// The agent's cache helper asserts that the cache is valid in the SET modes
// after RESERVE1; a load that failed must not reach it there.
void expectNoAssertion(const SnmpAgent& agent)
{
    // The agent's log is searched for the cache helper's assertion text.
    const std::string log = agent.log();
    EXPECT_EQ(log.find("netsnmp_assert"), std::string::npos) << log;
}

TEST_F(Tables, ASetOfAFailingTableIsRefusedAndAssertsNothing)
{
    // The current sensors' load fails; their columns are read-only.
    const RefusedSet cases[] = {
        {{E("1.1.2.4.1.1.2.1"), "s", "x"}, "notWritable"},
        {{E("1.1.2.4.1.1.14.1"), "i", "1"}, "notWritable"},
        {{E("1.1.2.4.1.1.2.1"), "s", "x", E("1.1.1.8.1.1.8.1"), "i", "1"}, "notWritable"},
        {{E("1.1.1.8.1.1.8.1"), "i", "1", E("1.1.2.4.1.1.2.1"), "s", "x"}, "notWritable"},
    };
    for (const RefusedSet& c : cases)
        expectRefused(c);
    // Checked once all four SETs have run, so one log search covers each of them.
    expectNoAssertion(*platform.agent);
}

TEST_F(Tables, WalkOfTheTreeInOidOrder)
{
    auto walk = platform.agent->run("snmpwalk", {E("1")});
    auto bulk = platform.agent->run("snmpbulkwalk", {E("1")});
    // More than 200 varbinds shows that the walk did not stop early, for example at an empty or
    // failing table.
    ASSERT_GT(walk.varbinds.size(), 200u) << walk.output;
    // Strictly increasing sub-identifiers mean numeric OID order with no cell returned twice.
    for (std::size_t i = 1; i < walk.varbinds.size(); ++i)
        EXPECT_LT(subids(walk.varbinds[i - 1].oid), subids(walk.varbinds[i].oid))
            << walk.varbinds[i].oid;
    auto oids = [](const ToolResult& r) {
        std::vector<std::string> out;
        for (const Varbind& v : r.varbinds)
            out.push_back(v.oid);
        return out;
    };
    // GETBULK must return the same OIDs as GETNEXT, in the same order.
    EXPECT_EQ(oids(bulk), oids(walk));
}

// The port table's load fails with the bus down and with the object mapper
// answering an error: its SETs are noCreation, and assert nothing.
TEST(TablesAgent, ASetOfThePortTableWhoseLoadFailsAssertsNothing)
{
    for (const char* fixture : {"tables.json", "mapper-fault.json"})
    {
        SCOPED_TRACE(fixture);
        // A Platform of this test's own, so resetting its services leaves the shared suite agent
        // alone.
        Platform p;
        p.start(fixture);
        // With tables.json the services are reset so that bus calls fail; mapper-fault.json keeps
        // them and gets an error from the object mapper instead.
        const bool busDown = fixture == std::string("tables.json");
        if (busDown)
            p.services.reset();
        // Three attempts, each after a load that failed, must all be refused without an assertion.
        for (int request = 0; request < 3; ++request)
        {
            auto r = p.agent->run("snmpset", {E("1.1.1.8.1.1.8.1"), "i", "1"});
            EXPECT_NE(r.output.find("Reason: noCreation"), std::string::npos) << r.output;
        }
        expectNoAssertion(*p.agent);
        p.stop();
    }
}

TEST(TablesAgent, StopsCleanlyOnceTablesWereRead)
{
    Platform p;
    p.start("tables.json");
    // Walking the whole tree makes every table load before the agent is stopped.
    p.agent->run("snmpwalk", {E("1")});
    // A wait status: WIFEXITED is false if the agent ended by a signal, such as the abort from a
    // failed assertion.
    int status = p.agent->stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.agent->log();
    p.stop();
}

} // namespace
