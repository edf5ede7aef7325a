// Runs inside the sandbox: "/var" is a private tmpfs with "/var/compbook".
#include <sorrel/warning_summary.hpp>
#include <locking/unixlib.hpp>

#include <gtest/gtest.h>

#include <sim/bounded.hpp>
#include <sim/lock_holder.hpp>
#include <sim/slowed.hpp>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

WarningSummary summary()
{
    WarningSummary s{};
    EXPECT_EQ(Get_Summary(9, &s), 0);
    return s;
}

} // namespace

TEST(WarningSummary, FirstReadCreatesTheFile)
{
    fs::remove("/var/compbook/summary.dat");
    WarningSummary s = summary();
    EXPECT_EQ(s.entry[9].first, 0);
    EXPECT_TRUE(fs::exists("/var/compbook/summary.dat"));
    EXPECT_TRUE(fs::exists("/var/COMPBOOK009_EVENT_LOCKFILE"));
}

TEST(WarningSummary, ConcurrentProcessesLoseNoUpdate)
{
    using namespace std::chrono_literals;
    ASSERT_EQ(Clear_Summary(9), 0);
    constexpr int processes = 5, increments = 40;
    pid_t children[processes];
    for (int p = 0; p < processes; ++p)
    {
        children[p] = fork();
        if (children[p] == 0)
        {
            // Different component numbers take different lock files; the
            // record lock alone still keeps the updates apart.
            unsigned char comp = p % 2 ? 9 : 15;
            for (int i = 0; i < increments; ++i)
                if (Add_Summary(comp, 5, 2, 0) != 0)
                    _exit(1);
            _exit(0);
        }
    }
    for (int status : sim::waitChildren({children, children + processes}, 60s, "writers"))
        EXPECT_EQ(status, 0);
    EXPECT_EQ(summary().entry[5].second, processes * increments);
}

// Another user holds the lock file of component 9 and a read lock on the
// summary. Writer processes of components 9 and 15, started at once and
// slowed down so that their updates overlap, count up: past their bounds
// they still exclude each other, so no count is lost.
TEST(WarningSummary, ConcurrentProcessesLoseNoUpdateWhileAnotherUserHoldsTheLocks)
{
    using namespace std::chrono_literals;
    ASSERT_EQ(Clear_Summary(9), 0);
    ::close(::open("/var/COMPBOOK009_EVENT_LOCKFILE", O_WRONLY | O_CREAT, 0644));
    sim::LockHolder lockFile(LOCK_HOLDER_PATH, "flock", "/var/COMPBOOK009_EVENT_LOCKFILE");
    sim::LockHolder summaryFile(LOCK_HOLDER_PATH, "read", "/var/compbook/summary.dat");
    constexpr int processes = 8, increments = 5;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        pid_t child = fork();
        if (child == 0)
        {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1); // end of file: all start
            unsigned char comp = p % 2 ? 9 : 15;
            for (int i = 0; i < increments; ++i)
                if (Add_Summary(comp, 5, 2, 0) != 0)
                    _exit(1);
            _exit(0);
        }
        children.push_back(child);
    }
    std::vector<pid_t> tracers;
    for (pid_t child : children)
        if (pid_t tracer = sim::slowDown(child); tracer > 0)
            tracers.push_back(tracer);
    if (tracers.size() < children.size())
        std::puts("strace could not slow every writer down: their updates may not overlap");
    ::close(go[0]);
    ::close(go[1]);
    // About one bound a call; three each, slowed down, before they fail.
    const auto limit = 3 * increments * std::chrono::milliseconds(unixlib::boundedWaitMs) + 10s;
    for (int status : sim::waitChildren(children, limit, "writers"))
        EXPECT_EQ(status, 0);
    sim::waitChildren(tracers, 10s, "strace");
    summaryFile.release();
    lockFile.release();
    EXPECT_EQ(summary().entry[5].second, processes * increments);
}

// Another user holds the lock file and a read lock on the summary: each
// call waits out one bound, not one per lock (two take at least twice as
// long), and does its work.
TEST(WarningSummary, EachCallWaitsOneBoundWhileAnotherUserHoldsTheLocks)
{
    using namespace std::chrono_literals;
    constexpr auto bound = std::chrono::milliseconds(unixlib::boundedWaitMs);
    ASSERT_EQ(Clear_Summary(9), 0);
    ::close(::open("/var/COMPBOOK009_EVENT_LOCKFILE", O_WRONLY | O_CREAT, 0644));
    sim::LockHolder lockFile(LOCK_HOLDER_PATH, "flock", "/var/COMPBOOK009_EVENT_LOCKFILE");
    sim::LockHolder summaryFile(LOCK_HOLDER_PATH, "read", "/var/compbook/summary.dat");
    WarningSummary s{};
    const struct
    {
        const char* name;
        std::function<int()> call;
        uint16_t counter; // entry 6's first counter after the call
    } calls[] = {
        {"Add_Summary", [] { return Add_Summary(9, 6, 1, 0); }, 1},
        {"Get_Summary", [&] { return Get_Summary(9, &s); }, 1},
        {"Clear_Summary", [] { return Clear_Summary(9); }, 0},
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(sim::returnsWithin(3 * bound, c.name, c.call), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * bound);
        WarningSummary now{};
        std::ifstream("/var/compbook/summary.dat", std::ios::binary)
            .read(reinterpret_cast<char*>(&now), sizeof now);
        EXPECT_EQ(now.entry[6].first, c.counter);
    }
    EXPECT_EQ(s.entry[6].first, 1);
}

// The writers take, after the shared lock, the writers' own lock of the
// summary, which only root can take: while it is held, they wait.
TEST(WarningSummary, WritersTakeTheWritersOwnLock)
{
    ASSERT_EQ(Clear_Summary(15), 0);
    const std::string own = "/var/compbook/.lock/summary";
    ASSERT_TRUE(fs::exists(own));
    const struct
    {
        const char* name;
        std::function<int()> call;
    } writers[] = {
        {"Add_Summary", [] { return Add_Summary(15, 6, 1, 0); }},
        {"Clear_Summary", [] { return Clear_Summary(9); }},
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE(w.name);
        const sim::LockedCall c = sim::callWhileLocked(own, w.call);
        EXPECT_TRUE(c.waited) << "did not wait for the writers' lock";
        EXPECT_EQ(c.result, 0);
    }
}

TEST(WarningSummary, ClearThenGetGivesZeros)
{
    Add_Summary(9, 4, 1, 0);
    ASSERT_EQ(Clear_Summary(9), 0);
    WarningSummary s = summary(), zero{};
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
    EXPECT_EQ(Add_Summary(9, 19, 1, 0), -1);
}

TEST(WarningSummary, MissingDirectoryFails)
{
    fs::remove_all("/var/compbook");
    WarningSummary s{};
    EXPECT_EQ(Get_Summary(9, &s), -1);
    EXPECT_EQ(Add_Summary(9, 5, 1, 0), -1);
    fs::create_directory("/var/compbook");
}

TEST(LockFiles, LiveUnderVarWithTheNameLimit)
{
    std::string fits(122, 'n'), tooLong(123, 'm');
    int fd = GetFileLock(fits.data());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::exists("/var/" + fits));
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(GetFileLock(tooLong.data()), -1);
    EXPECT_FALSE(fs::exists("/var/" + tooLong));

    int comp = GetCompBookLock(255);
    ASSERT_GE(comp, 0);
    struct stat st;
    ASSERT_EQ(stat("/var/COMPBOOK255_EVENT_LOCKFILE", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_EQ(GetCompBookUnlock(comp), 0);
}
