#pragma once
// Runs a program as built, on the simulated hardware, and collects what it
// printed and the status its main returned.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sim/temp_dir.hpp>
#include <sim/testlib.hpp>

#include "i2c.hpp"

namespace sim
{

struct RunResult
{
    int status = 0;     // main's result as a signed byte (-1 for 255), or -1000 after a signal
    double seconds = 0; // wall time from the fork to the program's exit
    std::string out;
    std::string err;
};

// The wait status of child pid once it has ended. When it has not ended
// within timeout it is killed, and the error names what was awaited.
inline int waitChild(pid_t pid, std::chrono::milliseconds timeout, const std::string& what)
{
    int wstatus = 0;
    if (waitUntil([&] { return ::waitpid(pid, &wstatus, WNOHANG) == pid; }, timeout))
        return wstatus;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR)
    {}
    throw std::runtime_error(what + " did not end within " + std::to_string(timeout.count()) +
                             " ms");
}

struct RunOptions
{
    std::vector<int> closed;                      // descriptors the program starts without
    std::chrono::milliseconds timeout = 20'000ms; // then it is killed and the run throws
};

#ifdef SIM_I2C_PRELOAD_PATH
// Runs argv[0] with argv with the preload library and the models that
// SIM_I2C_MODEL and SIM_XDMA_MODEL name in this process.
inline RunResult runPreloaded(const std::vector<std::string>& argv, const RunOptions& options = {})
{
    TempDir tmp("sim-run");
    const std::string outPath = tmp.path() + "/out", errPath = tmp.path() + "/err";
    const std::string preload = "LD_PRELOAD=" + i2c::preloadValue();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (const int fd : options.closed)
            ::close(fd);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::putenv(const_cast<char*>(preload.c_str()));
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const int wstatus = waitChild(pid, options.timeout, argv[0]);
    RunResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(wstatus) ? static_cast<int8_t>(WEXITSTATUS(wstatus)) : -1000;
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}
#endif

} // namespace sim
