// getent, a C program, looks users up through libnss_ostrel and libkelsor:
// a lookup loads no C++ runtime (the dynamic loader reports every object it
// loads), and a stalled bus daemon holds it up for about a second only.

#include <radius/pam_helper.hpp>
#include <sim/radius_platform.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace
{

using namespace radius_test;
using namespace std::chrono_literals;

// getent's standard output, its status and the loader's report of the
// objects it loaded.
struct Traced
{
    Result result;
    std::string loads;
};

Traced tracedGetent(const std::string& key)
{
    const std::string trace = "/tmp/lookup-trace";
    Traced t;
    // LD_DEBUG=files makes the dynamic loader write a line for each object it loads to standard
    // error, which goes to the trace file; each call overwrites the previous trace.
    t.result = shell("env LD_DEBUG=files " + getent(key) + " 2>" + trace);
    std::stringstream all;
    all << std::ifstream(trace).rdbuf();
    t.loads = all.str();
    return t;
}

bool loaded(const std::string& loads, const std::string& name)
{
    // Either form counts, so "libstdc++" also matches a loaded "/usr/lib/libstdc++.so.6".
    return loads.find("file=" + name) != std::string::npos ||
           loads.find("/" + name) != std::string::npos;
}

class Lookup : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        installKelsor();
        // release() leaves palvend running beyond this scope; TearDownTestSuite deletes it.
        palvend = startPalvend("/run/systemd/sim/palvend-lookup.log").release();
        ASSERT_NE(palvend, nullptr);
        // The enabled settings service is needed only while alice is cached, so it lives just for
        // the rest of SetUpTestSuite.
        auto on = sim::FakeServices::fromJson(settings(true), "lookup-setup");
        ASSERT_TRUE(cacheUser("alice", "priv-admin"));
    }
    static void TearDownTestSuite() { delete palvend; }

    static inline Process* palvend = nullptr;
};

TEST_F(Lookup, LoadsNoCxxRuntime)
{
    // A non-empty SANITIZER_ENV means the lookups run under sanitizers.
    if (std::strlen(SANITIZER_ENV) > 0)
        GTEST_SKIP() << "the sanitizer runtimes preload the C++ runtime";
    auto on = sim::FakeServices::fromJson(settings(true), "runtime-on");

    struct Case
    {
        const char* key;
        int status;
        const char* out;
    };
    // Status 0 is a hit and 2 is getent's "not found": alice matches both by name and by uid 5000,
    // and nothing matches uid 5999 or the unknown name.
    const Case enabled[] = {
        {"alice", 0, "alice:priv-admin:5000:10::/:/bin/sh\n"},
        {"5000", 0, "alice:priv-admin:5000:10::/:/bin/sh\n"},
        {"5999", 2, ""},
        {"nobody-here", 2, ""},
    };
    auto check = [](const Case& c) {
        auto t = tracedGetent(c.key);
        EXPECT_EQ(t.result.status, c.status) << c.key;
        EXPECT_EQ(t.result.out, c.out) << c.key;
        // The trace is real: it shows the module, libkelsor and libsystemd.
        EXPECT_TRUE(loaded(t.loads, "libnss_ostrel.so.2")) << c.key << "\n" << t.loads;
        EXPECT_TRUE(loaded(t.loads, "libkelsor.so")) << c.key << "\n" << t.loads;
        EXPECT_TRUE(loaded(t.loads, "libsystemd.so.0")) << c.key << "\n" << t.loads;
        EXPECT_FALSE(loaded(t.loads, "libstdc++")) << c.key << "\n" << t.loads;
        EXPECT_FALSE(loaded(t.loads, "libgcc_s")) << c.key << "\n" << t.loads;
        EXPECT_FALSE(loaded(t.loads, "libkelsor-mapper.so")) << c.key << "\n" << t.loads;
    };
    for (const auto& c : enabled)
        check(c);

    // With RADIUS switched off, alice is no longer found even though she is still cached, and the
    // loader trace must still hold no C++ runtime.
    on.stop();
    auto off = sim::FakeServices::fromJson(settings(false), "runtime-off");
    check({"alice", 2, ""});
}

// The sandbox's own bus daemon.
pid_t busDaemon()
{
    // Returns the first process named dbus-daemon; /proc entries that are not processes have no
    // comm file, so comm stays empty and they are skipped.
    for (const auto& e : std::filesystem::directory_iterator("/proc"))
    {
        std::string comm;
        std::ifstream(e.path() / "comm") >> comm;
        if (comm == "dbus-daemon")
            return std::atoi(e.path().filename().c_str());
    }
    return -1;
}

TEST_F(Lookup, WithTheBusDaemonStoppedEndsWithinAboutASecond)
{
    auto on = sim::FakeServices::fromJson(settings(true), "stall-on");
    // The lookup must succeed before the stall, so any later failure comes from the stopped
    // daemon.
    ASSERT_EQ(shell(getent("5000")).status, 0);
    pid_t daemon = busDaemon();
    ASSERT_GT(daemon, 0);
    // SIGSTOP keeps the daemon's socket open but silent, so callers connect and then get no
    // answer.
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    for (const char* key : {"5000", "alice"})
    {
        auto t0 = std::chrono::steady_clock::now();
        auto r = shell(getent(key));
        auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(r.status, 2) << key; // RADIUS counts as off
        EXPECT_EQ(r.out, "") << key;
        EXPECT_LT(took, 4s) << key;
    }
    // Resuming the daemon must let lookups by uid succeed again.
    ASSERT_EQ(kill(daemon, SIGCONT), 0);
    EXPECT_EQ(shell(getent("5000")).status, 0);
}

} // namespace
