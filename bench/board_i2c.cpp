// The board tools on the simulated hardware, run as built with the preload
// library and logging off:
//  - pelnor uploads of 1,000 and 10,000 pages on a flash that is never busy
//    and ignores pages sent before their settle times: I2C requests against
//    the least the programming sequence needs (3 per page + 11), wall time
//    against the sequence's minimum sleeps (not slept) plus those requests at
//    the cost of one request measured on the simulated node in this run;
//  - a 1 MiB patterned vessik write against a reference program that makes
//    the same device calls and fills the buffer with one memcpy.
// Run inside the sandbox: sim/sandbox BUILD/bench/board-i2c [RUNS]

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// The least an upload that meets no busy device sleeps: 1 s after the
// erase, 200 us after each page, 10 ms after set_done and after one refresh.
double minimumSleeps(long pages)
{
    return 1.0 + 200e-6 * static_cast<double>(pages) + 0.010 + 0.010;
}

long leastRequests(long pages)
{
    return 3 * pages + 11;
}

// The seconds of one I2C request on the simulated node, in this process:
// the upload's requests in its order without its sleeps, the best of three.
double oneRequest(TempModel& m, long pages)
{
    const std::string flash = m.dir + "/reference-" + std::to_string(pages);
    m.model.bus(6, {cpldFlash(0x40, flash, {.pages = static_cast<int>(pages)})});
    m.write();
    const int fd = ::open("/dev/i2c-6", O_RDWR);
    if (fd < 0)
    {
        std::printf("cannot open the simulated /dev/i2c-6\n");
        std::exit(1);
    }
    auto request = [fd](std::vector<uint8_t> command, std::size_t readLength) {
        uint8_t in[16];
        i2c_msg msgs[2] = {{0x40, 0, static_cast<uint16_t>(command.size()), command.data()},
                           {0x40, I2C_M_RD, static_cast<uint16_t>(readLength), in}};
        i2c_rdwr_ioctl_data data{msgs, readLength ? 2u : 1u};
        if (::ioctl(fd, I2C_RDWR, &data) != static_cast<int>(data.nmsgs))
        {
            std::printf("reference request failed\n");
            std::exit(1);
        }
    };
    const std::vector<uint8_t> status{0x3c, 0, 0, 0}, reset{0x46, 0, 0, 0};
    std::vector<uint8_t> page{0x70, 0, 0, 1};
    page.resize(20, 0x5a);
    double best = 1e9;
    for (int round = 0; round < 3; ++round)
    {
        const auto start = Clock::now();
        request({0x74, 0x08, 0x00}, 0);
        request(status, 4);
        request({0x0e, 0x0c, 0, 0}, 0);
        request(status, 4);
        request(reset, 0);
        for (long k = 0; k < pages; ++k)
        {
            request(page, 0);
            request(status, 4);
        }
        request(reset, 0);
        for (long k = 0; k < pages; ++k)
            request({0x73, 0, 0, 1}, 16);
        request({0x5e, 0, 0, 0}, 0);
        request(status, 4);
        request({0x26, 0, 0}, 0);
        request({0x79, 0, 0}, 0);
        request(status, 4);
        best = std::min(best, secondsOf(start));
    }
    ::close(fd);
    return best / static_cast<double>(leastRequests(pages));
}

void pelnorRow(TempModel& m, long pages)
{
    const std::string flash = m.dir + "/flash-" + std::to_string(pages);
    const std::string image = m.dir + "/image-" + std::to_string(pages);
    m.model.bus(
        5, {cpldFlash(
               0x40, flash,
               {.pages = static_cast<int>(pages), .eraseSettleUs = 1000000, .pageSettleUs = 200})});
    m.write();
    {
        std::ofstream out(image, std::ios::binary);
        for (long i = 0; i < pages * 16; ++i)
            out.put(static_cast<char>(i * 13));
    }
    const auto start = Clock::now();
    const auto r = sim::runPreloaded({PELNOR_PATH, "-a", "0x40", "-s", "i2c-5", "-f", image});
    const double tool = secondsOf(start);
    if (r.status != 0)
    {
        std::printf("pelnor failed (%d): %s\n", r.status, r.out.c_str());
        std::exit(1);
    }
    const FlashState state = readFlash(flash).state;
    if (state.early != 0)
    {
        std::printf("pelnor sent %u pages before their settle time\n", state.early);
        std::exit(1);
    }
    const double request = oneRequest(m, pages);
    const long least = leastRequests(pages);
    const double reference = minimumSleeps(pages) + static_cast<double>(least) * request;
    std::printf(
        "| pelnor upload | %ld pages | %u | %ld | %.3f | %.1f us | %.3f s | %.3f s | %.3f |\n",
        pages, state.transfers, least,
        static_cast<double>(state.transfers) / static_cast<double>(least), request * 1e6, tool,
        reference, tool / reference);
}

void vessikRow(TempModel& m, int runs)
{
    sim::xdma::TempEngine engine(m.dir, "");
    engine.model = sim::xdma::engine(m.dir, "", 1 << 20, 16 << 20);
    engine.write();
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
    std::printf("| vessik patterned write | 1 MiB, %d runs | | | | | %.2f ms | %.2f ms | %.3f |\n",
                runs, tool / runs * 1000, reference / runs * 1000, tool / reference);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    TempModel m("bench-board-i2c");
    m.model.doc()["log"] = "";
    std::printf(
        "| run | size | I2C requests | least | ratio | one request | wall time | reference | "
        "ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (long pages : {1000L, 10000L})
        pelnorRow(m, pages);
    vessikRow(m, runs);
}
