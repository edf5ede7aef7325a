// Cost of one table read through libvantic against a bare sd-bus loop that
// makes the same calls (one GetSubTree plus one GetAll per object, every
// reply read), at 10, 100 and 1000 objects of the fake services. Prints per
// table read the D-Bus round trips (counted in the fake services' call log)
// and the median CPU time of this process for both, the two reads taken
// in turn, each first every other time. Runs inside sim/sandbox.
//
// One table per entry of `bench::tables` (<bench/table_set.hpp>) and
// `bench::driveTables` (<bench/drive_table_set.hpp>): its objects, its libvantic read
// and its bare loop; the drive tables also make the same libgorvin calls,
// counted in the RAID library stand-in's call log.

#include <bench/drive_table_set.hpp>
#include <bench/table_set.hpp>

#include <sim/gorvin_fixture.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <time.h>

namespace
{

using namespace bench;

// ---- measuring ------------------------------------------------------------

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::size_t lines(const std::string& file)
{
    std::ifstream in(file);
    std::size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        ++n;
    return n;
}

template <typename F>
std::size_t roundTrips(const sim::FakeServices& fake, F&& read)
{
    // The log is written as calls arrive; wait until it holds them all.
    auto before = lines(fake.logPath());
    read();
    std::size_t after = before;
    sim::waitUntil(
        [&] {
            auto now = lines(fake.logPath());
            bool settled = now == after;
            after = now;
            return settled && now > before;
        },
        std::chrono::milliseconds(2000));
    return after - before;
}

// The RAID library stand-in's fixture for one table size, and its call
// count: the log is kept only while counting, so that it costs the timed
// reads nothing.
class RaidData
{
  public:
    explicit RaidData(const Json& fixture) : fixture_(fixture, "table-reads-raid") {}

    template <typename F>
    std::size_t calls(F&& read)
    {
        const std::string log = fixture_.dir() + "/calls-" + std::to_string(++reads_) + ".jsonl";
        fixture_.logTo(log);
        read();
        fixture_.stopLog();
        return lines(log);
    }

  private:
    sim::GorvinFixture fixture_;
    int reads_ = 0;
};

std::vector<Table> allTables()
{
    std::vector<Table> all = tables();
    for (auto& t : driveTables())
        all.push_back(std::move(t));
    return all;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {10, 100, 1000};
    if (argc > 1)
        sizes = {std::atoi(argv[1])};
    sd_bus* bus = nullptr;
    // The library's own connection is the default bus; the bare loop takes
    // the same one.
    if (sd_bus_default_system(&bus) < 0)
    {
        std::fprintf(stderr, "no system bus\n");
        return 1;
    }
    std::printf("| table | objects | round trips libvantic | round trips bare | minimum | "
                "libgorvin calls libvantic | libgorvin calls bare | minimum | "
                "CPU ms libvantic | CPU ms bare | ratio |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|\n");
    bool met = true;
    for (const auto& table : allTables())
        for (int n : sizes)
        {
            auto fake = sim::FakeServices::fromJson(table.fixture(n), "table-reads");
            RaidData raid(table.raid ? table.raid(n) : Json());
            auto bareRead = [&] { table.bare(bus); };
            std::size_t tripsVantic = 0, tripsBare = 0;
            if (table.overDbus)
            {
                tripsVantic = roundTrips(fake, table.vantic);
                tripsBare = roundTrips(fake, bareRead);
            }
            std::size_t callsVantic = raid.calls(table.vantic);
            std::size_t callsBare = raid.calls(bareRead);
            // In turn, each side first every other time, so that load on the
            // machine and what a read leaves behind fall on both alike.
            // The RAID tables make no bus calls and read in a few ms at most:
            // as many reads as the small bus tables get.
            int repeats = !table.overDbus ? 101 : n >= 1000 ? 7 : n >= 100 ? 21 : 101;
            std::vector<double> vantics, plains;
            auto timed = [](auto&& read, std::vector<double>& into) {
                double t0 = cpuSeconds();
                read();
                into.push_back(cpuSeconds() - t0);
            };
            for (int i = 0; i < repeats; ++i)
            {
                if (i % 2 == 0)
                {
                    timed(table.vantic, vantics);
                    timed(bareRead, plains);
                }
                else
                {
                    timed(bareRead, plains);
                    timed(table.vantic, vantics);
                }
            }
            // Medians: a read that another process's load stretched counts once.
            double vantic = median(vantics), plain = median(plains);
            double ratio = plain > 0 ? vantic / plain : 0;
            met = met && tripsVantic <= tripsBare && callsVantic <= callsBare && ratio <= 1.5;
            std::printf("| %s | %d | %zu | %zu | %s | %zu | %zu | %s | %.3f | %.3f | %.2f |\n",
                        table.name, n, tripsVantic, tripsBare, table.minimum, callsVantic,
                        callsBare, table.raidMinimum, 1e3 * vantic, 1e3 * plain, ratio);
            std::fflush(stdout);
        }
    sd_bus_unref(bus);
    std::printf("\ntargets (round trips and libgorvin calls no more than the bare loop, CPU "
                "within 1.5x): %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 2;
}
