#pragma once

// Slows a process down by tracing its system calls with strace: each call
// then takes long enough that races between processes, narrow at full
// speed, show in every run.

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testlib.hpp"

namespace sim
{

// True once `pid` is traced.
inline bool traced(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stoi(line.substr(10)) != 0;
    return false;
}

// Attaches strace to `pid` (and what it forks) and returns the tracer's
// process id once the trace has begun; -1 when strace is missing or could
// not attach within 5 s. The tracer ends with the traced process.
inline pid_t slowDown(pid_t pid)
{
    pid_t tracer = fork();
    if (tracer < 0)
        return -1;
    if (tracer == 0)
    {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        // Nothing of the test's: a pipe end kept open here would keep the
        // traced process waiting for its end of file.
        close_range(3, ~0U, 0);
        const std::string target = std::to_string(pid);
        execlp("strace", "strace", "-qq", "-f", "-o", "/dev/null", "-p", target.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    bool ended = false;
    waitUntil([&] {
        int status;
        ended = waitpid(tracer, &status, WNOHANG) == tracer;
        return ended || traced(pid);
    });
    if (!ended && traced(pid))
        return tracer;
    if (!ended)
    {
        kill(tracer, SIGKILL);
        waitpid(tracer, nullptr, 0);
    }
    return -1;
}

} // namespace sim
