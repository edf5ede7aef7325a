// glibc NSS through libnss_ostrel against palvend, the settings service and
// a real FreeRADIUS, inside the sandbox.

#include "answer_queue.hpp"
#include "pam_helper.hpp"
#include <sim/radius_platform.hpp>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <future>
#include <nss.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" int __nss_configure_lookup(const char* db, const char* service);

namespace
{

using namespace radius_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* probedUser = "odd,User-Name=x";

class NssTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        installKelsor();
        server = new RadiusServer(std::string("bob '") + probedUser + "'");
        palvend = startPalvend("/run/systemd/sim/palvend.log").release();
        ASSERT_NE(palvend, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete palvend;
        delete server;
    }

    // A user in palvend's database 2, as the outside PAM module adds it.
    static void addUser(const char* name, const char* priv)
    {
        pam_userinfo r{};
        r.msg_type = PAM_USER_ADD;
        r.db_index = 2;
        std::strcpy(r.resp_queue, RADIUS_RESP_QUEUE);
        std::strcpy(r.uname, name);
        std::strcpy(r.privname, priv);
        pam::createQueue(RADIUS_RESP_QUEUE);
        static int keep = fifo_open(RADIUS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
        (void)keep;
        ASSERT_EQ(post_pam_userinfo(&r, PAM_REQ_QUEUE), 0);
        // Each try runs getent afresh; give a loaded machine time.
        ASSERT_TRUE(sim::waitUntil([&] { return shell(getent(name)).status == 0; }, 15s));
    }

    static inline RadiusServer* server = nullptr;
    static inline Process* palvend = nullptr;
};

TEST_F(NssTest, CachedProbedUnknownAndDisabledUsers)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-on");
    addUser("alice", "priv-admin");
    auto byName = shell(getent("alice"));
    EXPECT_EQ(byName.status, 0);
    EXPECT_EQ(byName.out, "alice:priv-admin:5000:10::/:/bin/sh\n");
    auto byUid = shell(getent("5000"));
    EXPECT_EQ(byUid.out, byName.out);

    // Known to the RADIUS server only: palvend probes it and adds the user.
    auto start = Clock::now();
    auto probed = shell(getent(probedUser));
    EXPECT_EQ(probed.status, 0);
    EXPECT_EQ(probed.out, std::string(probedUser) + ":priv-noaccess:5001:10::/:/bin/sh\n");
    EXPECT_LT(Clock::now() - start, 5s);
    // The name travels as one User-Name.
    EXPECT_NE(server->log().find(std::string("[") + probedUser + "]"), std::string::npos)
        << server->log();

    auto unknown = shell(getent("nobody-here"));
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(shell(getent("5999")).status, 2);
    // Enumeration lists nobody and ends.
    auto all =
        shell("env LD_LIBRARY_PATH=" NSS_OSTREL_DIR " " SANITIZER_ENV " getent -s ostrel passwd");
    EXPECT_EQ(all.out, "");

    services.stop();
    auto off = sim::FakeServices::fromJson(settings(false), "radius-off");
    start = Clock::now();
    EXPECT_EQ(shell(getent("alice")).status, 2);
    EXPECT_EQ(shell(getent("5000")).status, 2);
    EXPECT_LT(Clock::now() - start, 6s); // two runs, no exchange
}

