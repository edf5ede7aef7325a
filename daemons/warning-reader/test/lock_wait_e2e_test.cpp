// The bounded wait for component 9's lock, as tamric's summary calls make
// it, in a process that can make no thread: another uid (root is not held to
// the limit) under RLIMIT_NPROC 1, waiting while this process holds the lock.

#include <locking/unixlib.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

// A uid that no other test runs as: the limit counts all its processes.
constexpr const char* probeUid = "65533";

// Whether this user namespace maps `uid` (sim/sandbox run by another user
// than root maps only root).
bool uidMapped(unsigned long uid)
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside, outside, count;
    while (map >> inside >> outside >> count)
        if (uid >= inside && uid - inside < count)
            return true;
    return false;
}

class Probe
{
  public:
    Probe()
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0)
        {
            dup2(out[1], STDOUT_FILENO);
            // The leak check at exit would need a thread of its own.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            execlp("prlimit", "prlimit", "--nproc=1", "setpriv",
                   (std::string("--reuid=") + probeUid).c_str(),
                   (std::string("--regid=") + probeUid).c_str(), "--clear-groups",
                   LOCK_WAIT_PROBE_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Probe()
    {
        if (out_ >= 0)
            close(out_);
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line it says within `ms`, without its newline; what it said
    // so far when it says no more.
    std::string line(int ms)
    {
        for (;;)
        {
            auto end = said_.find('\n');
            if (end != std::string::npos)
            {
                std::string l = said_.substr(0, end);
                said_.erase(0, end + 1);
                return l;
            }
            struct pollfd p = {out_, POLLIN, 0};
            char buf[128];
            ssize_t n = poll(&p, 1, ms) == 1 ? read(out_, buf, sizeof buf) : 0;
            if (n <= 0)
                return said_ + "<said no more within " + std::to_string(ms) + " ms>";
            said_.append(buf, n);
        }
    }

    // Its exit status once it has ended within `ms`, else -1 (and it is
    // killed).
    int status(int ms)
    {
        int status = -1;
        for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; waited += 10)
        {
            if (waited >= ms)
                return -1;
            usleep(10000);
        }
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string said_;
};

TEST(LockWaitWithoutThreads, EndsAtTheBoundAndTakesTheLockOnceTheHolderLetsGo)
{
    if (geteuid() != 0 || !uidMapped(std::stoul(probeUid)))
        GTEST_SKIP() << "no other uid to run as here";
    constexpr int bound = unixlib::boundedWaitMs;
    for (bool letGo : {false, true})
    {
        SCOPED_TRACE(letGo ? "the holder lets go" : "the holder keeps the lock");
        int held = GetCompBookLock(9);
        ASSERT_GE(held, 0);
        Probe probe;
        ASSERT_EQ(probe.line(bound), "no thread");
        if (letGo)
            GetCompBookUnlock(held);
        const std::string said = probe.line(4 * bound);
        SCOPED_TRACE("it said: " + said);
        std::istringstream result(said);
        std::string word;
        long error = 0, took = -1;
        result >> word;
        if (letGo)
        {
            result >> took;
            EXPECT_EQ(word, "locked");
            EXPECT_GE(took, 0);
            EXPECT_LT(took, bound);
        }
        else
        {
            result >> error >> took;
            EXPECT_EQ(word, "failed");
            EXPECT_EQ(error, EAGAIN);
            EXPECT_GE(took, bound);
            GetCompBookUnlock(held);
        }
        EXPECT_EQ(probe.status(bound), 0) << "the probe did not end";
    }
}

} // namespace
