/*
 * Tests the EINTR-retrying wrappers, select_sleep, the lock files, whole-file record locks, the
 * bounded waits and the root-only writers' lock, each in a temporary directory of its own.
 * Exclusion is checked from forked children that report through exit status or a pipe, because
 * record locks belong to the process and would not conflict within it. Interruptions come from a
 * SIGUSR1 handler installed without SA_RESTART, so blocking calls see EINTR. Holder keeps a lock
 * in another process for a set time or until released, and SignalStorm keeps signalling every
 * other thread while a bounded wait runs. Tests that must own or change files of other users skip
 * unless run as root.
 */
#include <locking/unixlib.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <sim/bounded.hpp>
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
    // Set to 0755 so that other users can enter it; the child that drops to user 65534 in
    // FileOfAnotherUserStillLocks has to reach files here.
    TempDir() { chmod(tmp_.path().c_str(), 0755); }
    const std::string& path() const { return path_; }

  private:
    sim::TempDir tmp_{"unixlib"};
    // Initialised after tmp_ only because it is declared after it; swapping the two members would
    // build the path from an unconstructed object.
    const std::string path_ = tmp_.path() + "/";
};

// Empty on purpose: the handler only has to exist, so that SIGUSR1 interrupts a blocking call
// instead of ending the process.
void onSignal(int) {}

