// glibc NSS through libnss_ostrel against palvend, the settings service and
// a real FreeRADIUS, inside the sandbox.

#include <ostrel/answer_queue.hpp>
#include <radius/pam_helper.hpp>
#include <sim/radius_platform.hpp>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <nss.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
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
constexpr int radiusPort = 18120;

// Tells when a request is posted to palvend: every write to the request
// FIFO is an IN_MODIFY event.
class RequestWatch
{
  public:
    RequestWatch() :
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, PAM_REQ_QUEUE, IN_MODIFY))
    {}
    ~RequestWatch() { close(fd_); }
    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    // True once a request was posted since the last call.
    bool posted(std::chrono::milliseconds timeout = 10s)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

  private:
    int fd_;
    int watch_;
};

// A RADIUS stand-in on loopback that holds the first request it gets (so
// that palvend stays inside its probe) until released, then forwards it to
// the real server and the server's answer back. radcli is pointed at it for
// its lifetime, with a time-out long enough that nothing is sent again.
class HeldRadius
{
  public:
    explicit HeldRadius(int port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in a = loopback(port);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::ifstream in(conf);
        saved_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::string text = saved_;
        replace(text, "127.0.0.1:" + std::to_string(radiusPort),
                "127.0.0.1:" + std::to_string(port));
        replace(text, "radius_timeout 2", "radius_timeout 20");
        std::ofstream(conf) << text;
    }
    ~HeldRadius()
    {
        std::ofstream(conf) << saved_;
        close(fd_);
    }
    bool bound() const { return bound_; }
    bool received(std::chrono::milliseconds timeout = 10s)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        socklen_t len = sizeof from_;
        size_ =
            recvfrom(fd_, packet_, sizeof packet_, 0, reinterpret_cast<sockaddr*>(&from_), &len);
        return size_ > 0;
    }
    bool release()
    {
        int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in server = loopback(radiusPort);
        sendto(s, packet_, static_cast<size_t>(size_), 0, reinterpret_cast<sockaddr*>(&server),
               sizeof server);
        pollfd p{s, POLLIN, 0};
        char reply[4096];
        ssize_t n = poll(&p, 1, 10000) == 1 ? recv(s, reply, sizeof reply, 0) : -1;
        close(s);
        return n > 0 && sendto(fd_, reply, static_cast<size_t>(n), 0,
                               reinterpret_cast<sockaddr*>(&from_), sizeof from_) == n;
    }

  private:
    static constexpr const char* conf = "/etc/radiusclient-ng/radiusclient.conf";
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    static void replace(std::string& text, const std::string& from, const std::string& to)
    {
        auto at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }

    int fd_;
    bool bound_ = false;
    std::string saved_;
    char packet_[4096];
    ssize_t size_ = 0;
    sockaddr_in from_{};
};

class NssTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        installKelsor();
        server = new RadiusServer(std::string("bob '") + probedUser + "'", radiusPort);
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
        ASSERT_TRUE(cacheUser(name, priv)) << name;
    }

    // The uid that getent shows for a cached user.
    static std::string uidOf(const std::string& name)
    {
        auto line = shell(getent(name)).out;
        auto a = line.find(':', line.find(':') + 1);
        return a == std::string::npos ? "" : line.substr(a + 1, line.find(':', a + 1) - a - 1);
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
    // Lookups keep no descriptor of the host's.
    auto descriptors = [] {
        auto dir = std::filesystem::directory_iterator("/proc/self/fd");
        return std::distance(begin(dir), end(dir));
    };
    const auto before = descriptors();
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ(getpwnam_r("dave", &pw, buf.data(), buf.size(), &result), 0);
        EXPECT_EQ(getpwuid_r(5998, &pw, buf.data(), buf.size(), &result), 0);
    }
    EXPECT_EQ(descriptors(), before);
    // Cached lookups leave libkelsor loaded and never load radcli.
    void* kelsor = dlopen("/usr/lib/libkelsor.so", RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(kelsor, nullptr);
    if (kelsor)
        dlclose(kelsor);
    EXPECT_EQ(dlopen("libradcli.so.4", RTLD_LAZY | RTLD_NOLOAD), nullptr);
    dlclose(h);
}

