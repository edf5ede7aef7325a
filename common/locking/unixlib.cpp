#include <locking/unixlib.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bmc/fd.hpp>
#include <bmc/sys.h>

namespace
{

constexpr const char* lockDir = "/var/";
constexpr size_t lockPathSize = 128;

#ifdef UNIXLIB_VERBOSE
void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}
#else
void say(const char*) {}
#endif

int fcntl_lock_util(int fd, int cmd, short type, off_t start, short whence, off_t len)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = whence;
    lock.l_start = start;
    lock.l_len = len;
    lock.l_pid = 0;
    return fcntl(fd, cmd, &lock);
}

// A lock taken with a blocking call in a thread of its own, which is
// cancelled when the wait is over. Waiting in the kernel, the caller is
// woken as soon as the holder lets go, as a blocking call is: polling could
// lose the lock to busy peers until the bound and then go on without it.
// flock locks belong to the open file and record locks to the process, so
// what the thread takes is the caller's.
struct BlockingLock
{
    int fd;
    bool flockKind; // flock(LOCK_EX), else a record lock of `type`
    short type;
};

// A signal that interrupts the wait does not end it: only the lock or the
// caller's bound does.
void* takeBlocking(void* arg)
{
    const BlockingLock& lock = *static_cast<const BlockingLock*>(arg);
    if (lock.flockKind)
    {
        // flock is no cancellation point: the bare system call, cancelled
        // where it waits.
        int old;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
        (void)BMC_EINTR_RETRY(syscall(SYS_flock, lock.fd, LOCK_EX));
        pthread_setcanceltype(old, &old);
    }
    else
    {
        // F_SETLKW is a cancellation point.
        (void)BMC_EINTR_RETRY(fcntl_lock_util(lock.fd, F_SETLKW, lock.type, 0, SEEK_SET, 0));
    }
    return nullptr;
}

// Non-blocking attempt; it also tells whether the thread got the lock.
int tryLock(const BlockingLock& lock)
{
    if (lock.flockKind)
        return sigwrap_flock(lock.fd, LOCK_EX | LOCK_NB);
    return BMC_EINTR_RETRY(fcntl_lock_util(lock.fd, F_SETLK, lock.type, 0, SEEK_SET, 0));
}

bool heldByAnother(int rc)
{
    return rc == -1 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES);
}

int lockWithin(const BlockingLock& lock, int waitMs)
{
    int rc = tryLock(lock);
    if (!heldByAnother(rc))
        return rc;
    if (waitMs <= 0)
    {
        errno = EAGAIN;
        return -1;
    }
    const struct timespec until = bmc_monotonic_in_us(int64_t{waitMs} * 1000);
    pthread_t waiter;
    BlockingLock arg = lock;
    if (pthread_create(&waiter, nullptr, takeBlocking, &arg) == 0)
    {
        if (pthread_clockjoin_np(waiter, nullptr, CLOCK_MONOTONIC, &until) != 0)
        {
            pthread_cancel(waiter);
            pthread_join(waiter, nullptr);
        }
    }
    else
    {
        // No thread to spare: wait by polling instead.
        for (;;)
        {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec > until.tv_sec ||
                (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec))
                break;
            select_sleep(0, 10000);
            if (!heldByAnother(tryLock(lock)))
                break;
        }
    }
    rc = tryLock(lock);
    if (heldByAnother(rc))
        errno = EAGAIN;
    return rc;
}

// The end of the calling thread's call bound, while inCall.
thread_local struct timespec callEnd;
thread_local bool inCall = false;

// Who may open the directory or file at fd: only root, and only as `type`.
bool onlyRootMayOpen(int fd, mode_t type)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type && st.st_uid == 0 &&
           (st.st_mode & 077) == 0;
}

} // namespace

UNIXLIB_BEGIN

int sigwrap_open_mode(const char* path, int flags, unsigned mode)
{
    return BMC_EINTR_RETRY(open(path, flags, static_cast<mode_t>(mode)));
}

int sigwrap_open(const char* path, int flags)
{
    return BMC_EINTR_RETRY(open(path, flags));
}

int sigwrap_read(int fd, void* buf, unsigned count)
{
    return BMC_EINTR_RETRY(static_cast<int>(read(fd, buf, count)));
}

int sigwrap_write(int fd, const void* buf, unsigned count)
{
    return BMC_EINTR_RETRY(static_cast<int>(write(fd, buf, count)));
}

int sigwrap_flock(int fd, int operation)
{
    return BMC_EINTR_RETRY(flock(fd, operation));
}

// close is called once: after EINTR Linux has already released the
// descriptor, and a retry could close a descriptor another thread just got.
int sigwrap_close(int fd)
{
    return bmc_close(fd);
}