// Installs a handler without SA_RESTART so blocking calls fail with EINTR.
struct InterruptingSignal
{
    InterruptingSignal()
    {
        // Zeroed so sa_flags holds no SA_RESTART and the mask is empty.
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
    // Aimed at one thread, so the signal lands in the thread blocked in the call under test, not
    // in any thread of the process.
    pthread_kill(target, SIGUSR1);
}

int waitChild(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit code can match.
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
    // The writer's open returns once the reader has opened, so the signal at about 100 ms finds
    // the reader blocked in sigwrap_read, and the data comes 100 ms later; read must retry after
    // EINTR to return the 3 bytes.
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
    // errno is checked right after each failing call: the wrappers must leave the system call's
    // own errno.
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
    // 100 microseconds: a short sleep must not be stretched.
    EXPECT_EQ(select_sleep(0, 100), 0);
    EXPECT_LT(Clock::now() - start, 200ms);

    std::thread interrupter(signalAfter, pthread_self(), 100ms);
    start = Clock::now();
    // 400 000 us with a signal at 100 ms: select leaves about 300 ms in the timeval, the retry
    // sleeps that, and the total stays at 390 ms or more.
    EXPECT_EQ(select_sleep(0, 400000), 0);
    auto slept = Clock::now() - start;
    interrupter.join();
    EXPECT_GE(slept, 390ms);
    EXPECT_LT(slept, 1500ms);
}

TEST(SelectSleep, NegativeTimeFailsInsteadOfSpinning)
{
    // A negative time makes select fail with an error other than EINTR, which is not retried.
    EXPECT_EQ(select_sleep(-1, 0), -1);
    EXPECT_EQ(select_sleep(0, -5), -1);
}

TEST(LockFile, NameLengthBoundary)
{
    TempDir dir;
    // The path buffer holds 127 characters.
    size_t room = 127 - dir.path().size();
    // With a 20-character directory path, a name of 107 characters fits and one of 108 is refused,
    // with no file made.
    std::string fits(room, 'a');
    std::string tooLong(room + 1, 'b');
    int fd = unixlib::lockFileIn(dir.path().c_str(), fits.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::exists(dir.path() + fits));
    EXPECT_EQ(GetFileUnlock(fd), 0);
    EXPECT_EQ(unixlib::lockFileIn(dir.path().c_str(), tooLong.c_str()), -1);
    EXPECT_FALSE(fs::exists(dir.path() + tooLong));
    // A null name is refused before any path is built, through either entry.
    EXPECT_EQ(unixlib::lockFileIn(dir.path().c_str(), nullptr), -1);
    EXPECT_EQ(GetFileLock(nullptr), -1);
}

TEST(LockFile, CreatedWithModeForEveryUserAndCloseOnExec)
{
    TempDir dir;
    // A 022 umask would strip group and other write bits at creation; the file must still end at
    // 0777. The old umask comes back before any assertion can leave the test.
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
        // Holds the lock, tells the parent through the pipe, and makes the marker only just before
        // unlocking, so a parent granted the lock earlier would find no marker.
        int fd = unixlib::lockFileIn(dir.path().c_str(), "LOCK");
        (void)!write(ready[1], "x", 1);
        usleep(300000);
        close(open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
        // The exit code carries the unlock result to waitChild.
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
    // flock locks belong to the open file, so a second open in the same process conflicts with the
    // first.
    int other = open((dir.path() + "L").c_str(), O_WRONLY);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(GetFileUnlock(fd), 0);
    // GetFileUnlock also closed fd, so the lock is gone.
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
    // 0777 set after the chown so that the unprivileged child can still open it for writing.
    ASSERT_EQ(fchown(fd, 12345, 12345), 0);
    ASSERT_EQ(fchmod(fd, 0777), 0);
    close(fd);
    pid_t child = fork();
    if (child == 0)
    {
        // setgid comes first, since after setuid the process may no longer change its group; exit
        // 2 tells this apart from a lock failure.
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
    // LOCK_UN on an unlocked descriptor succeeds, and the descriptor is closed all the same.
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
    // Runs in a child because the parent's own record locks never conflict with each other.
    auto otherCanLock = [&](short type) {
        pid_t child = fork();
        if (child == 0)
        {
            int own = open(path.c_str(), O_RDWR);
            struct flock l = {};
            l.l_type = type;
            l.l_whence = SEEK_SET;
            // l_len 0 covers the whole file, as the file_lock_* calls do; F_SETLK answers at once.
            _exit(fcntl(own, F_SETLK, &l) == 0 ? 0 : 1);
        }
        return waitChild(child) == 0;
    };
    // The write lock keeps out even a reader; the read lock after it lets readers in but not a
    // writer.
    EXPECT_FALSE(otherCanLock(F_RDLCK));
    ASSERT_EQ(file_unlock(fd), 0);
    ASSERT_EQ(file_lock_read(fd), 0);
    EXPECT_TRUE(otherCanLock(F_RDLCK));
    EXPECT_FALSE(otherCanLock(F_WRLCK));
    EXPECT_EQ(file_unlock(fd), 0);
    EXPECT_TRUE(otherCanLock(F_WRLCK));
    close(fd);
}

namespace
{

// Another process holding a lock on path: for holdFor, or (zero) until
// release(). Throws when it does not hold it within 5 s.
class Holder
{
  public:
    Holder(const std::string& path, const std::function<bool(int fd)>& hold,
           std::chrono::milliseconds holdFor)
    {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0)
        {
            // The child drops its copy of the write end; otherwise its read would never see end of
            // file when the parent closes its own.
            close(go[1]);
            int fd = open(path.c_str(), O_RDWR);
            (void)!write(ready[1], hold(fd) ? "y" : "n", 1);
            if (holdFor > 0ms)
                std::this_thread::sleep_for(holdFor);
            else
                (void)!read(go[0], &fd, 1);
            _exit(0);
        }
        close(go[0]);
        release_ = go[1];
        struct pollfd p = {ready[0], POLLIN, 0};
        char said = 0;
        // poll bounds the wait at 5000 ms, and only a 'y' counts: the child sends 'n' when hold
        // failed.
        const bool held = poll(&p, 1, 5000) == 1 && read(ready[0], &said, 1) == 1 && said == 'y';
        close(ready[0]);
        close(ready[1]);
        if (!held)
        {
            // Released here because a constructor that throws runs no destructor, and the child
            // would be left waiting.
            release();
            throw std::runtime_error("the other process did not take the lock within 5 s");
        }
    }
    ~Holder() { release(); }

    // Lets go (if it still holds) and waits for the process to end.
    void release()
    {
        // pid_ is -1 after a release, so the destructor after an explicit release does nothing.
        if (pid_ <= 0)
            return;
        // End of file wakes a child that waits for release; a child that sleeps for holdFor is
        // unaffected, so the wait spans the rest of that time.
        close(release_);
        sim::waitChildren({pid_}, 5s, "lock holder");
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int release_ = -1;
};

// SIGUSR1, through a handler that makes blocking calls fail with EINTR, to
// every other thread of the process, every 20 ms while this lives.
class SignalStorm
{
  public:
    SignalStorm()
    {
        // /proc/self/task is listed again each round, so threads started after the storm, such as
        // the helper that waits in the kernel for the lock, are signalled too.
        thread_ = std::thread([this] {
            const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
            while (!stop_)
            {
                for (const auto& task : fs::directory_iterator("/proc/self/task"))
                {
                    pid_t tid = std::stoi(task.path().filename().string());
                    if (tid != self)
                        syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
                }
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~SignalStorm()
    {
        stop_ = true;
        thread_.join();
    }

  private:
    // Declared first: the handler is installed before any signal is sent and is restored only
    // after the destructor has joined the thread.
    InterruptingSignal handler_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// One kind of lock as three steps, so that the bounded-wait tests run the same scenarios over both
// kinds.
struct LockKind
{
    const char* what;
    std::function<bool(int fd)> hold; // in the other process
    // Waits at most ms: {descriptor or 0 when locked, else -1; errno}.
    std::function<std::pair<int, int>(int ms)> lock;
    std::function<void(int)> release;
};

// The lock file and the record lock on path, in dir.
std::vector<LockKind> lockKinds(const TempDir& dir, const std::string& path, int& dataFd)
{
    // Both kinds use the file dir + "LOCK", which must equal path. The lambdas refer to dir, path
    // and dataFd, so the result must not outlive them. The record-lock holder takes a read lock,
    // which conflicts with the write lock asked for here.
    return {
        {"lock file", [](int fd) { return flock(fd, LOCK_EX) == 0; },
         [&dir](int ms) {
             int rc = unixlib::lockFileIn(dir.path().c_str(), "LOCK", ms);
             return std::pair{rc, errno};
         },
         [](int fd) { GetFileUnlock(fd); }},
        {"record lock", [](int fd) { return file_lock_read(fd) == 0; },
         [&path, &dataFd](int ms) {
             dataFd = open(path.c_str(), O_RDWR);
             int rc = unixlib::recordLockWithin(dataFd, F_WRLCK, ms);
             // Saved before close, which could change errno.
             int err = errno;
             if (rc != 0)
                 close(dataFd);
             return std::pair{rc, err};
         },
         [&dataFd](int) { close(dataFd); }},
    };
}

} // namespace

// The bounded waits: another process holds the lock file or a record lock,
// and either keeps it past the bound or lets go within it.
TEST(BoundedLock, EndsAtItsBoundAndTakesTheLockOnceTheHolderLetsGo)
{
    TempDir dir;
    const std::string path = dir.path() + "LOCK";
    // Made here because the holder opens the file without O_CREAT.
    close(open(path.c_str(), O_CREAT | O_RDWR, 0600));
    int dataFd = -1;
    for (auto& c : lockKinds(dir, path, dataFd))
    {
        SCOPED_TRACE(c.what);
        // A hold of zero keeps the lock past the 500 ms bound; 200 ms lets go within it.
        for (auto holdFor : {0ms, 200ms})
        {
            Holder holder(path, c.hold, holdFor);
            auto start = Clock::now();
            auto [got, err] = sim::returnsWithin(5s, std::string(c.what) + " with a 500 ms bound",
                                                 [&] { return c.lock(500); });
            auto took = Clock::now() - start;
            if (holdFor == 0ms)
            {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(err, EAGAIN);
                EXPECT_GE(took, 500ms);
                EXPECT_LT(took, 1500ms);
            }
            else
            {
                // Woken when the holder ends, not at the bound.
                EXPECT_GE(got, 0);
                // The 200 ms hold starts in the child before the Holder constructor returns, so
                // less than 200 ms is left; 150 ms leaves room for that, and staying under 450 ms
                // shows the wait did not run to the bound.
                EXPECT_GE(took, 150ms);
                EXPECT_LT(took, 450ms);
            }
            // For a lock file got is the descriptor; for a record lock it is 0, and the release
            // closes dataFd.
            if (got >= 0)
                c.release(got);
        }
    }
}

// Signals to the waiting thread and to the helper thread that waits in the
// kernel: the wait still ends only when the holder lets go or at the bound,
// which counts from the call and does not start again.
TEST(BoundedLock, SignalsNeitherEndNorRestartTheWait)
{
    TempDir dir;
    const std::string path = dir.path() + "LOCK";
    close(open(path.c_str(), O_CREAT | O_RDWR, 0600));
    int dataFd = -1;
    for (auto& c : lockKinds(dir, path, dataFd))
    {
        SCOPED_TRACE(c.what);
        {
            // Signals arrive about every 20 ms during a 300 ms hold; none may end the 5 s wait
            // early.
            Holder holder(path, c.hold, 300ms);
            SignalStorm storm;
            auto [got, err] =
                sim::returnsWithin(10s, std::string(c.what) + " with a 5 s bound under signals",
                                   [&] { return c.lock(5000); });
            EXPECT_GE(got, 0) << "wait ended with errno " << err;
            if (got >= 0)
                c.release(got);
        }
        {
            Holder holder(path, c.hold, 0ms);
            SignalStorm storm;
            auto start = Clock::now();
            auto [got, err] =
                sim::returnsWithin(3s, std::string(c.what) + " with a 500 ms bound under signals",
                                   [&] { return c.lock(500); });
            EXPECT_EQ(got, -1);
            EXPECT_EQ(err, EAGAIN);
            // A bound that restarted on each signal, every 20 ms, would never end; returnsWithin
            // turns that into a failure after 3 s.
            EXPECT_GE(Clock::now() - start, 500ms);
        }
    }
}

// The writers' own lock: taken in a directory that it makes root's own, and
// refused at once, without waiting, when the directory or the file could be
// another user's or reached through a link.
TEST(OwnLock, TakenOnlyWhereNoOtherUserCanOpenIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own the lock and to make files of another user";
    // mode is applied again after mkdir because the umask may have removed bits. An ASSERT in
    // these lambdas returns only from the lambda, hence the HasFatalFailure check below.
    const auto makeDir = [](const std::string& path, mode_t mode, uid_t owner) {
        ASSERT_EQ(mkdir(path.c_str(), mode), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    };
    const auto makeFile = [](const std::string& path, mode_t mode, uid_t owner) {
        close(open(path.c_str(), O_CREAT | O_WRONLY, mode));
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    };
    // plant prepares the parent directory before the call; taken says whether a descriptor is
    // expected.
    struct Case
    {
        const char* what;
        std::function<void(const std::string& parent)> plant;
        bool taken;
    } cases[] = {
        {"nothing there yet", [](const std::string&) {}, true},
        {"its own directory and file",
         [&](const std::string& p) {
             makeDir(p + ".lock", 0700, 0);
             makeFile(p + ".lock/W", 0600, 0);
         },
         true},
        {"directory of another user",
         [&](const std::string& p) { makeDir(p + ".lock", 0700, 65534); }, false},
        {"directory others may enter", [&](const std::string& p) { makeDir(p + ".lock", 0711, 0); },
         false},
        {"link to a directory of root's",
         [&](const std::string& p) {
             makeDir(p + "real", 0700, 0);
             // mkdir then meets EEXIST, and the open that does not follow links refuses the link.
             ASSERT_EQ(symlink("real", (p + ".lock").c_str()), 0);
         },
         false},
        {"file where the directory belongs",
         [&](const std::string& p) { makeFile(p + ".lock", 0600, 0); }, false},
        {"file of another user",
         [&](const std::string& p) {
             makeDir(p + ".lock", 0700, 0);
             makeFile(p + ".lock/W", 0600, 65534);
         },
         false},
        {"file others may read",
         [&](const std::string& p) {
             makeDir(p + ".lock", 0700, 0);
             makeFile(p + ".lock/W", 0644, 0);
         },
         false},
        {"link to a file of root's",
         [&](const std::string& p) {
             makeDir(p + ".lock", 0700, 0);
             makeFile(p + "real", 0600, 0);
             ASSERT_EQ(symlink((p + "real").c_str(), (p + ".lock/W").c_str()), 0);
         },
         false},
        {"FIFO",
         [&](const std::string& p) {
             makeDir(p + ".lock", 0700, 0);
             // Opened for writing without blocking, with no reader, a FIFO fails at once, and the
             // regular-file check would refuse it anyway.
             ASSERT_EQ(mkfifo((p + ".lock/W").c_str(), 0600), 0);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.plant(dir.path());
        if (testing::Test::HasFatalFailure())
            return;
        // Bounded so that an open or lock that blocked would fail the test instead of hanging it.
        const int fd = sim::returnsWithin(5s, std::string("own lock with ") + c.what, [&] {
            return unixlib::ownLockIn(dir.path().c_str(), "W");
        });
        if (!c.taken)
        {
            EXPECT_EQ(fd, -1);
            continue;
        }
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(lstat((dir.path() + ".lock").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // 07777 includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, 0u);
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        // Held: another open of the file cannot lock it until it is let go.
        const int other = open((dir.path() + ".lock/W").c_str(), O_RDONLY);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(GetFileUnlock(fd), 0);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        close(other);
    }
    const std::string tooLong(200, 'p');
    // 200 characters plus ".lock" overflow the 128-byte path buffer, so the call fails before
    // mkdir and nothing is made in the working directory.
    EXPECT_EQ(unixlib::ownLockIn(tooLong.c_str(), "W"), -1);
}
