#pragma once

// The platform of the RADIUS user lookup inside sim/sandbox: libkelsor at
// its fixed path, the RADIUS settings service, a FreeRADIUS on loopback
// named by the radcli files under "/etc/radiusclient-ng/", and palvend.

#include "testlib.hpp"

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace radius_test
{

inline sim::Json settings(bool enabled, sim::Json fault = nullptr)
{
    sim::Json obj = {
        {"path", "/xyz/openbmc_project/user/radius/Radius"},
        {"interfaces",
         {{{"name", "xyz.openbmc_project.Object.Enable"},
           {"properties", {{{"name", "Enabled"}, {"type", "b"}, {"value", enabled}}}}}}}};
    if (!fault.is_null())
        obj["fault"] = fault;
    return {{"mapper", false},
            {"services", {{{"name", "xyz.openbmc_project.Radius.Config"}, {"objects", {obj}}}}}};
}

struct Result
{
    int status = -1;
    std::string out;
};

// Runs a shell command line; its standard output and exit status.
inline Result shell(const std::string& cmd)
{
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 512> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// getent through the module alone, as the test's own build runs it.
inline std::string getent(const std::string& key, const std::string& asUser = "")
{
    std::string env = "LD_LIBRARY_PATH=" NSS_OSTREL_DIR " " SANITIZER_ENV " ";
    std::string who = asUser.empty()
                          ? ""
                          : "setpriv --reuid=" + asUser + " --regid=" + asUser + " --clear-groups ";
    return "env " + env + who + "getent -s ostrel passwd '" + key + "'";
}

// libkelsor and its companion, built side by side, go to their fixed paths.
inline void installKelsor()
{
    const std::filesystem::path built = KELSOR_PATH;
    std::filesystem::copy_file(built, "/usr/lib/libkelsor.so",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(built.parent_path() / "libkelsor-mapper.so",
                               "/usr/lib/libkelsor-mapper.so",
                               std::filesystem::copy_options::overwrite_existing);
}

class Process
{
  public:
    Process() = default;
    explicit Process(const std::string& program, const std::string& log)
    {
        pid_ = fork();
        if (pid_ == 0)
        {
            // Both of its streams go to the log.
            FILE* f = freopen(log.c_str(), "w", stderr);
            if (f)
                dup2(fileno(f), STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int st;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// True once palvend holds its request FIFO open: a non-blocking open for
// writing fails (ENXIO) while no reader has it, so a request posted before
// that would be lost.
inline bool palvendListens()
{
    int fd = ::open("/var/PAMNSSDQ", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// palvend with its standard output and error in `log`, once it reads its
// request FIFO.
inline std::unique_ptr<Process> startPalvend(const std::string& log)
{
    ::unlink("/var/PAMNSSDQ");
    auto p = std::make_unique<Process>(PALVEND_PATH, log);
    if (!sim::waitUntil(palvendListens))
        return nullptr;
    return p;
}

// FreeRADIUS on 127.0.0.1 with the given known users; the radcli files
// that name it go to "/etc/radiusclient-ng/".
class RadiusServer
{
  public:
    explicit RadiusServer(const std::string& users, int port = 18120)
    {
        dir_ = "/run/systemd/sim/radius";
        auto r = shell(std::string(RADIUS_SERVER_START) + " " + dir_ + " " + std::to_string(port) +
                       " test-secret " + users);
        pid_ = std::atoi(r.out.c_str());
        std::filesystem::create_directories("/etc/radiusclient-ng");
        for (const char* f : {"radiusclient.conf", "servers", "dictionary"})
            std::filesystem::copy_file(dir_ + "/client/" + f,
                                       std::string("/etc/radiusclient-ng/") + f,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    ~RadiusServer()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    std::string log() const { return shell("cat " + dir_ + "/radius.log").out; }

  private:
    std::string dir_;
    pid_t pid_ = -1;
};

} // namespace radius_test
