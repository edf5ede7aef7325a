// libtoskar's round trip through the test host against the fake component
// manager; the reference is the bare exchange with the same fake and the
// same guards (FIFO checks, drain read, SIGPIPE blocked), the bare exchange
// without them beside it; and bulk repository reads. Run in the sandbox:
//   sim/sandbox BUILD/bench/ipmi-raid/ipmi-raid [REQUESTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <bmc/sigpipe_write.hpp>
#include <compbook/compbook.hpp>
#include <toskar/records.hpp>
#include <sim/comp_manager.hpp>
#include <sim/ipmi_host.hpp>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr uint32_t enterprise = TOSKAR_ENTERPRISE_NUMBER;

double perSecond(unsigned n, Clock::duration d)
{
    return n / std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double rate(unsigned n, F f)
{
    const auto start = Clock::now();
    for (unsigned i = 0; i < n; ++i)
        f();
    return perSecond(n, Clock::now() - start);
}

CompMngrReq_T bareRequest()
{
    CompMngrReq_T req{};
    req.command = 0x13;
    req.compType = 9;
    req.dataLength = 4;
    req.data[0] = 5;
    return req;
}

void waitAndRead(int r)
{
    CompMngrRes_T res;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(r, &set);
    timeval tv{30, 0};
    if (select(r + 1, &set, nullptr, nullptr, &tv) != 1 ||
        read(r, &res, sizeof res) != static_cast<ssize_t>(sizeof res))
        std::abort();
}

// Open both pipes, write 1036 bytes, wait, read 1036 bytes, close.
void bareExchange()
{
    const CompMngrReq_T req = bareRequest();
    int w = open("/var/comp_req_pipe", O_WRONLY | O_CLOEXEC);
    int r = open("/var/comp_res_pipe", O_RDWR | O_CLOEXEC);
    if (w < 0 || r < 0 || write(w, &req, sizeof req) != static_cast<ssize_t>(sizeof req))
        std::abort();
    waitAndRead(r);
    close(r);
    close(w);
}

// The bare exchange with the guards a sound one needs: each pipe checked to
// be a FIFO, the answer pipe emptied of a late answer before the request,
// and the write made with SIGPIPE blocked.
void guardedExchange()
{
    const CompMngrReq_T req = bareRequest();
    int w = open("/var/comp_req_pipe", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (w < 0 || fcntl(w, F_GETPIPE_SZ) <= 0)
        std::abort();
    int r = open("/var/comp_res_pipe", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (r < 0 || fcntl(r, F_GETPIPE_SZ) <= 0)
        std::abort();
    CompMngrRes_T scrap;
    if (read(r, &scrap, sizeof scrap) >= 0)
        std::abort();
    if (bmc::write_without_sigpipe(w, &req, sizeof req) != static_cast<ssize_t>(sizeof req))
        std::abort();
    waitAndRead(r);
    close(r);
    close(w);
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 2000;
    // The plug-in's messages are part of its cost but not of the report.
    FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    if (report == nullptr || freopen("/dev/null", "w", stdout) == nullptr)
        return 1;

    sim::CompManager fake(
        sim::CompManager::Json{{"answers", {{{"command", 0x13}, {"pattern", 398}}}}});
    sim::ipmi::Host host(TOSKAR_PLUGIN);
    const sim::ipmi::Bytes param2 = {2, 0, 0, 5, 0, 0, 0};
    if (host.call(enterprise, 0x7F, param2).data.size() != 399)
        return 1;

    // Rounds of the three in turn, the first of them another each round,
    // the median of each: the machine is shared.
    constexpr int rounds = 9;
    std::vector<double> pluginRates, guardedRates, bareRates;
    const std::function<void()> sides[] = {
        [&] { pluginRates.push_back(rate(n, [&] { host.call(enterprise, 0x7F, param2); })); },
        [&] { guardedRates.push_back(rate(n, guardedExchange)); },
        [&] { bareRates.push_back(rate(n, bareExchange)); },
    };
    for (int round = 0; round < rounds; ++round)
        for (int k = 0; k < 3; ++k)
            sides[(round + k) % 3]();
    const double plugin = median(pluginRates);
    const double guarded = median(guardedRates);
    const double bare = median(bareRates);

    // 250 records in component 9; index 99 reads the 100 of file 000001.
    mkdir("/var/compbook", 0755);
    using Update = int (*)(unsigned char, CompRepoInfo_T);
    using Add = int (*)(unsigned char, unsigned char*);
    auto update =
        reinterpret_cast<Update>(host.symbol("_Z25Update_CompBook_ReposInfoh14CompRepoInfo_T"));
    auto add = reinterpret_cast<Add>(host.symbol("_Z25Add_CompBook_Event_RecordhPh"));
    if (update == nullptr || add == nullptr || update(9, CompRepoInfo_T{151, 1000, 0, 0, 0}) != 0)
        return 1;
    for (int i = 0; i < 250; ++i)
    {
        unsigned char record[compBookEventSize]{};
        record[4] = compBookEventSize;
        std::snprintf(reinterpret_cast<char*>(record + 23), 128, "RAID event %d", i);
        if (add(9, record) != 0)
            return 1;
    }
    const sim::ipmi::Bytes param10 = {10, 0, 0, 99, 0, 0, 0};
    if (host.call(enterprise, 0x7F, param10).data.size() != 6 + 100 * 151)
        return 1;
    std::vector<double> bulkRates;
    for (int round = 0; round < rounds; ++round)
        bulkRates.push_back(rate(n / 4, [&] { host.call(enterprise, 0x7F, param10); }));
    const double bulk = median(bulkRates);

    std::fprintf(report,
                 "parameter 2 through the host and libtoskar: %.0f requests/s (%.1f us each)\n",
                 plugin, 1e6 / plugin);
    std::fprintf(report,
                 "guarded exchange with the same fake:        %.0f exchanges/s (%.1f us each)\n",
                 guarded, 1e6 / guarded);
    std::fprintf(report,
                 "bare exchange with the same fake:           %.0f exchanges/s (%.1f us each)\n",
                 bare, 1e6 / bare);
    std::fprintf(report,
                 "round trip / guarded exchange:              %.2f (target at most 1.20); "
                 "/ bare exchange: %.2f\n",
                 guarded / plugin, bare / plugin);
    std::fprintf(report,
                 "parameter 10, 100 records per read:         %.0f reads/s (%.1f us each)\n", bulk,
                 1e6 / bulk);
    std::fclose(report);
    return guarded / plugin <= 1.2 ? 0 : 2;
}
