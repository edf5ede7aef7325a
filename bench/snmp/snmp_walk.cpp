// Cost of serving the server-information tree: the real snmpd with libfenwra
// on the fake services at 10, 100 and 1000 rows per table, against a
// reference module in the same agent that serves a tree of the same shape
// (the plug-in's own answers, copied) from memory. Runs inside
// sim/sandbox --net.
//
// Warm: snmpwalk and snmpbulkwalk of the whole tree, caches loaded; plug-in
// at most 1.2x the reference; medians of warmRepeats(n). Cold, per bus table: the first
// GET after the agent's cache was emptied (nsCacheStatus = empty) less a warm
// GET, at most 1.5x the bus calls libvantic makes for it made bare with
// sd-bus (and, for the drive table, the same libgorvin calls); medians of
// coldRepeats(n). The two sides are taken in turn.
//
// The RAID library stand-in serves n drives on n controllers (one each), so
// that the RAID tables have n rows; the drive table has n Disk objects and
// the n RAID drives.

#include <bench/drive_table_set.hpp>
#include <bench/table_set.hpp>
#include <sim/snmp_agent.hpp>

#include <sim/gorvin_fixture.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

using namespace bench;
using fenwra::test::SnmpAgent;
using fenwra::test::ToolResult;
using fenwra::test::Varbind;

namespace
{

const std::string pluginTree = "1.3.6.1.4.1." + std::to_string(FENWRA_ENTERPRISE_NUMBER);
// Another enterprise number of as many octets.
const std::string referenceTree = "1.3.6.1.4.1." + std::to_string(FENWRA_ENTERPRISE_NUMBER + 1);

struct TableOid
{
    const char* name; // as in allTables()
    const char* oid;  // below the enterprise number
    int maxColumn;
};

const TableOid tableOids[] = {
    {"CPU", "1.1.1.2.1", 16},
    {"memory", "1.1.1.3.1", 14},
    {"PCIe", "1.1.1.4.1", 5},
    {"HDD (n Disk objects, n RAID drives)", "1.1.1.5.1", 13},
    {"power supply", "1.1.1.6.1", 7},
    {"net adapter", "1.1.1.7.1", 7},
    {"net port (one per adapter)", "1.1.1.8.1", 10},
    {"RAID HDD (n drives)", "1.1.1.9.1", 5},
    {"RAID controller (n drives)", "1.1.1.10.1", 18},
    {"GPU", "1.1.1.11.1", 9},
    {"temperature", "1.1.2.1.1", 14},
    {"fan", "1.1.2.2.1", 14},
    {"voltage", "1.1.2.3.1", 14},
    {"current", "1.1.2.4.1", 14},
    {"power", "1.1.2.5.1", 14},
    {"BMC network (one address each)", "1.2.1.1", 9},
    {"PWM", "1.3.2.1", 14},
};

std::vector<Table> allTables()
{
    std::vector<Table> all = tables();
    for (auto& t : driveTables())
        all.push_back(std::move(t));
    return all;
}

// Every table's objects at n, in one fixture: services of the same name
// merged, the adapter fixture once (it holds the ports too).
sim::Json platform(int n)
{
    std::map<std::string, sim::Json> byService;
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const Table& t : allTables())
    {
        sim::Json f = t.fixture(n);
        if (!seen.insert(f.dump()).second)
            continue;
        for (auto& s : f["services"])
        {
            std::string name = s["name"];
            if (!byService.count(name))
            {
                order.push_back(name);
                byService[name] = sim::Json::array();
            }
            for (auto& o : s["objects"])
                byService[name].push_back(o);
        }
    }
    std::vector<std::pair<std::string, sim::Json>> list;
    for (auto& name : order)
        list.emplace_back(name, byService[name]);
    return services(list);
}

bool within(const std::string& oid, const std::string& prefix)
{
    return oid.size() > prefix.size() && oid.compare(0, prefix.size(), prefix) == 0 &&
           oid[prefix.size()] == '.';
}

std::string octets(const std::string& hex)
{
    std::string out;
    for (char c : hex)
        if (c != ' ')
            out += c;
    return out.empty() ? "-" : out;
}

std::string typeAndValue(const Varbind& v)
{
    return v.type == "INTEGER" ? "i " + v.value : "s " + octets(v.value);
}

