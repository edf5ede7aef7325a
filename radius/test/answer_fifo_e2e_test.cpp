// A lookup's own answer FIFO through getent: a name that another user took,
// a FIFO that is not the lookup's own (made with a preloaded library, as no
// user can on the real path), a restrictive file-creation mask; and
// palvend's sweep of the FIFOs that killed lookups leave.

#include <radius/pam_helper.hpp>
#include <sim/radius_platform.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using namespace radius_test;
using namespace std::chrono_literals;

std::string readFile(const std::string& path)
{
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// getent words that preload the fault library with `faults` set.
std::string withFaults(const std::string& faults)
{
    const std::string sanitizers = SANITIZER_PRELOAD;
    return "LD_PRELOAD=" + (sanitizers.empty() ? "" : sanitizers + ":") + FIFO_FAULTS_PATH + " " +
           faults;
}

// A fresh log for the fault library, writable by any user.
std::string faultLog(const std::string& name)
{
    const std::string path = "/tmp/" + name + ".faults";
    std::ofstream(path).close();
    chmod(path.c_str(), 0666);
    return path;
}

class OwnFifo : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        installKelsor();
        palvend = startPalvend("/run/systemd/sim/palvend-own-fifo.log").release();
        ASSERT_NE(palvend, nullptr);
        auto services = sim::FakeServices::fromJson(settings(true), "own-fifo-setup");
        ASSERT_TRUE(cacheUser("vera", "priv-vera"));
        vera = shell(getent("vera")).out;
    }
    static void TearDownTestSuite() { delete palvend; }

    void SetUp() override
    {
        services = std::make_unique<sim::FakeServices>(
            sim::FakeServices::fromJson(settings(true), "own-fifo"));
    }

    std::unique_ptr<sim::FakeServices> services;
    static inline Process* palvend = nullptr;
    static inline std::string vera;
};

// Another user's FIFO at the name that the lookup picks first: that name
// counts as taken, the lookup makes one of another name and finds the user.
TEST_F(OwnFifo, ANameThatAnotherUserTookIsPassedOver)
{
    const std::string planted = std::string(PAM_PRIVATE_DIR) + "/abababababababab";
    ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
    ASSERT_EQ(chown(planted.c_str(), 1234, 1234), 0);
    const std::string log = faultLog("taken");
    auto r = shell(getent("vera", "65534", withFaults("SIM_FIXED_RANDOM=1 SIM_FAULT_LOG=" + log)));
    EXPECT_EQ(r.out, vera);
    EXPECT_EQ(r.status, 0);
    const std::string tried = readFile(log);
    EXPECT_EQ(tried.rfind("mkfifo " + planted + " " + std::to_string(EEXIST) + "\n", 0), 0u)
        << tried;
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_uid, 1234u);
    unlink(planted.c_str());
}

// An unprivileged lookup under a mask that leaves even the owner no write
// permission still opens its own FIFO.
TEST_F(OwnFifo, UnderAMaskWithoutOwnerWriteTheLookupFindsTheUser)
{
    auto byName = shell("umask 0277; " + getent("vera", "65534"));
    EXPECT_EQ(byName.out, vera);
    EXPECT_EQ(byName.status, 0);
}

// What root's lookup finds at its FIFO's name after mkfifo reported success
// is used only when it is a FIFO of root's with no group or other bits;
// else the lookup fails. A regular file there holds an answer that a
// lookup would take.
TEST_F(OwnFifo, AFifoThatIsNotTheLookupsOwnIsNotUsed)
{
    pam_userinfo forged{};
    forged.msg_type = PAM_USER_RESP;
    forged.db_index = 2;
    forged.ret_code = 2;
    std::strcpy(forged.uname, "vera");
    std::strcpy(forged.privname, "priv-admin");
    forged.uid = 5999;
    std::ofstream("/tmp/forged-vera", std::ios::binary)
        .write(reinterpret_cast<const char*>(&forged), sizeof forged);
    for (const std::string fault : {"owner", "mode", "file"})
    {
        const std::string log = faultLog("not-own-" + fault);
        auto r =
            shell(getent("vera", "",
                         withFaults("SIM_MKFIFO_FAULT=" + fault +
                                    " SIM_MKFIFO_FILE=/tmp/forged-vera SIM_FAULT_LOG=" + log)));
        EXPECT_EQ(r.out, "") << fault;
        EXPECT_EQ(r.status, 2) << fault;
        // The fault was made: one mkfifo of root's FIFO, reported done.
        const std::string made = readFile(log);
        EXPECT_EQ(made.rfind(std::string("mkfifo ") + NSS_RESP_QUEUE + ".", 0), 0u) << made;
        EXPECT_EQ(made.find('\n'), made.size() - 1) << made;
        EXPECT_EQ(made.substr(made.size() - 3), " 0\n") << made;
    }
}

