// Cost of serving the server-information tree: the real snmpd with libfenwra
// on the fake services (every table's objects at 10, 100 and 1000 rows per
// table, and the scalars' objects) against a reference module in the same
// agent that serves a tree of the same shape (the plug-in's own answers,
// copied) from memory. Runs inside sim/sandbox --net.
//
// Warm: GETNEXT and GETBULK walks of the whole tree made in-process with
// net-snmp's client library, caches loaded; medians of warmRepeats(n). The
// scalars read the bus at every request, so beside the ratio to the
// reference the plug-in is set against its floor: the reference's time plus
// the bus round trips of the walk times one bare Get round trip (sd-bus,
// measured in the same run); plug-in at most 1.2x the floor. The tools
// (snmpwalk, snmpbulkwalk) walk both trees once as a cross-check of the
// object counts. Cold, per bus table: the first GET after the agent's cache
// was emptied (nsCacheStatus = empty) less a warm GET, at most 1.5x the bus
// calls libvantic makes for it made bare with sd-bus (and, for the drive
// table, the same libgorvin calls); medians of coldRepeats(n). The two sides
// are taken in turn.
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
#include <sstream>
#include <stdexcept>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

using namespace bench;
using fenwra::test::SnmpAgent;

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

// Adds `from`'s objects to `into` (both a service's object list); an object
// at a path already there gets the interfaces and properties it lacks.
void mergeObjects(sim::Json& into, const sim::Json& from)
{
    for (const auto& o : from)
    {
        sim::Json* same = nullptr;
        for (auto& have : into)
            if (have["path"] == o["path"])
                same = &have;
        if (!same)
        {
            into.push_back(o);
            continue;
        }
        for (const auto& i : o["interfaces"])
        {
            sim::Json* iface = nullptr;
            for (auto& have : (*same)["interfaces"])
                if (have["name"] == i["name"])
                    iface = &have;
            if (!iface)
            {
                (*same)["interfaces"].push_back(i);
                continue;
            }
            for (const auto& p : i["properties"])
            {
                bool known = false;
                for (const auto& have : (*iface)["properties"])
                    known = known || have["name"] == p["name"];
                if (!known)
                    (*iface)["properties"].push_back(p);
            }
        }
    }
}

sim::Json scalarsFixture()
{
    std::ifstream in(FENWRA_SCALARS_FIXTURE);
    if (!in)
        throw std::runtime_error("no fixture " FENWRA_SCALARS_FIXTURE);
    return sim::Json::parse(in);
}

std::set<std::string> scalarPaths()
{
    std::set<std::string> out;
    sim::Json fixture = scalarsFixture();
    for (auto& s : fixture["services"])
        for (auto& o : s["objects"])
            out.insert(o["path"].get<std::string>());
    return out;
}