// The reference's tree file from a walk of the plug-in's tree.
std::size_t writeReferenceTree(const std::vector<Varbind>& walk, const std::string& path)
{
    std::ofstream out(path);
    std::map<std::string, std::vector<std::string>> cells;
    std::size_t n = 0;
    for (const Varbind& v : walk)
    {
        if (!within(v.oid, pluginTree))
            continue;
        std::string rest = v.oid.substr(pluginTree.size() + 1);
        bool inTable = false;
        for (const TableOid& t : tableOids)
            if (within(rest, std::string(t.oid) + ".1"))
            {
                // COLUMN.ROW after the entry
                std::string cell = rest.substr(std::string(t.oid).size() + 3);
                auto dot = cell.find('.');
                cells[t.oid].push_back("C " + cell.substr(0, dot) + " " + cell.substr(dot + 1) +
                                       " " + typeAndValue(v));
                inTable = true;
            }
        if (!inTable)
            out << "S " << referenceTree << "." << rest.substr(0, rest.size() - 2) << " "
                << typeAndValue(v) << "\n";
        ++n;
    }
    for (const TableOid& t : tableOids)
    {
        out << "T " << referenceTree << "." << t.oid << " " << t.maxColumn << "\n";
        for (auto& line : cells[t.oid])
            out << line << "\n";
    }
    return n;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <typename F>
double timed(F&& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return seconds(t0);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A whole walk at 10 rows lasts tens of milliseconds, much of it the tool's
// start: more repetitions there too.
int warmRepeats(int rows)
{
    return rows >= 1000 ? 3 : rows >= 100 ? 5 : 11;
}
// The tables' cache time-out, seconds.
constexpr double cachePeriod = 60;

// A cold load at 10 or 100 rows lasts a few milliseconds, where a moment's
// load on the machine weighs heavily: more repetitions there.
int coldRepeats(int rows)
{
    return rows >= 1000 ? 7 : rows >= 100 ? 15 : 31;
}

// A connection of the bare loop's own, opened just before it is used: the
// bus daemon drops a connection that has not finished its handshake within
// its authentication time-out, and sd-bus completes the handshake only at
// the first call.
struct BareBus
{
    sd_bus* bus = nullptr;
    BareBus() { check(sd_bus_open_system(&bus), "system bus"); }
    ~BareBus() { sd_bus_flush_close_unref(bus); }
    BareBus(const BareBus&) = delete;
    BareBus& operator=(const BareBus&) = delete;
};

// A v2c session of net-snmp's client library: a GET in-process, without the
// start of a tool that would hide a load of a few milliseconds.
class Session
{
  public:
    explicit Session(const char* community)
    {
        netsnmp_session s;
        snmp_sess_init(&s);
        s.peername = const_cast<char*>("udp:127.0.0.1:16100");
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
        s.community_len = std::strlen(community);
        s.timeout = 3000000;
        s.retries = 0;
        session_ = snmp_open(&s);
        if (!session_)
            throw std::runtime_error("snmp_open failed");
    }
    ~Session() { snmp_close(session_); }

    // GET of `name`, or a SET to the INTEGER `value`.
    void request(const std::string& name, const long* value = nullptr)
    {
        send(name, value ? SNMP_MSG_SET : SNMP_MSG_GET, value);
    }
    void next(const std::string& name) { send(name, SNMP_MSG_GETNEXT, nullptr); }

  private:
    void send(const std::string& name, int command, const long* value)
    {
        oid id[MAX_OID_LEN];
        size_t length = MAX_OID_LEN;
        if (!read_objid(name.c_str(), id, &length))
            throw std::runtime_error("bad OID " + name);
        netsnmp_pdu* pdu = snmp_pdu_create(command);
        if (value)
            snmp_pdu_add_variable(pdu, id, length, ASN_INTEGER, value, sizeof *value);
        else
            snmp_add_null_var(pdu, id, length);
        netsnmp_pdu* response = nullptr;
        int status = snmp_synch_response(session_, pdu, &response);
        long error = response ? response->errstat : -1;
        bool ok = status == STAT_SUCCESS && error == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        if (!ok)
            throw std::runtime_error("request of " + name + " failed: status " +
                                     std::to_string(status) + ", error " + std::to_string(error));
    }

    netsnmp_session* session_ = nullptr;
};

// nsCacheStatus of a table's cache (indexed by the table's OID).
std::string cacheStatus(const std::string& table)
{
    return "1.3.6.1.4.1.8072.1.5.3.1.3." + table;
}

// Table objects the services have been asked for so far: a table load reads
// each of its objects with one GetAll; the scalars read with Get.
std::size_t tableReads(const sim::FakeServices& fake)
{
    std::ifstream log(fake.logPath());
    std::size_t n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find("\"member\":\"GetAll\"") != std::string::npos;
    return n;
}

// A walk of the whole tree at 1000 rows outlasts a good part of the 60 s
// cache period, so caches loaded by an earlier walk would expire inside the
// timed one. Empties every table's cache and loads it again just before, in
// tree order.
void loadTables(Session& reader, Session& writer)
{
    const long empty = 3;
    for (const TableOid& t : tableOids)
    {
        std::string table = pluginTree + "." + t.oid;
        writer.request(cacheStatus(table), &empty);
        reader.next(table);
    }
}

} // namespace

int run(int argc, char** argv)
{
    std::vector<int> sizes = {10, 100, 1000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    ::setenv("MIBS", "", 1);
    init_snmp("snmp-walk");
    bool met = true;
    std::string warmRows, coldRows;
    for (int n : sizes)
    {
        auto fake = sim::FakeServices::fromJson(platform(n), "snmp-walk");
        // Read by the stand-in in snmpd and in this process alike.
        sim::GorvinFixture raid(drive::raidDrivesOn(n, n), "snmp-walk-raid");
        sim::TempDir dir("snmp-bench");
        std::string treeFile = dir.path() + "/reference.tree";
        std::size_t objects;
        {
            SnmpAgent plugin(FENWRA_MODULE);
            objects = writeReferenceTree(plugin.run("snmpwalk", {pluginTree}).varbinds, treeFile);
        }
        ::setenv("SNMP_REFERENCE_TREE", treeFile.c_str(), 1);
        SnmpAgent agent(FENWRA_MODULE, 16100, "dlmod reference " FENWRA_REFERENCE_MODULE "\n");
        Session reader("public"), writer("private");

        for (const char* tool : {"snmpwalk", "snmpbulkwalk"})
        {
            // Loads every cache; checks that both trees answer alike.
            std::size_t a = agent.run(tool, {pluginTree}).varbinds.size();
            std::size_t b = agent.run(tool, {referenceTree}).varbinds.size();
            if (a != b || a != objects)
            {
                std::fprintf(
                    stderr, "%s at %d rows: %zu objects from the plug-in, %zu from the reference\n",
                    tool, n, a, b);
                return 1;
            }
            std::vector<double> plugin, reference;
            auto referenceWalk = [&] {
                reference.push_back(timed([&] { agent.run(tool, {referenceTree}); }));
            };
            for (int i = 0; i < warmRepeats(n); ++i)
            {
                // Either side first in turn; the tables are loaded just
                // before the plug-in's walk.
                if (i % 2)
                    referenceWalk();
                auto loaded = std::chrono::steady_clock::now();
                loadTables(reader, writer);
                std::size_t before = tableReads(fake);
                plugin.push_back(timed([&] { agent.run(tool, {pluginTree}); }));
                // The RAID tables leave no trace in the services' log: no
                // cache may have outlived its period since the loads began.
                std::size_t reads = tableReads(fake) - before;
                if (reads || seconds(loaded) >= cachePeriod)
                {
                    std::fprintf(stderr,
                                 "%s at %d rows: %zu table objects read inside a warm walk of "
                                 "%.1f s, %.1f s after the tables were loaded (a cache may "
                                 "have expired); no figure\n",
                                 tool, n, reads, plugin.back(), seconds(loaded));
                    return 1;
                }
                if (i % 2 == 0)
                    referenceWalk();
            }
            double p = median(plugin), r = median(reference);
            met = met && p <= 1.2 * r;
            char line[200];
            std::snprintf(line, sizeof line, "| %s | %d | %zu | %.3f | %.3f | %.2f |\n", tool, n,
                          objects, p, r, p / r);
            warmRows += line;
            std::fputs(line, stdout);
            std::fflush(stdout);
        }

        BareBus bus;
        for (const Table& t : allTables())
        {
            if (!t.overDbus)
                continue;
            const TableOid* at = nullptr;
            for (const TableOid& o : tableOids)
                if (t.name == std::string(o.name))
                    at = &o;
            if (!at)
                throw std::logic_error(std::string("no OID for table ") + t.name);
            std::string table = pluginTree + "." + at->oid;
            std::string status = cacheStatus(table);
            std::string cell = table + ".1.1.1";
            auto coldLoad = [&] {
                const long empty = 3;
                writer.request(status, &empty);
                double first = timed([&] { reader.request(cell); });
                double warm = timed([&] { reader.request(cell); });
                return first - warm;
            };
            std::vector<double> cold, bare;
            for (int i = 0; i < coldRepeats(n); ++i)
            {
                // Either side first in turn, so that neither always follows
                // the other's traffic.
                if (i % 2)
                    bare.push_back(timed([&] { t.bare(bus.bus); }));
                cold.push_back(coldLoad());
                if (i % 2 == 0)
                    bare.push_back(timed([&] { t.bare(bus.bus); }));
            }
            double c = median(cold), b = median(bare);
            met = met && c <= 1.5 * b;
            char line[200];
            std::snprintf(line, sizeof line, "| %s | %d | %.2f | %.2f | %.2f |\n", t.name, n,
                          1e3 * c, 1e3 * b, c / b);
            coldRows += line;
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
    }
    std::printf("\nWarm (seconds per walk of the whole tree, medians of %d, %d and %d at 10, "
                "100 and 1000 rows):\n\n"
                "| tool | rows per table | objects | plug-in | reference | ratio |\n"
                "|---|---|---|---|---|---|\n%s\n"
                "Table objects read inside the timed warm walks: none (tables loaded just "
                "before each).\n",
                warmRepeats(10), warmRepeats(100), warmRepeats(1000), warmRows.c_str());
    std::printf("\nCold (ms per table load, medians of %d, %d and %d at 10, 100 and 1000 "
                "rows):\n\n"
                "| table | rows | first GET less a warm GET | bare bus calls | ratio |\n"
                "|---|---|---|---|---|\n%s",
                coldRepeats(10), coldRepeats(100), coldRepeats(1000), coldRows.c_str());
    std::printf("\ntargets (warm within 1.2x the reference, cold within 1.5x the bare calls): %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 2;
}

int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "snmp-walk: %s\n", e.what());
        return 1;
    }
}
