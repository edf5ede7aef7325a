#pragma once
// Another process on a bus node or the suspend file: one that holds a
// record lock for a while, and a probe for a write lock; a call bounded in
// time.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace tarn::test
{

class LockPeer
{
  public:
    // Takes the lock (F_RDLCK or F_WRLCK) on path, runs whileHeld (with the
    // open descriptor) and holds the lock for holdFor in all, then exits.
    // The lock covers length bytes from start (0: to the end of the file).
    LockPeer(const std::string& path, short type, std::chrono::milliseconds holdFor,
             std::function<void(int)> whileHeld = {}, off_t start = 0, off_t length = 0)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0)
        {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock lock = {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            lock.l_start = start;
            lock.l_len = length;
            const bool locked = fd >= 0 && ::fcntl(fd, F_SETLKW, &lock) == 0;
            const char byte = locked ? 1 : 0;
            (void)!::write(ready[1], &byte, 1);
            ::usleep(static_cast<useconds_t>(holdFor.count() * 1000));
            if (whileHeld && locked)
                whileHeld(fd);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        pollfd p{ready[0], POLLIN, 0};
        const bool answered = ::poll(&p, 1, 5000) == 1;
        const bool got = answered && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        ::close(ready[0]);
        if (!answered)
            ::kill(pid_, SIGKILL);
        if (!got)
            throw std::runtime_error("lock peer could not lock " + path +
                                     (answered ? "" : " within 5 s"));
    }
    ~LockPeer()
    {
        int status;
        ::waitpid(pid_, &status, 0);
    }
    LockPeer(const LockPeer&) = delete;
    LockPeer& operator=(const LockPeer&) = delete;

  private:
    pid_t pid_ = -1;
};

// Whether another process could take a write lock on path now (F_SETLK,
// without waiting); it lets go at once. The child calls the C library's
// fcntl, not the simulation's, whose lock another thread may have held at
// the fork: give it the node's backing file.
inline bool writeLockFree(const std::string& path)
{
    using Fcntl = int (*)(int, int, ...);
    static const auto realFcntl = reinterpret_cast<Fcntl>(::dlsym(RTLD_NEXT, "fcntl"));
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::_exit(fd >= 0 && realFcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// call's result. When it has not returned within 3 s, the test fails naming
// what it awaited, and unblock() lets the call go on so that it can end.
inline int boundedCall(const std::function<int()>& call, const std::function<void()>& unblock,
                       const std::string& awaited)
{
    std::packaged_task<int()> task(call);
    std::future<int> result = task.get_future();
    std::thread thread(std::move(task));
    const bool late = result.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
    if (late)
        unblock();
    thread.join();
    // Reported after the call: it may be capturing standard output.
    if (late)
        ADD_FAILURE() << "still waiting after 3 s for " << awaited;
    return result.get();
}

// Milliseconds that f takes.
template <typename F>
long long millisecondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace tarn::test
