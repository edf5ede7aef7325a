// Runs inside the sandbox: "/var" is a private tmpfs with "/var/compbook".
#include <sorrel/warning_summary.hpp>
#include <locking/unixlib.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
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
    for (pid_t child : children)
    {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(summary().entry[5].second, processes * increments);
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
