#pragma once

// The platform of the RADIUS user lookup inside sim/sandbox: libkelsor at
// its fixed path, the RADIUS settings service, a FreeRADIUS on loopback
// named by the radcli files under "/etc/radiusclient-ng/", and palvend.

#include "testlib.hpp"

#include <radius/pam_helper.hpp>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// getent through the module alone, as the test's own build runs it;
// `env`: more "NAME=value" words for it, after the build's own.
inline std::string getent(const std::string& key, const std::string& asUser = "",
                          const std::string& env = "")
{
    std::string vars = "LD_LIBRARY_PATH=" NSS_OSTREL_DIR " " SANITIZER_ENV " " + env + " ";
    std::string who = asUser.empty()
                          ? ""
                          : "setpriv --reuid=" + asUser + " --regid=" + asUser + " --clear-groups ";
    return "env " + vars + who + "getent -s ostrel passwd '" + key + "'";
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
    // `env`: "NAME=value" entries added to this process's environment.
    explicit Process(const std::string& program, const std::string& log,
                     const std::vector<std::string>& env = {})
    {
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_ = fork();
        if (pid_ == 0)
        {
            // Both of its streams go to the log.
            FILE* f = freopen(log.c_str(), "w", stderr);
            if (f)
                dup2(fileno(f), STDOUT_FILENO);
            execve(program.c_str(), argv, envp.data());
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
inline std::unique_ptr<Process> startPalvend(const std::string& log,
                                             const std::vector<std::string>& env = {})
{
    ::unlink("/var/PAMNSSDQ");
    auto p = std::make_unique<Process>(PALVEND_PATH, log, env);
    if (!sim::waitUntil(palvendListens))
        return nullptr;
    return p;
}

// Adds a user to palvend's database 2 as the outside PAM module does (its
// answer goes to "/var/PAMRADIUSQ", held open here for the rest of the
// process); true once getent finds the user.
inline bool cacheUser(const std::string& name, const std::string& priv)
{
    pam_userinfo r{};
    r.msg_type = PAM_USER_ADD;
    r.db_index = 2;
    std::strcpy(r.resp_queue, RADIUS_RESP_QUEUE);
    std::strncpy(r.uname, name.c_str(), sizeof r.uname - 1);
    std::strncpy(r.privname, priv.c_str(), sizeof r.privname - 1);
    pam::createQueue(RADIUS_RESP_QUEUE);
    static int keep = fifo_open(RADIUS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
    (void)keep;
    if (post_pam_userinfo(&r, PAM_REQ_QUEUE) != 0)
        return false;
    // Each try runs getent afresh; give a loaded machine time.
    return sim::waitUntil([&] { return shell(getent(name)).status == 0; },
                          std::chrono::seconds(15));
}

// The state letter of /proc/PID/stat ('T': stopped), '?' when gone.
inline char processState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto end = stat.rfind(") ");
    return end == std::string::npos ? '?' : stat[end + 2];
}

// palvend stopped (it reads no request) until the scope ends.
class Held
{
  public:
    explicit Held(pid_t pid) : pid_(pid)
    {
        kill(pid_, SIGSTOP);
        stopped_ = sim::waitUntil([&] { return processState(pid_) == 'T'; });
    }
    ~Held() { resume(); }
    bool stopped() const { return stopped_; }
    void resume()
    {
        if (pid_ > 0)
            kill(pid_, SIGCONT);
        pid_ = -1;
    }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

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