// The answer FIFO a lookup holds open, from /proc; "" when none.
std::string answerFifoOf(pid_t pid)
{
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    {
        auto target = std::filesystem::read_symlink(e.path(), ec).string();
        if (target.rfind(std::string(NSS_RESP_QUEUE) + ".", 0) == 0)
            return target;
    }
    return "";
}

// Lookups of root and of nobody that stop while they wait for their answer
// (as a stopped shell job would); half of them are then killed. palvend's
// sweeps remove the FIFOs of the killed ones and keep those of the ones
// still waiting, which then get their answer.
TEST_F(OwnFifo, SweepRemovesFifosOfKilledLookupsAndKeepsThoseOfWaitingOnes)
{
    struct Lookup
    {
        std::string as;
        bool killed;
        pid_t pid = -1;
        std::string fifo;
    };
    std::vector<Lookup> lookups = {
        {"", true, -1, ""}, {"65534", true, -1, ""}, {"", false, -1, ""}, {"65534", false, -1, ""}};
    for (auto& l : lookups)
    {
        const std::string cmd =
            "exec " + getent("vera", l.as, withFaults("SIM_STOP_IN_WAIT=1")) + " >/dev/null";
        l.pid = fork();
        ASSERT_GE(l.pid, 0);
        if (l.pid == 0)
        {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(sim::waitUntil([&] { return processState(l.pid) == 'T'; }, 15s))
            << "lookup as '" << l.as << "' stopped in its wait";
        l.fifo = answerFifoOf(l.pid);
        ASSERT_FALSE(l.fifo.empty()) << l.as;
    }
    for (auto& l : lookups)
        if (l.killed)
        {
            kill(l.pid, SIGKILL);
            waitpid(l.pid, nullptr, 0);
            EXPECT_EQ(access(l.fifo.c_str(), F_OK), 0) << l.fifo << " left by the killed lookup";
        }
    EXPECT_TRUE(sim::waitUntil(
        [&] {
            for (const auto& l : lookups)
                if (l.killed && access(l.fifo.c_str(), F_OK) == 0)
                    return false;
            return true;
        },
        60s))
        << "the sweep removed the killed lookups' FIFOs";
    // One more sweep, begun when the waiting lookups' FIFOs (last written by
    // palvend's answers) were old too: a root FIFO made now is gone after it.
    const std::string later = std::string(NSS_RESP_QUEUE) + ".4999";
    ASSERT_EQ(mkfifo(later.c_str(), 0600), 0);
    EXPECT_TRUE(sim::waitUntil([&] { return access(later.c_str(), F_OK) != 0; }, 60s))
        << "a later sweep removed " << later;
    for (auto& l : lookups)
        if (!l.killed)
        {
            EXPECT_EQ(access(l.fifo.c_str(), F_OK), 0) << l.fifo << " of a waiting lookup";
            kill(l.pid, SIGCONT);
            int status = -1;
            EXPECT_TRUE(
                sim::waitUntil([&] { return waitpid(l.pid, &status, WNOHANG) == l.pid; }, 10s))
                << "the waiting lookup as '" << l.as << "' ended";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << l.as << " " << status;
            EXPECT_NE(access(l.fifo.c_str(), F_OK), 0) << l.fifo;
        }
}

} // namespace
