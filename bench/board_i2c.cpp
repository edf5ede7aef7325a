// The board tools on the simulated hardware, run as built with the preload
// library and logging off:
//  - pelnor uploads of 1,000 and 10,000 pages on a flash that is never busy
//    and ignores pages sent before their settle times: I2C requests against
//    the least the programming sequence needs (3 per page + 11), wall time
//    against a reference loop that sends those requests and sleeps the
//    prescribed sleeps (cpld-reference), the two run in turn;
//  - a 1 MiB patterned vessik write and a 1 MiB vessik read with its dump,
//    each against a reference program that does the same work without the
//    tool around it (xdma-reference), the two run in turn.
// Run inside the sandbox: sim/sandbox BUILD/bench/board-i2c [VESSIK_RUNS [PELNOR_RUNS]]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sim/i2c.hpp>
#include <sim/hw_run.hpp>

namespace
{

using namespace sim::i2c;
using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The times of a tool's runs and of its reference's, in pairs.
struct Pairs
{
    std::vector<double> tools, references, ratios;

    void add(double tool, double reference)
    {
        tools.push_back(tool);
        references.push_back(reference);
        ratios.push_back(tool / reference);
    }
    // The median of the pairs' ratios and their range.
    std::string ratio() const
    {
        char text[80];
        std::snprintf(text, sizeof text, "%.3f (%.3f to %.3f)", median(ratios),
                      *std::min_element(ratios.begin(), ratios.end()),
                      *std::max_element(ratios.begin(), ratios.end()));
        return text;
    }
};

// The sleeps the programming sequence prescribes when no device is busy:
// 1 s after the erase, 200 us after each page, 10 ms after set_done and
// after one refresh.
double prescribedSleeps(long pages)
{
    return 1.0 + 200e-6 * static_cast<double>(pages) + 0.010 + 0.010;
}

long leastRequests(long pages)
{
    return 3 * pages + 11;
}

struct Upload
{
    double seconds = 0;
    uint32_t transfers = 0;
};

// One run of `program` with `args` on a new flash of `pages` pages on bus 5;
// stops the benchmark when it fails or sends a page too soon.
Upload upload(TempModel& m, long pages, const std::string& flash, const char* program,
              std::vector<std::string> args)
{
    m.model.bus(
        5, {cpldFlash(
               0x40, flash,
               {.pages = static_cast<int>(pages), .eraseSettleUs = 1000000, .pageSettleUs = 200})});
    m.write();
    args.insert(args.begin(), program);
    const auto start = Clock::now();
    const auto r = sim::runPreloaded(args);
    const double seconds = secondsOf(start);
    if (r.status != 0)
    {
        std::printf("%s failed (%d): %s%s\n", program, r.status, r.out.c_str(), r.err.c_str());
        std::exit(1);
    }
    const FlashState state = readFlash(flash).state;
    if (state.early != 0)
    {
        std::printf("%s sent %u pages before their settle time\n", program, state.early);
        std::exit(1);
    }
    return {seconds, state.transfers};
}

// pelnor's uploads and the reference loop's in turn, each first every other
// time; the median of each and of the pairs' ratios.
void pelnorRow(TempModel& m, long pages, int pairs)
{
    const std::string image = m.dir + "/image-" + std::to_string(pages);
    {
        std::ofstream out(image, std::ios::binary);
        for (long i = 0; i < pages * 16; ++i)
            out.put(static_cast<char>(i * 13));
    }
    Pairs times;
    uint32_t toolTransfers = 0, referenceTransfers = 0;
    for (int i = 0; i < pairs; ++i)
    {
        const std::string flash =
            m.dir + "/flash-" + std::to_string(pages) + "-" + std::to_string(i);
        auto tool = [&] {
            return upload(m, pages, flash + "-pelnor", PELNOR_PATH,
                          {"-a", "0x40", "-s", "i2c-5", "-f", image});
        };
        auto reference = [&] {
            return upload(m, pages, flash + "-reference", CPLD_REFERENCE_PATH,
                          {"/dev/i2c-5", "0x40", image});
        };
        Upload t, r;
        if (i % 2 == 0)
            t = tool(), r = reference();
        else
            r = reference(), t = tool();
        times.add(t.seconds, r.seconds);
        toolTransfers = std::max(toolTransfers, t.transfers);
        referenceTransfers = std::max(referenceTransfers, r.transfers);
    }
    const long least = leastRequests(pages);
    if (referenceTransfers != least)
    {
        std::printf("the reference made %u requests, not %ld\n", referenceTransfers, least);
        std::exit(1);
    }
    std::printf("| pelnor upload | %ld pages, %d runs | %u | %ld | %.3f | %.3f s | %.3f s | %.3f s "
                "| %s |\n",
                pages, pairs, toolTransfers, least,
                static_cast<double>(toolTransfers) / static_cast<double>(least),
                prescribedSleeps(pages), median(times.tools), median(times.references),
                times.ratio().c_str());
    std::fflush(stdout);
}

// vessik against the reference program on one engine: a 1 MiB patterned
// write, then a 1 MiB read and its dump, whose text must be the reference's.
void vessikRows(TempModel& m, int runs)
{
    sim::xdma::TempEngine engine(m.dir, "");
    engine.model = sim::xdma::engine(m.dir, "", 1 << 20, 16 << 20);
    engine.write();
    const std::string length = std::to_string(1 << 20);
    {
        std::ofstream host(m.dir + "/xdma-host", std::ios::binary);
        for (long i = 0; i < 1 << 20; ++i)
            host.put(static_cast<char>(i * 151 + i / 256));
    }
    struct Row
    {
        const char* name;
        std::vector<std::string> tool, reference;
    };
    const Row rows[] = {
        {"vessik patterned write",
         {VESSIK_PATH, "-w", length, "-p", "-a", "0"},
         {XDMA_REFERENCE_PATH, "write", length}},
        {"vessik read and dump",
         {VESSIK_PATH, "-r", length, "-a", "0"},
         {XDMA_REFERENCE_PATH, "read", length}},
    };
    for (const Row& row : rows)
    {
        Pairs pairs;
        for (int i = 0; i < runs; ++i)
        {
            sim::RunResult t, r;
            if (i % 2 == 0)
                t = sim::runPreloaded(row.tool), r = sim::runPreloaded(row.reference);
            else
                r = sim::runPreloaded(row.reference), t = sim::runPreloaded(row.tool);
            if (t.status != 0 || r.status != 0 || t.out != r.out)
            {
                std::printf("%s: vessik %d / reference %d, %zu / %zu bytes out: %s%s\n", row.name,
                            t.status, r.status, t.out.size(), r.out.size(), t.err.c_str(),
                            r.err.c_str());
                std::exit(1);
            }
            pairs.add(t.seconds, r.seconds);
        }
        std::printf("| %s | 1 MiB, %d runs | | | | | %.2f ms | %.2f ms | %s |\n", row.name, runs,
                    median(pairs.tools) * 1000, median(pairs.references) * 1000,
                    pairs.ratio().c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    if (runs <= 0 || pairs <= 0)
    {
        std::printf("usage: %s [VESSIK_RUNS [PELNOR_RUNS]]\n", argv[0]);
        return 2;
    }
    TempModel m("bench-board-i2c");
    m.model.doc()["log"] = "";
    std::printf("| run | size | I2C requests | least | ratio | prescribed sleeps | wall time | "
                "reference | ratio (median, range) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (long pages : {1000L, 10000L})
        pelnorRow(m, pages, pairs);
    vessikRows(m, runs);
}
