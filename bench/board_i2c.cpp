// The board tools on the simulated hardware, run as built with the preload
// library and logging off:
//  - pelnor uploads of 1,000 and 10,000 pages on a flash that is never busy:
//    I2C requests against the least the programming sequence needs (3 per
//    page + 11), wall time against its fixed sleeps alone, slept here in the
//    same run;
//  - a 1 MiB patterned vessik write against a reference program that makes
//    the same device calls and fills the buffer with one memcpy.
// Run inside the sandbox: sim/sandbox BUILD/bench/board-i2c [RUNS]

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sim_i2c.hpp"
#include "sim_run.hpp"

namespace
{

using namespace sim::i2c;
using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleepMicroseconds(long usec)
{
    timespec left{usec / 1000000, (usec % 1000000) * 1000};
    while (nanosleep(&left, &left) == -1)
    {}
}

// The sleeps of an upload that meets no busy device: 1 s after the erase,
// 200 us after each page, 10 ms after set_done and after one refresh.
double fixedSleeps(long pages)
{
    const auto start = Clock::now();
    sleepMicroseconds(1000000);
    for (long i = 0; i < pages; ++i)
        sleepMicroseconds(200);
    sleepMicroseconds(10000);
    sleepMicroseconds(10000);
    return secondsOf(start);
}

void pelnorRow(TempModel& m, long pages)
{
    const std::string flash = m.dir + "/flash-" + std::to_string(pages);
    const std::string image = m.dir + "/image-" + std::to_string(pages);
    m.model.bus(5, {cpldFlash(0x40, flash, {.pages = static_cast<int>(pages)})});
    m.write();
    {
        std::ofstream out(image, std::ios::binary);
        for (long i = 0; i < pages * 16; ++i)
            out.put(static_cast<char>(i * 13));
    }
    const auto start = Clock::now();
    const auto r = sim::runPreloaded({PELNOR_PATH, "-a", "0x40", "-s", "i2c-5", "-f", image});
    const double tool = secondsOf(start);
    const double sleeps = fixedSleeps(pages);
    if (r.status != 0)
    {
        std::printf("pelnor failed (%d): %s\n", r.status, r.out.c_str());
        std::exit(1);
    }
    const unsigned requests = readFlash(flash).state.transfers;
    const long least = 3 * pages + 11;
    std::printf("| pelnor upload | %ld pages | %u | %ld | %.3f | %.3f s | %.3f s | %.3f |\n", pages,
                requests, least, static_cast<double>(requests) / static_cast<double>(least), tool,
                sleeps, tool / sleeps);
}

void vessikRow(TempModel& m, int runs)
{
    m.model.doc()["xdma"] = xdma(m.dir, 1 << 20, 16 << 20);
    m.write();
    const std::string length = std::to_string(1 << 20);
    double tool = 0, reference = 0;
    for (int i = 0; i < runs; ++i)
    {
        auto start = Clock::now();
        const auto r = sim::runPreloaded({VESSIK_PATH, "-w", length, "-p", "-a", "0"});
        tool += secondsOf(start);
        start = Clock::now();
        const auto ref = sim::runPreloaded({XDMA_REFERENCE_PATH, length});
        reference += secondsOf(start);
        if (r.status != 0 || ref.status != 0)
        {
            std::printf("vessik %d / reference %d: %s%s\n", r.status, ref.status, r.err.c_str(),
                        ref.err.c_str());
            std::exit(1);
        }
    }
    std::printf("| vessik patterned write | 1 MiB, %d runs | | | | %.2f ms | %.2f ms | %.3f |\n",
                runs, tool / runs * 1000, reference / runs * 1000, tool / reference);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    TempModel m("bench-board-i2c");
    m.model.doc()["log"] = "";
    std::printf("| run | size | I2C requests | least | ratio | wall time | reference | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (long pages : {1000L, 10000L})
        pelnorRow(m, pages);
    vessikRow(m, runs);
}
