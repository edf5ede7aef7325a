// A lookup loads no C++ runtime: getent, a C program, looks users up through
// libnss_ostrel and libkelsor while the dynamic loader reports every object
// it loads.

#include "pam_helper.hpp"
#include <sim/radius_platform.hpp>

#include <cstring>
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
    t.result = shell("env LD_DEBUG=files " + getent(key) + " 2>" + trace);
    std::stringstream all;
    all << std::ifstream(trace).rdbuf();
    t.loads = all.str();
    return t;
}

bool loaded(const std::string& loads, const std::string& name)
{
    return loads.find("file=" + name) != std::string::npos ||
           loads.find("/" + name) != std::string::npos;
}

TEST(LookupRuntime, LookupsLoadNoCxxRuntime)
{
    if (std::strlen(SANITIZER_ENV) > 0)
        GTEST_SKIP() << "the sanitizer runtimes preload the C++ runtime";
    installKelsor();
    auto palvend = startPalvend("/run/systemd/sim/palvend-runtime.log");
    ASSERT_NE(palvend, nullptr);
    auto on = sim::FakeServices::fromJson(settings(true), "runtime-on");

    pam_userinfo add{};
    add.msg_type = PAM_USER_ADD;
    add.db_index = 2;
    std::strcpy(add.resp_queue, RADIUS_RESP_QUEUE);
    std::strcpy(add.uname, "alice");
    std::strcpy(add.privname, "priv-admin");
    pam::createQueue(RADIUS_RESP_QUEUE);
    int keep = fifo_open(RADIUS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
    ASSERT_EQ(post_pam_userinfo(&add, PAM_REQ_QUEUE), 0);
    ASSERT_TRUE(sim::waitUntil([] { return shell(getent("alice")).status == 0; }, 15s));

    struct Case
    {
        const char* key;
        int status;
        const char* out;
    };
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

    on.stop();
    auto off = sim::FakeServices::fromJson(settings(false), "runtime-off");
    check({"alice", 2, ""});
    fifo_close(keep);
}

} // namespace