TEST_F(NssTest, StalledOrAbsentSettingsMeanDisabledWithinASecond)
{
    {
        auto on = sim::FakeServices::fromJson(settings(true), "radius-on1");
        addUser("carol", "priv-user");
    }
    {
        auto stalled = sim::FakeServices::fromJson(
            settings(true, {{"delayMs", 10000}, {"on", {"Get"}}}), "radius-stall");
        auto start = Clock::now();
        EXPECT_EQ(shell(getent("carol")).status, 2);
        EXPECT_LT(Clock::now() - start, 5s); // not the 10 s stall
    }
    auto start = Clock::now();
    EXPECT_EQ(shell(getent("carol")).status, 2); // no settings service
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(NssTest, InProcessLookupsGrowTheBufferAsGlibcAsks)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-on2");
    addUser("dave", std::string(60, 'p').c_str());
    ASSERT_EQ(__nss_configure_lookup("passwd", "ostrel"), 0);

    // Straight into the module: a small buffer asks for a larger one.
    void* h = dlopen("libnss_ostrel.so.2", RTLD_NOW);
    ASSERT_NE(h, nullptr);
    auto getpwnam = reinterpret_cast<nss_status (*)(const char*, passwd*, char*, size_t, int*)>(
        dlsym(h, "_nss_ostrel_getpwnam_r"));
    passwd pw{};
    char small[16];
    int err = 0;
    EXPECT_EQ(getpwnam("dave", &pw, small, sizeof small, &err), NSS_STATUS_TRYAGAIN);
    EXPECT_EQ(err, ERANGE);

    // Through glibc, which retries with larger buffers.
    std::vector<char> buf(16);
    passwd* result = nullptr;
    int rc;
    while ((rc = getpwnam_r("dave", &pw, buf.data(), buf.size(), &result)) == ERANGE)
        buf.resize(buf.size() * 2);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(pw.pw_passwd, std::string(60, 'p').c_str());
    uid_t uid = pw.pw_uid;
    EXPECT_EQ(getpwuid_r(uid, &pw, buf.data(), buf.size(), &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(pw.pw_name, "dave");
    // A miss by uid is "not found", not a failure.
    EXPECT_EQ(getpwuid_r(5998, &pw, buf.data(), buf.size(), &result), 0);
    EXPECT_EQ(result, nullptr);
    // Cached lookups leave libkelsor loaded and never load radcli.
    void* kelsor = dlopen("/usr/lib/libkelsor.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(kelsor, nullptr);
    if (kelsor)
        dlclose(kelsor);
    EXPECT_EQ(dlopen("libradcli.so.4", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    dlclose(h);
}

TEST_F(NssTest, ConcurrentLookupsOfRootAndUnprivilegedProcessesEachGetTheirOwn)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-on3");
    const std::vector<std::string> names = {"u1", "u2", "u3", "u4"};
    for (const auto& n : names)
        addUser(n.c_str(), ("priv-" + n).c_str());
    std::vector<std::future<Result>> runs;
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < names.size(); ++i)
        {
            // Half of them as an unprivileged user, which cannot create
            // files in "/var".
            std::string as = (i % 2) ? "65534" : "";
            runs.push_back(
                std::async(std::launch::async, [&, i, as] { return shell(getent(names[i], as)); }));
        }
    for (size_t k = 0; k < runs.size(); ++k)
    {
        auto r = runs[k].get();
        const auto& n = names[k % names.size()];
        EXPECT_EQ(r.status, 0) << n;
        EXPECT_EQ(r.out.substr(0, 2 * n.size() + 7), n + ":priv-" + n + ":") << r.out;
    }
    // Root's answer FIFOs are gone after use.
    for (const auto& e : std::filesystem::directory_iterator("/var"))
        EXPECT_EQ(e.path().filename().string().rfind("NSSRADIUSQ.", 0), std::string::npos)
            << e.path();
}

TEST(AnswerQueueTest, RootGetsAFifoOfItsThreadOnlyItCanOpen)
{
    ASSERT_EQ(geteuid(), 0u);
    std::string path;
    {
        ostrel::AnswerQueue queue(NSS_RESP_QUEUE, true);
        ASSERT_TRUE(queue.isOpen());
        path = queue.path();
        EXPECT_EQ(path, std::string(NSS_RESP_QUEUE) + "." + std::to_string(gettid()));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    ostrel::AnswerQueue shared(DEL_RESP_QUEUE, false);
    EXPECT_STREQ(shared.path(), DEL_RESP_QUEUE);
}

// What a root lookup that was killed leaves at its own FIFO's name is
// removed only when it is a root FIFO; anything else stays, and the lookup
// then answers through the shared FIFO.
TEST(AnswerQueueTest, RootRemovesOnlyItsOwnLeftoverFifo)
{
    const std::string own = std::string(NSS_RESP_QUEUE) + "." + std::to_string(gettid());
    struct Case
    {
        bool fifo;
        uid_t owner;
        bool usesOwn;
    };
    const Case cases[] = {{true, 0, true}, {true, 65534, false}, {false, 0, false}};
    for (const auto& c : cases)
    {
        if (c.fifo)
            ASSERT_EQ(mkfifo(own.c_str(), 0644), 0);
        else
            std::ofstream(own) << "x";
        ASSERT_EQ(chown(own.c_str(), c.owner, c.owner), 0);
        {
            ostrel::AnswerQueue queue(NSS_RESP_QUEUE, true);
            ASSERT_TRUE(queue.isOpen());
            EXPECT_STREQ(queue.path(), c.usesOwn ? own.c_str() : NSS_RESP_QUEUE);
            struct stat st;
            ASSERT_EQ(lstat(own.c_str(), &st), 0);
            if (c.usesOwn)
                EXPECT_EQ(st.st_mode & 07777, 0600u); // made afresh
            else
                EXPECT_EQ(st.st_uid, c.owner); // left alone
        }
        EXPECT_EQ(access(own.c_str(), F_OK) == 0, !c.usesOwn);
        ::unlink(own.c_str());
    }
}

} // namespace