// Every table's objects at n and the scalars' objects, in one fixture:
// services of the same name merged, the adapter fixture once (it holds the
// ports too).
sim::Json platform(int n)
{
    std::vector<sim::Json> fixtures;
    std::set<std::string> seen;
    for (const Table& t : allTables())
    {
        sim::Json f = t.fixture(n);
        if (seen.insert(f.dump()).second)
            fixtures.push_back(std::move(f));
    }
    fixtures.push_back(scalarsFixture());

    std::map<std::string, sim::Json> byService;
    std::vector<std::string> order;
    for (const sim::Json& f : fixtures)
        for (auto& s : f["services"])
        {
            std::string name = s["name"];
            if (!byService.count(name))
            {
                order.push_back(name);
                byService[name] = sim::Json::array();
            }
            mergeObjects(byService[name], s["objects"]);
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

// One variable of an in-process walk.
struct Var
{
    std::string oid; // dotted, without a leading dot
    u_char type = 0;
    long number = 0;
    std::string octets;
};

std::string dotted(const oid* id, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += (i ? "." : "") + std::to_string(id[i]);
    return out;
}

std::string typeAndValue(const Var& v)
{
    if (v.type == ASN_INTEGER)
        return "i " + std::to_string(v.number);
    if (v.type != ASN_OCTET_STR)
        throw std::runtime_error("unexpected type " + std::to_string(v.type) + " at " + v.oid);
    if (v.octets.empty())
        return "s -";
    std::string hex;
    char buf[3];
    for (unsigned char c : v.octets)
    {
        std::snprintf(buf, sizeof buf, "%02X", c);
        hex += buf;
    }
    return "s " + hex;
}

// The reference's tree file from a walk of the plug-in's tree.
std::size_t writeReferenceTree(const std::vector<Var>& walk, const std::string& path)
{
    std::ofstream out(path);
    std::map<std::string, std::vector<std::string>> cells;
    std::size_t n = 0;
    for (const Var& v : walk)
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

// A whole walk at 10 rows lasts a few milliseconds, where a moment's load on
// the machine weighs heavily: more repetitions there.
int warmRepeats(int rows)
{
    return rows >= 1000 ? 3 : rows >= 100 ? 15 : 31;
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

// One try per request, of this many seconds, in process and through the
// tools: a request that meets a table whose cache has expired waits for its
// cold load, at 1000 rows several seconds on a loaded machine.
constexpr int requestTimeout = 30;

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
        s.timeout = requestTimeout * 1000000L;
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

    // A walk of the subtree `root` as snmpwalk (GETNEXT) or snmpbulkwalk
    // (GETBULK, 10 repetitions) makes it; the number of variables, and the
    // variables themselves into `keep` when given.
    std::size_t walk(const std::string& root, bool bulk, std::vector<Var>* keep = nullptr)
    {
        oid top[MAX_OID_LEN];
        std::size_t topLength = MAX_OID_LEN;
        if (!read_objid(root.c_str(), top, &topLength))
            throw std::runtime_error("bad OID " + root);
        oid at[MAX_OID_LEN];
        std::size_t atLength = topLength;
        std::copy(top, top + topLength, at);
        std::size_t count = 0;
        for (bool more = true; more;)
        {
            netsnmp_pdu* pdu = snmp_pdu_create(bulk ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT);
            if (bulk)
            {
                pdu->non_repeaters = 0;
                pdu->max_repetitions = 10;
            }
            snmp_add_null_var(pdu, at, atLength);
            netsnmp_pdu* response = nullptr;
            int status = snmp_synch_response(session_, pdu, &response);
            if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR)
            {
                if (response)
                    snmp_free_pdu(response);
                throw std::runtime_error("walk of " + root + " failed at " + dotted(at, atLength));
            }
            more = response->variables != nullptr;
            for (netsnmp_variable_list* v = response->variables; v && more; v = v->next_variable)
            {
                if (v->type == SNMP_ENDOFMIBVIEW || v->type == SNMP_NOSUCHOBJECT ||
                    v->type == SNMP_NOSUCHINSTANCE || v->name_length <= topLength ||
                    !std::equal(top, top + topLength, v->name))
                {
                    more = false;
                    break;
                }
                if (snmp_oid_compare(v->name, v->name_length, at, atLength) <= 0)
                {
                    snmp_free_pdu(response);
                    throw std::runtime_error("walk of " + root + " not increasing");
                }
                std::copy(v->name, v->name + v->name_length, at);
                atLength = v->name_length;
                ++count;
                if (keep)
                {
                    Var& var = keep->emplace_back();
                    var.oid = dotted(v->name, v->name_length);
                    var.type = v->type;
                    if (v->type == ASN_INTEGER)
                        var.number = *v->val.integer;
                    else if (v->type == ASN_OCTET_STR)
                        var.octets.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
                }
            }
            snmp_free_pdu(response);
        }
        return count;
    }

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

// The calls the services answered since the last look: each one bus round
// trip. A table load reads each of its objects with one GetAll; of the
// scalars only the firmware versions do (of the software objects).
struct Calls
{
    std::size_t tableReads = 0;
    std::size_t all = 0;
    std::string firstRead; // the path of the first table read
};

class CallLog
{
  public:
    CallLog(const sim::FakeServices& fake, std::set<std::string> scalarPaths) :
        path_(fake.logPath()), scalarPaths_(std::move(scalarPaths))
    {
        since();
    }

    Calls since()
    {
        std::ifstream log(path_);
        log.seekg(at_);
        Calls n;
        std::string line;
        while (std::getline(log, line))
        {
            if (log.eof())
                break; // a line still being written: next time
            at_ += line.size() + 1;
            ++n.all;
            if (line.find("\"member\":\"GetAll\"") != std::string::npos &&
                !scalarPaths_.count(sim::Json::parse(line)["path"].get<std::string>()))
                if (n.tableReads++ == 0)
                    n.firstRead = sim::Json::parse(line)["path"];
        }
        return n;
    }

  private:
    std::string path_;
    std::set<std::string> scalarPaths_;
    std::streamoff at_ = 0;
};

// One bare Get round trip to the services, as a scalar's getter makes it.
double bareGet(sd_bus* bus)
{
    return timed([&] {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        int r = sd_bus_get_property_string(
            bus, "xyz.openbmc_project.Software.BMC.Updater", "/xyz/openbmc_project/software/a1",
            "xyz.openbmc_project.Software.Version", "Version", &error, &value);
        sd_bus_error_free(&error);
        std::free(value);
        check(r, "bare Get");
    });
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

// The tool's own time-out line ("Timeout: No Response from ..."), if it
// printed one.
std::string timeoutLine(const fenwra::test::ToolResult& r)
{
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Timeout:", 0) == 0)
            return line;
    return "";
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
    std::string warmRows, toolRows, coldRows;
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
            Session session("public");
            std::vector<Var> walk;
            session.walk(pluginTree, false, &walk);
            objects = writeReferenceTree(walk, treeFile);
        }
        ::setenv("SNMP_REFERENCE_TREE", treeFile.c_str(), 1);
        SnmpAgent agent(FENWRA_MODULE, 16100, "dlmod reference " FENWRA_REFERENCE_MODULE "\n");
        Session reader("public"), writer("private");
        CallLog log(fake, scalarPaths());

        for (bool bulk : {false, true})
        {
            const char* tool = bulk ? "snmpbulkwalk" : "snmpwalk";
            // Checks that both trees answer alike, in process and through
            // the tool; a tool's walk at 1000 rows outlasts the cache period,
            // so the caches are loaded right before each walk.
            loadTables(reader, writer);
            std::size_t a = reader.walk(pluginTree, bulk);
            loadTables(reader, writer);
            std::size_t b = reader.walk(referenceTree, bulk);
            fenwra::test::ToolResult c, d;
            loadTables(reader, writer);
            double toolPlugin = timed([&] { c = agent.run(tool, {pluginTree}, requestTimeout); });
            loadTables(reader, writer);
            double toolReference =
                timed([&] { d = agent.run(tool, {referenceTree}, requestTimeout); });
            if (a != b || a != objects || c.varbinds.size() != a || d.varbinds.size() != a)
            {
                std::string timeouts;
                for (const auto* r : {&c, &d})
                    if (std::string line = timeoutLine(*r); !line.empty())
                        timeouts += std::string("; ") + tool + " of the " +
                                    (r == &c ? "plug-in" : "reference") + ": \"" + line + "\"";
                std::fprintf(stderr,
                             "%s at %d rows: %zu objects from the plug-in, %zu from the "
                             "reference in process, %zu and %zu through the tool%s\n",
                             tool, n, a, b, c.varbinds.size(), d.varbinds.size(), timeouts.c_str());
                return 1;
            }
            char line[300];
            std::snprintf(line, sizeof line, "| %s | %d | %zu | %.3f | %.3f |\n", tool, n, a,
                          toolPlugin, toolReference);
            toolRows += line;

            // Opened just before its first use (see BareBus).
            BareBus bus;
            std::vector<double> plugin, reference, roundTrip;
            std::vector<std::size_t> trips;
            // The loads slow the walk that follows them (the machine's
            // caches): the reference's walk follows them as well.
            auto referenceWalk = [&] {
                loadTables(reader, writer);
                reference.push_back(timed([&] { reader.walk(referenceTree, bulk); }));
            };
            for (int i = 0; i < warmRepeats(n); ++i)
            {
                // Either side first in turn; the tables are loaded just
                // before each walk.
                for (int k = 0; k < 15; ++k)
                    roundTrip.push_back(bareGet(bus.bus));
                if (i % 2)
                    referenceWalk();
                auto loaded = std::chrono::steady_clock::now();
                loadTables(reader, writer);
                log.since();
                plugin.push_back(timed([&] { reader.walk(pluginTree, bulk); }));
                Calls inside = log.since();
                trips.push_back(inside.all);
                // The RAID tables leave no trace in the services' log: no
                // cache may have outlived its period since the loads began.
                std::size_t reads = inside.tableReads;
                if (reads || seconds(loaded) >= cachePeriod)
                {
                    std::fprintf(stderr,
                                 "%s at %d rows: %zu table objects read (the first %s) inside "
                                 "a warm walk of %.1f s, %.1f s after the tables were loaded "
                                 "(a cache may have expired); no figure\n",
                                 tool, n, reads, inside.firstRead.c_str(), plugin.back(),
                                 seconds(loaded));
                    return 1;
                }
                if (i % 2 == 0)
                    referenceWalk();
            }
            if (*std::min_element(trips.begin(), trips.end()) !=
                *std::max_element(trips.begin(), trips.end()))
            {
                std::fprintf(stderr, "%s at %d rows: the walks made %zu to %zu bus calls\n", tool,
                             n, *std::min_element(trips.begin(), trips.end()),
                             *std::max_element(trips.begin(), trips.end()));
                return 1;
            }
            double p = median(plugin), r = median(reference), rtt = median(roundTrip);
            double floor = r + trips.front() * rtt;
            met = met && p <= 1.2 * floor;
            std::snprintf(line, sizeof line,
                          "| %s | %d | %zu | %zu | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f |\n",
                          bulk ? "GETBULK" : "GETNEXT", n, objects, trips.front(), p, r, p / r,
                          1e3 * rtt, floor, p / floor);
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
    std::printf("\nWarm (seconds per in-process walk of the whole tree, medians of %d, %d and "
                "%d at 10, 100 and 1000 rows; bus round trips: the calls the services answered "
                "inside each walk; bare Get: median of 15 before each walk; floor: the "
                "reference plus the round trips times one bare Get):\n\n"
                "| walk | rows per table | objects | bus round trips | plug-in | reference | "
                "ratio | bare Get ms | floor | ratio to floor |\n"
                "|---|---|---|---|---|---|---|---|---|---|\n%s\n"
                "Table objects read inside the timed warm walks: none (tables loaded just "
                "before each).\n",
                warmRepeats(10), warmRepeats(100), warmRepeats(1000), warmRows.c_str());
    std::printf("\nCross-check through the tools (one walk each, seconds, with the tool's "
                "start; the object counts equal the in-process walks'):\n\n"
                "| tool | rows per table | objects | plug-in | reference |\n"
                "|---|---|---|---|---|\n%s",
                toolRows.c_str());
    std::printf("\nCold (ms per table load, medians of %d, %d and %d at 10, 100 and 1000 "
                "rows):\n\n"
                "| table | rows | first GET less a warm GET | bare bus calls | ratio |\n"
                "|---|---|---|---|---|\n%s",
                coldRepeats(10), coldRepeats(100), coldRepeats(1000), coldRows.c_str());
    std::printf("\ntargets (warm within 1.2x the floor, cold within 1.5x the bare calls): %s\n",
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