// Many processes at once, most of them unprivileged, by name and by uid:
// each gets its own user.
TEST_F(NssTest, ConcurrentLookupsOfRootAndUnprivilegedProcessesEachGetTheirOwn)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-on3");
    const std::vector<std::string> names = {"u1", "u2", "u3", "u4", "u5", "u6"};
    std::vector<std::string> lines;
    std::vector<std::string> uids;
    for (const auto& n : names)
    {
        addUser(n.c_str(), ("priv-" + n).c_str());
        lines.push_back(shell(getent(n)).out);
        uids.push_back(uidOf(n));
    }
    struct Run
    {
        size_t user;
        std::future<Result> result;
        std::string key;
        std::string as;
    };
    std::vector<Run> runs;
    for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < names.size(); ++i)
        {
            // One in four as root, the others as an unprivileged user, which
            // cannot create files in "/var".
            std::string as = (round + i) % 4 == 0 ? "" : "65534";
            std::string key = round % 2 ? uids[i] : names[i];
            runs.push_back(
                {i, std::async(std::launch::async, [key, as] { return shell(getent(key, as)); }),
                 key, as});
        }
    size_t wrong = 0;
    for (auto& run : runs)
    {
        auto r = run.result.get();
        if (r.status != 0 || r.out != lines[run.user])
            ++wrong;
        EXPECT_EQ(r.out, lines[run.user]) << r.status << " " << run.key << " as " << run.as;
    }
    EXPECT_EQ(wrong, 0u) << "of " << runs.size();
    // The answer FIFOs are gone after use.
    for (const auto& e : std::filesystem::directory_iterator("/var"))
        EXPECT_TRUE(e.path().filename().string().rfind("NSSRADIUSQ.", 0) == std::string::npos ||
                    e.path() == PAM_PRIVATE_DIR)
            << e.path();
    EXPECT_TRUE(std::filesystem::is_empty(PAM_PRIVATE_DIR));
}

// A lookup that timed out while palvend was busy probing leaves its
// request queued; palvend's late "not found" to it must not be taken by the
// next lookup.
TEST_F(NssTest, LateNotFoundOfAnotherLookupIsNotTaken)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-race");
    addUser("hazel", "priv-hazel");
    const std::string hazel = shell(getent("hazel")).out;
    const std::string uid = uidOf("hazel");
    ASSERT_FALSE(uid.empty());
    {
        HeldRadius radius(radiusPort + 10);
        ASSERT_TRUE(radius.bound());
        // A miss by name: palvend answers, then probes and is held there.
        pam_userinfo miss{};
        miss.msg_type = PAM_USER_GET_BY_NAME;
        miss.db_index = 2;
        std::strcpy(miss.resp_queue, RADIUS_RESP_QUEUE);
        std::strcpy(miss.uname, "ghost");
        ASSERT_EQ(post_pam_userinfo(&miss, PAM_REQ_QUEUE), 0);
        ASSERT_TRUE(radius.received());

        // Times out; its request stays queued behind the probe.
        EXPECT_EQ(shell(getent("5998", "65534")).status, 2);
        RequestWatch watch;
        ASSERT_TRUE(watch.ok());
        auto next = std::async(std::launch::async, [&] { return shell(getent(uid, "65534")); });
        ASSERT_TRUE(watch.posted());
        ASSERT_TRUE(radius.release());
        auto r = next.get();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, hazel);
    }
    EXPECT_EQ(shell(getent(uid, "65534")).out, hazel);
}

