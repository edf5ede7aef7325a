// bench/nss: what a RADIUS user lookup costs, against references measured
// in the same run. Runs inside sim/sandbox (it sets up libkelsor, the
// settings service, FreeRADIUS and palvend itself):
//   sim/sandbox BUILD/bench/nss/nss-bench [RUNS]

#include <radius/pam_helper.hpp>
#include <radius/radcli_api.hpp>
#include <sim/radius_platform.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <fcntl.h>
#include <nss.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

extern "C" int __nss_configure_lookup(const char* db, const char* service);
extern char** environ;

namespace
{

using namespace radius_test;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool isLocaleSetting(const std::string& var)
{
    return var.rfind("LANG=", 0) == 0 || var.rfind("LANGUAGE=", 0) == 0 || var.rfind("LC_", 0) == 0;
}

// The environment of the timed processes. A BMC's services run without
// locale settings (the image has no locales) and find the module where the
// install rules put it, through the loader's cache: no LD_LIBRARY_PATH, which
// would make every library of every row search the build tree first.
class Environment
{
  public:
    explicit Environment(bool keepLocale)
    {
        for (char** e = environ; *e; ++e)
        {
            std::string v = *e;
            if ((isLocaleSetting(v) && !keepLocale) || v.rfind("LD_LIBRARY_PATH=", 0) == 0)
                continue;
            vars_.push_back(std::move(v));
        }
        for (auto& v : vars_)
            ptrs_.push_back(v.data());
        ptrs_.push_back(nullptr);
    }
    char** get() { return ptrs_.data(); }

  private:
    std::vector<std::string> vars_;
    std::vector<char*> ptrs_;
};

// The caller's locale variables, as one text ("" when it sets none).
std::string callerLocale()
{
    std::string out;
    for (char** e = environ; *e; ++e)
    {
        std::string v = *e;
        if (isLocaleSetting(v))
            out += (out.empty() ? "" : " ") + v;
    }
    return out;
}

Environment bmcEnv(false);
Environment localeEnv(true);
char** spawnEnv = bmcEnv.get();

// Wall time of one run of `program` (a path) with `args`, its output
// discarded, in spawnEnv.
double spawnOnce(const char* program, std::vector<std::string> args, int expectStatus = 0)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto t0 = Clock::now();
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), spawnEnv) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != expectStatus)
    {
        std::string line;
        for (const auto& a : args)
            line += " " + a;
        fprintf(stderr, "nss-bench:%s: status %d\n", line.c_str(), status);
        exit(1);
    }
    double ms = msSince(t0);
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

// getent's path, found once: the floor rows are started by their path, and
// a search of PATH would cost getent's rows a failed exec per directory
// before its own.
const std::string& getentPath()
{
    static const std::string path = [] {
        std::string dirs = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();)
        {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos)
                end = dirs.size();
            std::string candidate = dirs.substr(at, end - at) + "/getent";
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            at = end + 1;
        }
        fprintf(stderr, "nss-bench: no getent in PATH\n");
        exit(1);
    }();
    return path;
}

double getentOnce(std::vector<std::string> args, int expectStatus = 0)
{
    return spawnOnce(getentPath().c_str(), std::move(args), expectStatus);
}

// Times of one row, of which the median counts: a stall of the shared
// machine moves a mean, not a median.
class Samples
{
  public:
    void add(double ms) { ms_.push_back(ms); }
    double median() const
    {
        std::vector<double> v = ms_;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

  private:
    std::vector<double> ms_;
};

template <typename F>
double perCall(F f, int runs)
{
    auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i)
        f(i);
    return msSince(t0) / runs;
}

void freshConnectionGet()
{
    sd_bus* bus = nullptr;
    sd_bus_open_system(&bus);
    sd_bus_error e = SD_BUS_ERROR_NULL;
    int value = 0;
    int r = sd_bus_get_property_trivial(
        bus, "xyz.openbmc_project.Radius.Config", "/xyz/openbmc_project/user/radius/Radius",
        "xyz.openbmc_project.Object.Enable", "Enabled", &e, 'b', &value);
    sd_bus_error_free(&e);
    sd_bus_flush_close_unref(bus);
    if (r < 0 || !value)
    {
        fprintf(stderr, "nss-bench: D-Bus Get failed\n");
        exit(1);
    }
}

} // namespace

// The module goes where the install rules put it and into the loader's
// cache (the sandbox's /usr/lib and /etc are overlays), so that glibc finds
// it as on the BMC, in the timed processes and in this one.
void installModule()
{
    std::filesystem::create_directories(NSS_OSTREL_LIBDIR);
    std::filesystem::copy_file(NSS_OSTREL_DIR "/libnss_ostrel.so.2",
                               NSS_OSTREL_LIBDIR "/libnss_ostrel.so.2",
                               std::filesystem::copy_options::overwrite_existing);
    if (system("ldconfig") != 0)
    {
        fprintf(stderr, "nss-bench: ldconfig failed\n");
        exit(1);
    }
}

