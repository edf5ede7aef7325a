#pragma once

// Another user (uid and gid 65534, through setpriv) holding a lock on a
// file with the lock-holder program, until release() or destruction.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

    // Lets go of the lock and waits until the holder has ended.
    void release()
    {
        if (pid_ <= 0)
            return;
        close(stdin_);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

} // namespace sim