// Records that do not answer an unprivileged lookup reach its FIFO before
// palvend's answer (written here by root, which can): each is refused and
// palvend's answer taken.
TEST_F(NssTest, RecordsThatDoNotAnswerTheLookupAreRefused)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-forged");
    addUser("ivy", "priv-ivy");
    addUser("jack", "priv-jack");
    const std::string ivy = shell(getent("ivy")).out;
    const uint32_t ivyUid = std::stoul(uidOf("ivy"));
    const uint32_t jackUid = std::stoul(uidOf("jack"));
    auto answer = [](int32_t code, const char* name, uint32_t uid) {
        pam_userinfo a{};
        a.msg_type = PAM_USER_RESP;
        a.db_index = 2;
        a.ret_code = code;
        std::strcpy(a.uname, name);
        std::strcpy(a.privname, code == 2 ? "priv-admin" : "");
        a.uid = uid;
        return a;
    };
    struct Case
    {
        const char* what;
        std::string key;
        pam_userinfo forged;
        std::string genuine;
    };
    std::vector<Case> cases = {
        {"uid 0", "ivy", answer(2, "ivy", 0), ivy},
        {"uid above the range", "ivy", answer(2, "ivy", 6000), ivy},
        {"uid below the range", "ivy", answer(2, "ivy", 4999), ivy},
        {"another user's name", "ivy", answer(2, "jack", jackUid), ivy},
        {"another user's not found", "ivy", answer(-3, "jack", 0), ivy},
        {"another uid", std::to_string(ivyUid), answer(2, "jack", jackUid), ivy},
        {"another uid's not found", std::to_string(ivyUid), answer(-3, "", jackUid), ivy},
        {"uid 0 asked", "0", answer(2, "root", 0), ""},
    };
    pam_userinfo wrongType = answer(2, "ivy", ivyUid);
    wrongType.msg_type = PAM_USER_ADD;
    cases.push_back({"wrong msg_type", "ivy", wrongType, ivy});
    pam_userinfo wrongDb = answer(2, "ivy", ivyUid);
    wrongDb.db_index = 0;
    cases.push_back({"wrong db_index", "ivy", wrongDb, ivy});
    pam_userinfo unended = answer(2, "ivy", ivyUid);
    std::memset(unended.privname, 'p', sizeof unended.privname);
    cases.push_back({"privilege without its end", "ivy", unended, ivy});

    for (const auto& c : cases)
    {
        RequestWatch watch;
        ASSERT_TRUE(watch.ok());
        Held held(palvend->pid());
        ASSERT_TRUE(held.stopped());
        auto lookup = std::async(std::launch::async, [&] { return shell(getent(c.key, "65534")); });
        ASSERT_TRUE(watch.posted()) << c.what;
        std::vector<std::filesystem::path> fifos(
            std::filesystem::directory_iterator(PAM_PRIVATE_DIR), {});
        ASSERT_EQ(fifos.size(), 1u) << c.what;
        int fd = open(fifos[0].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, &c.forged, sizeof c.forged), 216);
        close(fd);
        held.resume();
        auto r = lookup.get();
        EXPECT_EQ(r.out, c.genuine) << c.what;
        EXPECT_EQ(r.status, c.genuine.empty() ? 2 : 0) << c.what;
        // One request only: a lookup by name that took a forged "not found"
        // would have asked again.
        EXPECT_FALSE(watch.posted(0ms)) << c.what;
    }
}

// The NSS path writes nothing to the host program's standard output or
// error, whatever fails on the way.
TEST_F(NssTest, FailingLookupsWriteNothingToTheHostsStreams)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-streams");
    addUser("mona", "priv-mona");
    auto quiet = [](const std::string& what, const std::string& key, const std::string& as = "") {
        auto r = shell(getent(key, as) + " 2>&1");
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(r.status, 2) << what;
    };
    quiet("unknown name", "nobody-at-all");
    quiet("unknown name, unprivileged", "nobody-at-all", "65534");
    quiet("unknown uid", "5997", "65534");
    quiet("name too long", std::string(68, 'n'));
    {
        Held held(palvend->pid());
        ASSERT_TRUE(held.stopped());
        quiet("no answer by name", "mona", "65534");
        quiet("no answer by uid", "5000");
    }
    ASSERT_EQ(rename(PAM_REQ_QUEUE, "/var/PAMNSSDQ.away"), 0);
    quiet("request FIFO missing", "mona", "65534");
    ASSERT_EQ(mkfifo(PAM_REQ_QUEUE, 0757), 0);
    quiet("request FIFO without a reader", "mona");
    ASSERT_EQ(rename("/var/PAMNSSDQ.away", PAM_REQ_QUEUE), 0);
    ASSERT_EQ(rename(PAM_PRIVATE_DIR, "/var/NSSRADIUSQ.away"), 0);
    quiet("answer FIFO cannot be made", "mona", "65534");
    ASSERT_EQ(rename("/var/NSSRADIUSQ.away", PAM_PRIVATE_DIR), 0);
    ASSERT_EQ(rename("/usr/lib/libkelsor.so", "/usr/lib/libkelsor.so.away"), 0);
    quiet("no libkelsor", "mona");
    ASSERT_EQ(rename("/usr/lib/libkelsor.so.away", "/usr/lib/libkelsor.so"), 0);
    services.stop();
    quiet("no settings service", "mona");
    auto off = sim::FakeServices::fromJson(settings(false), "radius-streams-off");
    quiet("RADIUS off", "mona");
}