void expectFound(const passwd* res, const char* what)
{
    if (!res)
    {
        fprintf(stderr, "nss-bench: %s not found\n", what);
        exit(1);
    }
}

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 300;
    installKelsor();
    installModule();
    auto services = sim::FakeServices::fromJson(settings(true), "bench-nss");
    std::string users;
    for (int i = 0; i < 10; ++i)
        users += " cold" + std::to_string(i);
    RadiusServer server(users, 18140);
    auto palvend = startPalvend("/run/systemd/sim/palvend-bench.log");
    if (!palvend)
    {
        fprintf(stderr, "palvend did not start\n");
        return 1;
    }
    pam_userinfo add{};
    add.msg_type = PAM_USER_ADD;
    add.db_index = 2;
    std::strcpy(add.resp_queue, RADIUS_RESP_QUEUE);
    std::strcpy(add.uname, "alice");
    std::strcpy(add.privname, "priv-admin");
    pam::createQueue(RADIUS_RESP_QUEUE);
    int keep = fifo_open(RADIUS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
    post_pam_userinfo(&add, PAM_REQ_QUEUE);
    sim::waitUntil([] { return shell(getent("alice")).status == 0; });

    printf("%d runs each, median wall time per lookup; the processes run without locale "
           "settings or LD_LIBRARY_PATH\n\n",
           runs);
    // Interleaved, so that the machine's load falls on all alike. What a
    // cached lookup adds step by step: an empty name loads the module only;
    // with RADIUS off libkelsor, libsystemd and one D-Bus Get come in; a
    // cached user adds the exchange with palvend.
    // The floor rows are fresh processes that only make the enable check
    // every lookup must make. The least the lookup needs is an empty
    // process, libsystemd loaded and one Get on a new connection: the
    // floor that the cached lookups are held against.
    // Each round runs the rows in a new order: a row that always followed
    // the same one would pay for its predecessor's teardown (the bus daemon
    // still dropping its connection, say) more than the others.
    const std::string locale = callerLocale();
    Samples files, empty, byName, byUid, floorKelsor, floorRuntime, floor, start, byNameLocale;
    std::vector<std::function<void()>> rows = {
        [&] {
            files.add(getentOnce({"-s", "files", "passwd", "root"}));
        },
        [&] { floorKelsor.add(spawnOnce(LOOKUP_FLOOR_PATH, {"kelsor"})); },
        [&] { floorRuntime.add(spawnOnce(LOOKUP_FLOOR_PATH, {"runtime"})); },
        [&] { floor.add(spawnOnce(LOOKUP_FLOOR_PATH, {"sd-bus"})); },
        [&] { start.add(spawnOnce(LOOKUP_FLOOR_PATH, {"none"})); },
        [&] {
            empty.add(getentOnce({"-s", "ostrel", "passwd", ""}, 2));
        },
        [&] {
            byName.add(getentOnce({"-s", "ostrel", "passwd", "alice"}));
        },
        [&] {
            byUid.add(getentOnce({"-s", "ostrel", "passwd", "5000"}));
        },
    };
    if (!locale.empty())
        rows.push_back([&] {
            spawnEnv = localeEnv.get();
            byNameLocale.add(getentOnce({"-s", "ostrel", "passwd", "alice"}));
            spawnEnv = bmcEnv.get();
        });
    std::mt19937 shuffle(1);
    auto interleave = [&](std::vector<std::function<void()>>& rows, int rounds) {
        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), 0);
        for (int i = 0; i < rounds; ++i)
        {
            std::shuffle(order.begin(), order.end(), shuffle);
            for (size_t k : order)
                rows[k]();
        }
    };
    interleave(rows, runs);
    services.stop();
    // RADIUS off: references of its own, as this is a run of its own.
    Samples files2, disabled, floor2;
    {
        auto off = sim::FakeServices::fromJson(settings(false), "bench-nss-off");
        std::vector<std::function<void()>> offRows = {
            [&] {
                files2.add(getentOnce({"-s", "files", "passwd", "root"}));
            },
            [&] {
                disabled.add(getentOnce({"-s", "ostrel", "passwd", "alice"}, 2));
            },
            // Exit status 1: the flag was read and is false.
            [&] { floor2.add(spawnOnce(LOOKUP_FLOOR_PATH, {"sd-bus"}, 1)); },
        };
        interleave(offRows, runs);
    }
    auto on = sim::FakeServices::fromJson(settings(true), "bench-nss-on");
    const double f = files.median();
    const double least = floor.median();
    auto row = [&](const char* what, double ms) {
        printf("| %s | %.2f | %.2f | %.2f |\n", what, ms, ms / f, ms / least);
    };
    printf("| getent | ms | vs files | vs floor |\n|---|---|---|---|\n");
    row("-s files passwd root", f);
    row("-s ostrel passwd '' (the module loaded, nothing asked)", empty.median());
    printf("| -s ostrel passwd alice, RADIUS off (+ libkelsor, D-Bus Get) | %.2f | %.2f (files "
           "%.2f in its run) | %.2f (floor %.2f in its run) |\n",
           disabled.median(), disabled.median() / files2.median(), files2.median(),
           disabled.median() / floor2.median(), floor2.median());
    row("-s ostrel passwd alice (cached)", byName.median());
    row("-s ostrel passwd 5000 (cached)", byUid.median());
    if (!locale.empty())
    {
        std::string what = "-s ostrel passwd alice (cached), with " + locale;
        row(what.c_str(), byNameLocale.median());
    }
    row("floor: an empty process, libsystemd loaded, one Get on a new connection", least);
    row("floor: libkelsor loaded, getRadiusEnableDbusProperty called, no lookup",
        floorKelsor.median());
    row("floor: C++ runtime and libsystemd loaded, one Get on a new connection, no lookup",
        floorRuntime.median());
    row("an empty process (`lookup-floor none`)", start.median());
    // getent through a module that did only the enable check.
    row("the least a getent lookup can cost: files + libkelsor's check - an empty process",
        f + floorKelsor.median() - start.median());
    printf("\ncached getent vs the floor (target at most 1.2): by name %.2f, by uid %.2f; "
           "vs files: %.2f, %.2f\n\n",
           byName.median() / least, byUid.median() / least, byName.median() / f,
           byUid.median() / f);
    std::vector<char> buf(1024);
    passwd pw;
    passwd* res;
    // Interleaved as well, in a new order each round; each lookup must find
    // its user.
    auto lookup = [&](const char* service, auto call, const char* what) {
        __nss_configure_lookup("passwd", service);
        auto t0 = Clock::now();
        call();
        double ms = msSince(t0);
        expectFound(res, what);
        return ms;
    };
    Samples filesCall, nameCall, uidCall, get;
    std::vector<std::function<void()>> inProcess = {
        [&] {
            filesCall.add(lookup(
                "files", [&] { getpwnam_r("root", &pw, buf.data(), buf.size(), &res); }, "root"));
        },
        [&] {
            nameCall.add(lookup(
                "ostrel", [&] { getpwnam_r("alice", &pw, buf.data(), buf.size(), &res); },
                "alice"));
        },
        [&] {
            uidCall.add(lookup(
                "ostrel", [&] { getpwuid_r(5000, &pw, buf.data(), buf.size(), &res); },
                "uid 5000"));
        },
        [&] { get.add(perCall([](int) { freshConnectionGet(); }, 1)); },
    };
    interleave(inProcess, runs * 10);
    const double g = get.median();
    printf("| in-process | ms | vs D-Bus Get on a new connection |\n|---|---|---|\n");
    printf("| files getpwnam_r root | %.3f | %.2f |\n", filesCall.median(), filesCall.median() / g);
    printf("| D-Bus Get, new connection | %.3f | 1.00 |\n", g);
    printf("| ostrel getpwnam_r alice | %.3f | %.2f |\n", nameCall.median(), nameCall.median() / g);
    printf("| ostrel getpwuid_r 5000 | %.3f | %.2f |\n\n", uidCall.median(), uidCall.median() / g);

    // Cold: each name is known to the RADIUS server but not cached.
    const int cold = 3;
    double probed = perCall(
        [&](int i) {
            std::string name = "cold" + std::to_string(i);
            getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &res);
            expectFound(res, name.c_str());
        },
        cold);
    const pam::Radcli* rc = pam::radcli();
    rc_handle* rh = rc->read_config("/etc/radiusclient-ng/radiusclient.conf");
    rc->read_dictionary(rh, rc->conf_str(rh, "dictionary"));
    double trip = perCall(
        [&](int) {
            VALUE_PAIR* send = nullptr;
            rc->avpair_add(rh, &send, PW_USER_NAME, "cold9", 5, 0);
            VALUE_PAIR* got = nullptr;
            char msg[4096];
            rc->auth(rh, 5060, send, &got, msg);
            rc->avpair_free(send);
            if (got)
                rc->avpair_free(got);
        },
        runs);
    rc->destroy(rh);
    printf("| cold lookup | ms |\n|---|---|\n");
    printf("| getpwnam_r of a probed user (miss, 2 s wait, retry) | %.1f |\n", probed);
    printf("| one bare RADIUS round trip (rc_auth) | %.3f |\n", trip);
    fifo_close(keep);
    return 0;
}
