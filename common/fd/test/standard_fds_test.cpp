#include <bmc/standard_fds.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

constexpr int kReport = 20; // where the child writes what it found

// In a child whose descriptors 0, 1 and 2 are one pipe's write end: closes
// the ones given, runs openStandardFds(), and describes each of 0, 1 and 2
// ("null": "/dev/null" open read-write and kept across exec, "kept": the
// pipe still) and whether the next open gets a descriptor above them
// ("next"). "exit N" when the child ended without a report.
std::string afterOpening(const std::vector<int>& closed, rlim_t fileLimit = RLIM_INFINITY)
{
    int report[2], pipe[2];
    if (::pipe(report) != 0 || ::pipe(pipe) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(report[1], kReport);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(pipe[1], fd);
        struct stat kept, null;
        ::fstat(pipe[1], &kept);
        ::stat("/dev/null", &null);
        for (const int fd : closed)
            ::close(fd);
        if (fileLimit != RLIM_INFINITY)
        {
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        bmc::openStandardFds();
        std::string text;
        for (int fd = 0; fd <= 2; ++fd)
        {
            struct stat st;
            if (::fstat(fd, &st) != 0)
                text += "closed ";
            else if (st.st_dev == kept.st_dev && st.st_ino == kept.st_ino)
                text += "kept ";
            else if (S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev &&
                     (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR && ::fcntl(fd, F_GETFD) == 0)
                text += "null ";
            else
                text += "other ";
        }
        text += ::open("/dev/null", O_RDONLY) > 2 ? "next" : "low";
        ::write(kReport, text.data(), text.size());
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(pipe[0]);
    ::close(pipe[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(report[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text.empty() ? "exit " + std::to_string(WEXITSTATUS(status)) : text;
}

TEST(StandardFds, ClosedOnesGetDevNullOpenOnesStay)
{
    struct Case
    {
        std::vector<int> closed;
        std::string after;
    };
    const Case cases[] = {
        {{}, "kept kept kept next"},        {{0}, "null kept kept next"},
        {{1}, "kept null kept next"},       {{2}, "kept kept null next"},
        {{0, 2}, "null kept null next"},    {{1, 2}, "kept null null next"},
        {{0, 1, 2}, "null null null next"},
    };
    for (const Case& c : cases)
    {
        std::string closed;
        for (const int fd : c.closed)
            closed += std::to_string(fd) + " ";
        EXPECT_EQ(afterOpening(c.closed), c.after) << "closed: " << closed;
    }
}

// No descriptor left for "/dev/null": the program ends rather than run
// with one of them closed.
TEST(StandardFds, EndsWhenOneCannotBeOpened)
{
    EXPECT_EQ(afterOpening({1, 2}, 2), "exit 255"); // 1 can be opened, 2 cannot
}

} // namespace