// Every miss by name runs the probe in palvend: it keeps no descriptor per
// call, whether the RADIUS server knows the name or not.
TEST_F(NssTest, ProbesKeepNoDescriptor)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-fds");
    const std::string fdDir = "/proc/" + std::to_string(palvend->pid()) + "/fd";
    auto descriptors = [&] {
        std::string list;
        for (const auto& e : std::filesystem::directory_iterator(fdDir))
            list += e.path().filename().string() + "->" +
                    std::filesystem::read_symlink(e.path()).string() + " ";
        return list;
    };
    auto count = [&](const std::string& line) {
        std::ifstream in("/run/systemd/sim/palvend.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    auto probe = [&](const std::string& name, const std::string& line) {
        size_t before = count(line);
        pam_userinfo miss{};
        miss.msg_type = PAM_USER_GET_BY_NAME;
        miss.db_index = 2;
        std::strcpy(miss.resp_queue, RADIUS_RESP_QUEUE);
        std::strcpy(miss.uname, name.c_str());
        ASSERT_EQ(post_pam_userinfo(&miss, PAM_REQ_QUEUE), 0);
        ASSERT_TRUE(sim::waitUntil([&] { return count(line) > before; }, 15s)) << name;
    };
    const std::string unknown = "user not exit in radiusd\n";
    probe("nobody-0", unknown); // the first one loads what stays loaded
    const std::string first = descriptors();
    probe("bob", "user exit in radiusd\n");
    for (int k = 1; k <= 8; ++k)
        probe("nobody-" + std::to_string(k), unknown);
    EXPECT_EQ(descriptors(), first);
}

// Add_Radius_User and remove_otherdb_pam_user, the outside PAM module's
// calls, as it makes them: from libnss_ostrel loaded into its process.
struct PamClient
{
    PamClient()
    {
        nss = dlopen("libnss_ostrel.so.2", RTLD_NOW);
        if (!nss)
            return;
        add = reinterpret_cast<int (*)(const char*)>(dlsym(nss, "Add_Radius_User"));
        remove =
            reinterpret_cast<void (*)(const char*, int)>(dlsym(nss, "remove_otherdb_pam_user"));
        pam::createQueue(DEL_RESP_QUEUE);
    }
    ~PamClient()
    {
        if (nss)
            dlclose(nss);
    }
    bool ok() const { return add && remove; }

    void* nss = nullptr;
    int (*add)(const char*) = nullptr;
    void (*remove)(const char*, int) = nullptr;
};

// palvend's answer code to a request of one of its databases (0: none).
int32_t ask(uint32_t type, int db, const std::string& name)
{
    pam_userinfo r{};
    r.msg_type = type;
    r.db_index = db;
    std::strcpy(r.resp_queue, DEL_RESP_QUEUE);
    std::strncpy(r.uname, name.c_str(), PAM_NAME_LEN - 1);
    std::strcpy(r.privname, "priv-x");
    ostrel::AnswerQueue answers(DEL_RESP_QUEUE);
    pam_userinfo a{};
    answers.exchange(r, a, 2000, [](const pam_userinfo&, const pam_userinfo&) { return true; });
    return a.msg_type == PAM_USER_RESP ? a.ret_code : 0;
}

// palvend held while `call` runs; each request it would have read is taken
// and answered from `codes` instead, into the request's own answer FIFO
// (code 0: taken, not answered). What `call` printed.
template <typename F>
std::string answeredBy(pid_t palvend, const std::vector<int32_t>& codes, F call)
{
    Held held(palvend);
    EXPECT_TRUE(held.stopped());
    int requests = fifo_open(PAM_REQ_QUEUE, O_RDONLY | O_NONBLOCK);
    testing::internal::CaptureStdout();
    auto run = std::async(std::launch::async, call);
    for (int32_t code : codes)
    {
        pam_userinfo r{};
        if (get_pam_userinfo(&r, PAM_REQ_QUEUE, requests, 10000) != 0)
            break;
        if (code == 0)
            continue;
        pam_userinfo a{};
        a.msg_type = PAM_USER_RESP;
        a.db_index = r.db_index;
        a.ret_code = code;
        EXPECT_EQ(post_pam_userinfo(&a, r.resp_queue), 0);
    }
    run.get();
    fifo_close(requests);
    return testing::internal::GetCapturedStdout();
}