int sigwrap_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                   struct timeval* timeout)
{
    return BMC_EINTR_RETRY(select(nfds, readfds, writefds, exceptfds, timeout));
}

// Retries only on EINTR, with the time select left in the timeval; any other
// failure (such as a negative time) gives -1.
int select_sleep(long sec, long usec)
{
    struct timeval tv = {};
    tv.tv_sec = sec;
    tv.tv_usec = usec;
    return sigwrap_select(0, nullptr, nullptr, nullptr, &tv) < 0 ? -1 : 0;
}

int GetFileLock(char* name)
{
    return unixlib::lockFileIn(lockDir, name);
}

int GetFileUnlock(int fd)
{
    if (sigwrap_flock(fd, LOCK_UN) == -1)
    {
        say("Cannot remover the lock\n");
        return -1;
    }
    sigwrap_close(fd);
    return 0;
}

int file_lock_read(int fd)
{
    return fcntl_lock_util(fd, F_SETLKW, F_RDLCK, 0, SEEK_SET, 0);
}

int file_lock_write(int fd)
{
    return fcntl_lock_util(fd, F_SETLKW, F_WRLCK, 0, SEEK_SET, 0);
}

int file_unlock(int fd)
{
    return fcntl_lock_util(fd, F_SETLK, F_UNLCK, 0, SEEK_SET, 0);
}

#ifdef UNIXLIB_COMPBOOK
int GetCompBookLock(int comp)
{
    char name[UNIXLIB_COMPBOOK];
    std::snprintf(name, sizeof name, "COMPBOOK%03d_EVENT_LOCKFILE", comp);
    return unixlib::lockFileIn(lockDir, name, unixlib::boundLeftMs());
}

int GetCompBookUnlock(int fd)
{
    return GetFileUnlock(fd);
}
#endif

UNIXLIB_END

namespace unixlib
{

int lockFileIn(const char* dir, const char* name, int waitMs)
{
    if (name == nullptr)
    {
        say("Error: File name needed for Locking");
        return -1;
    }
    char path[lockPathSize];
    int len = std::snprintf(path, sizeof path, "%s%s", dir, name);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path)
    {
        say("Buffer overflow");
        return -1;
    }
    bmc::Fd fd(sigwrap_open_mode(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0777));
    if (!fd)
    {
        say("ERROR While opening the file lock");
        return -1;
    }
    // Widen the mode past the umask so every user's processes share the
    // file; a file of another user keeps its mode.
    if (fchmod(fd.get(), 0777) == -1 && errno != EPERM)
    {
        say("Changing file permission failed\n");
        return -1;
    }
    const int rc = waitMs < 0 ? sigwrap_flock(fd.get(), LOCK_EX)
                              : lockWithin({fd.get(), true, F_WRLCK}, waitMs);
    if (rc == -1)
        return -1;
    return fd.release();
}

int recordLockWithin(int fd, short type, int waitMs)
{
    return lockWithin({fd, false, type}, waitMs);
}

CallBound::CallBound() : outermost_(!inCall)
{
    if (!outermost_)
        return;
    callEnd = bmc_monotonic_in_us(int64_t{boundedWaitMs} * 1000);
    inCall = true;
}

CallBound::~CallBound()
{
    if (outermost_)
        inCall = false;
}

int boundLeftMs()
{
    if (!inCall)
        return boundedWaitMs;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // In 64 bits: time_t is 32 bits wide on armhf.
    const int64_t leftNs = (static_cast<int64_t>(callEnd.tv_sec) - now.tv_sec) * 1000000000LL +
                           (callEnd.tv_nsec - now.tv_nsec);
    if (leftNs <= 0)
        return 0;
    const int64_t leftMs = (leftNs + 999999) / 1000000;
    return leftMs < boundedWaitMs ? static_cast<int>(leftMs) : boundedWaitMs;
}

// The directory is checked as lstat would show it, but through a descriptor
// opened without following a link, so that what is checked is what is used.
int ownLockIn(const char* parent, const char* name)
{
    char dirPath[lockPathSize];
    int len = std::snprintf(dirPath, sizeof dirPath, "%s.lock", parent);
    if (len < 0 || static_cast<size_t>(len) >= sizeof dirPath)
        return -1;
    if (mkdir(dirPath, 0700) != 0 && errno != EEXIST)
        return -1;
    bmc::Fd dir(sigwrap_open(dirPath, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir || !onlyRootMayOpen(dir.get(), S_IFDIR))
        return -1;
    bmc::Fd fd(BMC_EINTR_RETRY(
        openat(dir.get(), name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)));
    if (!fd || !onlyRootMayOpen(fd.get(), S_IFREG))
        return -1;
    if (sigwrap_flock(fd.get(), LOCK_EX) == -1)
        return -1;
    return fd.release();
}

} // namespace unixlib
