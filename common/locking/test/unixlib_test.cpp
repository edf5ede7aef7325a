#include <locking/unixlib.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <sim/temp_dir.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace
{

// A temporary directory that other users may enter, as "/var/" is; its
// path ends in "/".
class TempDir
{
  public:
    TempDir() { chmod(tmp_.path().c_str(), 0755); }
    const std::string& path() const { return path_; }

  private:
    sim::TempDir tmp_{"unixlib"};
    const std::string path_ = tmp_.path() + "/";
};

void onSignal(int) {}

// Installs a handler without SA_RESTART so blocking calls fail with EINTR.
struct InterruptingSignal
{
    InterruptingSignal()
    {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigaction(SIGUSR1, &sa, &old);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &old, nullptr); }
    struct sigaction old = {};
};

void signalAfter(pthread_t target, std::chrono::milliseconds delay)
{
    std::this_thread::sleep_for(delay);
    pthread_kill(target, SIGUSR1);
}

int waitChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(EintrWrappers, ReadOnFifoSurvivesSignal)
{
    TempDir dir;
    std::string fifo = dir.path() + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    InterruptingSignal sig;
    pthread_t self = pthread_self();
    std::thread writer([&] {
        int w = open(fifo.c_str(), O_WRONLY);
        signalAfter(self, 100ms);
        std::this_thread::sleep_for(100ms);
        ASSERT_EQ(write(w, "abc", 3), 3);
        close(w);
    });
    int r = sigwrap_open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(r, 0);
    char buf[8] = {};
    EXPECT_EQ(sigwrap_read(r, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    writer.join();
    EXPECT_EQ(sigwrap_close(r), 0);
}

TEST(EintrWrappers, ResultsAndErrnoPassThrough)
{
    errno = 0;
    EXPECT_EQ(sigwrap_open("/nonexistent/x", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    char byte;
    EXPECT_EQ(sigwrap_read(-1, &byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(sigwrap_close(-1), -1);
    TempDir dir;
    int fd = sigwrap_open_mode((dir.path() + "f").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sigwrap_write(fd, "xyz", 3), 3);
    EXPECT_EQ(sigwrap_flock(fd, LOCK_EX), 0);
    EXPECT_EQ(sigwrap_close(fd), 0);
}

TEST(SelectSleep, SleepsTheWholeTimeAcrossSignals)
{
    InterruptingSignal sig;
    auto start = Clock::now();
    EXPECT_EQ(select_sleep(0, 100), 0);
    EXPECT_LT(Clock::now() - start, 200ms);

    std::thread interrupter(signalAfter, pthread_self(), 100ms);
    start = Clock::now();
    EXPECT_EQ(select_sleep(0, 400000), 0);
    auto slept = Clock::now() - start;
    interrupter.join();
    EXPECT_GE(slept, 390ms);
    EXPECT_LT(slept, 1500ms);
}

TEST(SelectSleep, NegativeTimeFailsInsteadOfSpinning)
{
    EXPECT_EQ(select_sleep(-1, 0), -1);
    EXPECT_EQ(select_sleep(0, -5), -1);
}

TEST(LockFile, NameLengthBoundary)
{
    TempDir dir;
    // The path buffer holds 127 characters.
    size_t room = 127 - dir.path().size();
    std::string fits(room, 'a');
    std::string tooLong(room + 1, 'b');
    int fd = unixlib::lockFileIn(dir.path().c_str(), fits.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::exists(dir.path() + fits));
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(unixlib::lockFileIn(dir.path().c_str(), tooLong.c_str()), -1);
    EXPECT_FALSE(fs::exists(dir.path() + tooLong));
    EXPECT_EQ(unixlib::lockFileIn(dir.path().c_str(), nullptr), -1);
    EXPECT_EQ(GetFileLock(nullptr), -1);
}

TEST(LockFile, CreatedWithModeForEveryUserAndCloseOnExec)
{
    TempDir dir;
    mode_t old = umask(022);
    int fd = unixlib::lockFileIn(dir.path().c_str(), "L");
    umask(old);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "L").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(GetFileUnlock(fd), 0);
}

TEST(LockFile, SecondHolderInAnotherProcessWaitsForUnlock)
{
    TempDir dir;
    std::string marker = dir.path() + "released";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0)
    {
        int fd = unixlib::lockFileIn(dir.path().c_str(), "LOCK");
        (void)!write(ready[1], "x", 1);
        usleep(300000);
        close(open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
        _exit(GetFileUnlock(fd) == 0 ? 0 : 1);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    int fd = unixlib::lockFileIn(dir.path().c_str(), "LOCK");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::exists(marker)) << "lock granted while the other process held it";
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(waitChild(child), 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(LockFile, SameProcessSecondOpenIsExcludedToo)
{
    TempDir dir;
    int fd = unixlib::lockFileIn(dir.path().c_str(), "L");
    ASSERT_GE(fd, 0);
    int other = open((dir.path() + "L").c_str(), O_WRONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST(LockFile, FileOfAnotherUserStillLocks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to create a file of another user";
    TempDir dir;
    std::string path = dir.path() + "FOREIGN";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    ASSERT_EQ(fchmod(fd, 0777), 0);
    close(fd);
    pid_t child = fork();
    if (child == 0)
    {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        // fchmod fails with EPERM here; the lock is taken all the same.
        int lock = unixlib::lockFileIn(dir.path().c_str(), "FOREIGN");
        _exit(lock >= 0 && GetFileUnlock(lock) == 0 ? 0 : 1);
    }
    EXPECT_EQ(waitChild(child), 0);
}

TEST(LockFile, UnlockWithoutLockSucceedsAndBadDescriptorFails)
{
    TempDir dir;
    int fd = open((dir.path() + "f").c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor not closed";
    EXPECT_EQ(GetFileUnlock(-1), -1);
}

TEST(RecordLock, ExcludesAnotherProcessUntilUnlocked)
{
    TempDir dir;
    std::string path = dir.path() + "data";
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_EQ(file_lock_write(fd), 0);
    auto otherCanLock = [&](short type) {
        pid_t child = fork();
        if (child == 0)
        {
            int own = open(path.c_str(), O_RDWR);
            struct flock l = {};
            l.l_type = type;
            l.l_whence = SEEK_SET;
            _exit(fcntl(own, F_SETLK, &l) == 0 ? 0 : 1);
        }
        return waitChild(child) == 0;
    };
    EXPECT_FALSE(otherCanLock(F_RDLCK));
    ASSERT_EQ(file_unlock(fd), 0);
    ASSERT_EQ(file_lock_read(fd), 0);
    EXPECT_TRUE(otherCanLock(F_RDLCK));
    EXPECT_FALSE(otherCanLock(F_WRLCK));
    EXPECT_EQ(file_unlock(fd), 0);
    EXPECT_TRUE(otherCanLock(F_WRLCK));
    close(fd);
}

// The bounded waits: another process holds the lock file or a record lock,
// and either keeps it past the bound or lets go within it.
TEST(BoundedLock, EndsAtItsBoundAndTakesTheLockOnceTheHolderLetsGo)
{
    TempDir dir;
    const std::string path = dir.path() + "LOCK";
    close(open(path.c_str(), O_CREAT | O_RDWR, 0600));
    struct Case
    {
        const char* what;
        std::function<bool(int fd)> hold; // in the other process
        std::function<int(int ms)> lock;  // descriptor or 0 when locked, else -1
        std::function<void(int)> release;
    };
    int dataFd = -1;
    Case cases[] = {
        {"lock file", [](int fd) { return flock(fd, LOCK_EX) == 0; },
         [&](int ms) { return unixlib::lockFileIn(dir.path().c_str(), "LOCK", ms); },
         [](int fd) { GetFileUnlock(fd); }},
        {"record lock", [](int fd) { return file_lock_read(fd) == 0; },
         [&](int ms) {
             dataFd = open(path.c_str(), O_RDWR);
             int rc = unixlib::recordLockWithin(dataFd, F_WRLCK, ms);
             if (rc != 0)
                 close(dataFd);
             return rc;
         },
         [&](int) { close(dataFd); }},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (auto holdFor : {3000ms, 200ms})
        {
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            if (child == 0)
            {
                int fd = open(path.c_str(), O_RDWR);
                bool held = c.hold(fd);
                (void)!write(ready[1], held ? "y" : "n", 1);
                std::this_thread::sleep_for(holdFor);
                _exit(0);
            }
            char said = 0;
            ASSERT_EQ(read(ready[0], &said, 1), 1);
            ASSERT_EQ(said, 'y');
            close(ready[0]);
            close(ready[1]);
            auto start = Clock::now();
            int got = c.lock(500);
            auto took = Clock::now() - start;
            if (holdFor > 500ms)
            {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(errno, EAGAIN);
                EXPECT_GE(took, 500ms);
                EXPECT_LT(took, 1500ms);
            }
            else
            {
                // Woken when the holder ends, not at the bound.
                EXPECT_GE(got, 0);
                EXPECT_GE(took, 150ms);
                EXPECT_LT(took, 450ms);
                c.release(got);
            }
            EXPECT_EQ(waitChild(child), 0);
        }
    }
}