TEST_F(NssTest, AddRadiusUserResults)
{
    PamClient client;
    ASSERT_TRUE(client.ok());
    auto add = client.add;
    auto services = sim::FakeServices::fromJson(settings(true), "radius-add");
    EXPECT_EQ(add("nina"), 0);
    EXPECT_EQ(shell(getent("nina")).out.rfind("nina::", 0), 0u); // empty privilege
    EXPECT_EQ(add("nina"), 0);                                   // an update
    testing::internal::CaptureStdout();
    EXPECT_EQ(add(std::string(68, 'n').c_str()), -1);
    EXPECT_EQ(add(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Buffer Overflow\nBuffer Overflow\n");

    for (int32_t code : {-1, -2, -3, 3})
    {
        int result = 0;
        answeredBy(palvend->pid(), {code}, [&] { result = add("olga"); });
        EXPECT_EQ(result, -1) << code;
    }
    int result = 0;
    answeredBy(palvend->pid(), {1}, [&] { result = add("olga"); });
    EXPECT_EQ(result, 0);
    answeredBy(palvend->pid(), {0}, [&] { result = add("olga"); }); // no answer
    EXPECT_EQ(result, -1);

    ASSERT_EQ(rename(PAM_REQ_QUEUE, "/var/PAMNSSDQ.away"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(add("olga"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rename("/var/PAMNSSDQ.away", PAM_REQ_QUEUE), 0);
    EXPECT_EQ(out, " pam_helper.cpp : Queue /var/PAMNSSDQ not present : No such file or directory\n"
                   " pam_client.cpp : error openig queue /var/PAMNSSDQ \n");
}

TEST_F(NssTest, RemoveOtherdbPamUserResults)
{
    PamClient client;
    ASSERT_TRUE(client.ok());
    auto remove = client.remove;
    ASSERT_EQ(ask(PAM_USER_ADD, 0, "paul"), 1);
    testing::internal::CaptureStdout();
    remove("paul", 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "User found in other database and deleted \nPAM User: paul : not found\n");
    EXPECT_EQ(ask(PAM_USER_GET_BY_NAME, 0, "paul"), -3);

    // The name is cut to 67 characters.
    const std::string longName(67, 'q');
    ASSERT_EQ(ask(PAM_USER_ADD, 1, longName), 1);
    testing::internal::CaptureStdout();
    remove((longName + "qqq").c_str(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "User found in other database and deleted \nPAM User: " + longName +
                  " : not found\n");
    EXPECT_EQ(ask(PAM_USER_GET_BY_NAME, 1, longName), -3);

    EXPECT_EQ(answeredBy(palvend->pid(), {7, 3}, [&] { remove("quinn", 1); }),
              "PAM user return code not valid: 7\nUser found in other database and deleted \n");
    EXPECT_EQ(answeredBy(palvend->pid(), {0}, [&] { remove("quinn", 1); }), // no answer: ends there
              " pam_client.cpp : error getting from queue :/var/DELPAMQ \n");

    ASSERT_EQ(rename(PAM_REQ_QUEUE, "/var/PAMNSSDQ.away"), 0);
    testing::internal::CaptureStdout();
    remove("quinn", 2);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rename("/var/PAMNSSDQ.away", PAM_REQ_QUEUE), 0);
    EXPECT_EQ(out, " pam_helper.cpp : Queue /var/PAMNSSDQ not present : No such file or directory\n"
                   " pam_client.cpp : error opening queue /var/PAMNSSDQ \n");
}

// A process of its own (and its children), stopped at the end of the scope.
class Background
{
  public:
    explicit Background(const std::string& cmd)
    {
        pid_ = fork();
        if (pid_ == 0)
        {
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(pid_, pid_);
    }
    ~Background()
    {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_;
};

// No inode left on "/var" (as when a user filled it) until the scope ends.
class VarFull
{
  public:
    VarFull()
    {
        struct statvfs st;
        if (statvfs("/var", &st) != 0)
            return;
        total_ = st.f_files;
        full_ = remount(st.f_files - st.f_ffree);
    }
    ~VarFull()
    {
        if (full_)
            remount(total_);
    }
    bool full() const { return full_; }

  private:
    static bool remount(unsigned long inodes)
    {
        return shell("mount -o remount,nr_inodes=" + std::to_string(inodes) + " /var").status == 0;
    }
    unsigned long total_ = 0;
    bool full_ = false;
};

// An answer FIFO that cannot be made is named in the failure's message.
TEST_F(NssTest, AFailedOpenNamesTheFifoItTried)
{
    PamClient client;
    ASSERT_TRUE(client.ok());
    VarFull full;
    ASSERT_TRUE(full.full());
    testing::internal::CaptureStdout();
    EXPECT_EQ(client.add("olga"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " pam_client.cpp : error openig queue /var/NSSRADIUSQ." + std::to_string(gettid()) +
                  " \n");
}

std::string asOtherUser(const std::string& cmd)
{
    return "setpriv --reuid=1234 --regid=1234 --clear-groups " + cmd;
}

// Another local user keeps the shared answer FIFO full of well-formed
// forged answers: lookups by an unprivileged user and by root (also when no
// FIFO of its own can be made) give the true entry or nothing.
TEST_F(NssTest, WellFormedForgedAnswersAreNeverTaken)
{
    auto services = sim::FakeServices::fromJson(settings(true), "radius-forger");
    addUser("vera", "priv-vera");
    const std::string vera = shell(getent("vera")).out;
    const std::string uid = uidOf("vera");
    ASSERT_FALSE(uid.empty());
    auto forged = [](uint32_t forgedUid) {
        pam_userinfo a{};
        a.msg_type = PAM_USER_RESP;
        a.db_index = 2;
        a.ret_code = 2;
        std::strcpy(a.uname, "vera");
        std::strcpy(a.privname, "priv-admin");
        a.uid = forgedUid;
        return a;
    };
    const pam_userinfo records[] = {forged(5999), forged(std::stoul(uid))};
    {
        std::ofstream out("/tmp/forged", std::ios::binary);
        for (int k = 0; k < 500; ++k)
            for (const auto& r : records)
                out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
    pam::createQueue(NSS_RESP_QUEUE);
    Background forger(asOtherUser("sh -c 'exec 3<>" + std::string(NSS_RESP_QUEUE) +
                                  "; while :; do dd if=/tmp/forged bs=216 status=none >&3; done'"));
    {
        int fd = fifo_open(NSS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1); // the forger writes
        fifo_close(fd);
    }
    for (int round = 0; round < 5; ++round)
    {
        EXPECT_EQ(shell(getent("vera", "65534")).out, vera) << round;
        EXPECT_EQ(shell(getent(uid, "65534")).out, vera) << round;
        EXPECT_EQ(shell(getent("vera")).out, vera) << round;
    }
    VarFull full;
    ASSERT_TRUE(full.full());
    for (const std::string as : {"", "65534"})
        for (const std::string& key : {std::string("vera"), uid})
        {
            auto r = shell(getent(key, as));
            EXPECT_EQ(r.out, "") << key << " as " << as;
            EXPECT_EQ(r.status, 2) << key << " as " << as;
        }
}

// palvend's answers to requests that another user posted in the name of
// root's FIFO (its name shows in "/var") reach that FIFO first: root's
// lookups and adds wait on for their own answer.
TEST_F(NssTest, AnswersToOthersRequestsInRootsFifoAreDiscarded)
{
    PamClient client;
    ASSERT_TRUE(client.ok());
    auto services = sim::FakeServices::fromJson(settings(true), "radius-hostile");
    addUser("wendy", "priv-wendy");
    const uint32_t uid = std::stoul(uidOf("wendy"));
    using Lookup = nss_status (*)(const char*, passwd*, char*, size_t, int*);
    using ByUid = nss_status (*)(uid_t, passwd*, char*, size_t, int*);
    auto byName = reinterpret_cast<Lookup>(dlsym(client.nss, "_nss_ostrel_getpwnam_r"));
    auto byUid = reinterpret_cast<ByUid>(dlsym(client.nss, "_nss_ostrel_getpwuid_r"));
    ASSERT_TRUE(byName && byUid);
    auto found = [](nss_status s, const passwd& pw) {
        return s == NSS_STATUS_SUCCESS && std::strcmp(pw.pw_name, "wendy") == 0;
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"by name",
         [&] {
             passwd pw{};
             char buf[512];
             int err = 0;
             return found(byName("wendy", &pw, buf, sizeof buf, &err), pw);
         }},
        {"by uid",
         [&] {
             passwd pw{};
             char buf[512];
             int err = 0;
             return found(byUid(uid, &pw, buf, sizeof buf, &err), pw);
         }},
        {"add", [&] { return client.add("wendy") == 0; }},
    };
    for (const auto& [what, call] : calls)
    {
        std::promise<pid_t> tid;
        std::promise<void> go;
        auto run = std::async(std::launch::async, [&] {
            tid.set_value(gettid());
            go.get_future().wait();
            return call();
        });
        const std::string fifo =
            std::string(NSS_RESP_QUEUE) + "." + std::to_string(tid.get_future().get());
        // Answered -2, -3 (a delete of nobody) and 1 (an add).
        std::vector<pam_userinfo> hostile(3);
        hostile[0].msg_type = 9;
        hostile[1].msg_type = PAM_USER_DEL;
        std::strcpy(hostile[1].uname, "ghost");
        hostile[2].msg_type = PAM_USER_ADD;
        std::strcpy(hostile[2].uname, "hostile");
        {
            std::ofstream out("/tmp/hostile", std::ios::binary);
            for (auto& r : hostile)
            {
                r.db_index = 2;
                std::strcpy(r.resp_queue, fifo.c_str());
                out.write(reinterpret_cast<const char*>(&r), sizeof r);
            }
        }
        Held held(palvend->pid());
        ASSERT_TRUE(held.stopped());
        ASSERT_EQ(shell(asOtherUser("dd if=/tmp/hostile of=" + std::string(PAM_REQ_QUEUE) +
                                    " bs=216 status=none"))
                      .status,
                  0);
        RequestWatch watch;
        ASSERT_TRUE(watch.ok());
        go.set_value();
        ASSERT_TRUE(watch.posted()) << what;
        held.resume();
        EXPECT_TRUE(run.get()) << what;
    }
}

TEST(AnswerQueueTest, RootGetsAFifoOfItsThreadOnlyItCanOpen)
{
    ASSERT_EQ(geteuid(), 0u);
    std::string path;
    {
        ostrel::AnswerQueue queue;
        ASSERT_TRUE(queue.isOpen());
        path = queue.path();
        EXPECT_EQ(path, std::string(NSS_RESP_QUEUE) + "." + std::to_string(gettid()));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    ostrel::AnswerQueue shared(DEL_RESP_QUEUE);
    EXPECT_STREQ(shared.path(), DEL_RESP_QUEUE);
}

// An unprivileged process gets a FIFO of its own in the directory that it
// cannot list, under a new name each time; it is gone afterwards.
TEST(AnswerQueueTest, UnprivilegedGetsAFifoOfItsOwnInTheDirectory)
{
    struct stat dir;
    ASSERT_EQ(stat(PAM_PRIVATE_DIR, &dir), 0) << "made by palvend";
    EXPECT_EQ(dir.st_mode & 07777, PAM_PRIVATE_DIR_MODE);
    EXPECT_EQ(dir.st_uid, 0u);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0)
    {
        // As nobody, with a mask that would open the FIFO to others.
        std::string report;
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(1);
        umask(0);
        report += opendir(PAM_PRIVATE_DIR) ? "listable " : "";
        std::string first;
        for (int k = 0; k < 2; ++k)
        {
            std::string path;
            {
                ostrel::AnswerQueue queue;
                path = queue.path();
                struct stat st;
                if (!queue.isOpen() || lstat(path.c_str(), &st) != 0)
                    report += "no FIFO ";
                else if (!S_ISFIFO(st.st_mode) || st.st_uid != 65534 ||
                         (st.st_mode & 07777) != 0600)
                    report += "mode " + std::to_string(st.st_mode) + " ";
            }
            if (path.rfind(std::string(PAM_PRIVATE_DIR) + "/", 0) != 0 ||
                path.size() != std::strlen(PAM_PRIVATE_DIR) + 1 + PAM_PRIVATE_NAME_LEN)
                report += "path " + path + " ";
            if (access(path.c_str(), F_OK) == 0)
                report += "left " + path + " ";
            if (path == first)
                report += "same name ";
            first = path;
        }
        ssize_t n = write(out[1], report.data(), report.size());
        _exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(out[1]);
    char text[512];
    ssize_t n = read(out[0], text, sizeof text);
    close(out[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0), "");
}

// What a root lookup that was killed leaves at its own FIFO's name is
// removed only when it is a root FIFO; anything else stays, and the lookup
// then has no answer FIFO.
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
            ostrel::AnswerQueue queue;
            EXPECT_EQ(queue.isOpen(), c.usesOwn);
            if (c.usesOwn)
            {
                EXPECT_STREQ(queue.path(), own.c_str());
            }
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
