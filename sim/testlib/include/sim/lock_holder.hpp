#pragma once

// Another user (uid and gid 65534, through setpriv) holding a lock on a
// file with the lock-holder program, until release() or destruction; and
// whether a call waits for a lock that this process holds.

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bounded.hpp"

namespace sim
{

class LockHolder
{
  public:
    // kind: "flock" (exclusive) or "read" (whole-file read record lock).
    // Returns once the lock is held; throws when it is not within 5 s.
    LockHolder(const char* program, const char* kind, const std::string& path)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        if (pid_ == 0)
        {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   program, kind, path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        struct pollfd p = {out[0], POLLIN, 0};
        char said[8] = {};
        bool locked =
            poll(&p, 1, 5000) == 1 && read(out[0], said, 7) == 7 && std::string(said) == "locked\n";
        close(out[0]);
        if (!locked)
        {
            release();
            throw std::runtime_error(std::string("another user could not lock ") + path);
        }
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Lets go of the lock and waits until the holder has ended; one that
    // still waits for its lock after 5 s is killed.
    void release()
    {
        if (pid_ <= 0)
            return;
        close(stdin_);
        waitChildren({pid_}, std::chrono::seconds(5), "lock holder");
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// How many waits for a lock on the file at path are blocked now, as
// /proc/locks lists them ("-> FLOCK ..." lines naming the file's device and
// inode).
inline int lockWaiters(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    int waiters = 0;
    for (std::string line; std::getline(locks, line);)
    {
        std::istringstream fields(line);
        std::string id, arrow, kind, advisory, mode, pid, where;
        fields >> id >> arrow >> kind >> advisory >> mode >> pid >> where;
        if (arrow == "->" && where == file)
            ++waiters;
    }
    return waiters;
}

struct LockedCall
{
    bool waited = false; // the call waited for the lock while it was held
    int result = -1;     // the call's result, -1 when it did not return
};

// Holds flock(LOCK_EX) on the existing file at path in this process and
// runs call in a child process (standard output to /dev/null): waits up to
// 5 s for the call to wait for the lock, lets go, and waits up to 5 s for
// its result.
inline LockedCall callWhileLocked(const std::string& path, const std::function<int()>& call)
{
    LockedCall out;
    int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int done[2];
    if (held < 0 || flock(held, LOCK_EX) != 0 || pipe2(done, O_CLOEXEC) != 0)
    {
        if (held >= 0)
            close(held);
        return out;
    }
    pid_t child = fork();
    if (child == 0)
    {
        // The lock stays held as long as any copy of its descriptor is open.
        close(held);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        int rc = call();
        _exit(write(done[1], &rc, sizeof rc) == sizeof rc ? 0 : 1);
    }
    close(done[1]);
    struct pollfd p = {done[0], POLLIN, 0};
    for (int i = 0; i < 500 && !out.waited; ++i)
    {
        out.waited = lockWaiters(path) > 0;
        if (!out.waited && poll(&p, 1, 10) == 1)
            break; // returned without waiting
    }
    close(held);
    int rc;
    if (poll(&p, 1, 5000) == 1 && read(done[0], &rc, sizeof rc) == sizeof rc)
        out.result = rc;
    close(done[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return out;
}

} // namespace sim
