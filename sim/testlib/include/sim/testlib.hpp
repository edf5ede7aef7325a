#pragma once

// Helpers for end-to-end tests inside sim/sandbox: waiting with a time-out,
// the fake services' call log, captured journal entries, and fake services
// started by the test itself.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace sim
{

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Polls `done` every 10 ms until it holds (true) or `timeout` passes (false).
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Every complete JSON line of a file (missing file: none). A last line
// without its newline is still being written and is left out.
inline std::vector<Json> readJsonLines(const std::string& path)
{
    std::vector<Json> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        if (in.eof())
            break;
        if (!line.empty())
            out.push_back(Json::parse(line));
    }
    return out;
}

inline std::string envOr(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

inline std::string callLogPath()
{
    return envOr("SIM_FAKE_SERVICES_LOG", "/run/systemd/sim/fake-services.log");
}

inline std::string journalPath()
{
    return envOr("SIM_JOURNAL_ENTRIES", "/run/systemd/journal/entries.jsonl");
}

// The fake services' calls so far: {"service", "path", "interface",
// "member", "signature", "args": [...]}, one per call, in arrival order.
inline std::vector<Json> callLog(const std::string& path = callLogPath())
{
    return readJsonLines(path);
}

// Calls of one member (and interface, when given).
inline std::vector<Json> calls(const std::string& member, const std::string& interface = {},
                               const std::string& path = callLogPath())
{
    std::vector<Json> out;
    for (auto& c : callLog(path))
        if (c["member"] == member && (interface.empty() || c["interface"] == interface))
            out.push_back(c);
    return out;
}

// Captured journal entries: one object of fields per entry ("MESSAGE",
// "PRIORITY", ..., "_PID"); a repeated field is an array.
inline std::vector<Json> journal()
{
    return readJsonLines(journalPath());
}

// Waits for a journal entry that satisfies `match`; returns it, or null.
inline Json waitForJournal(const std::function<bool(const Json&)>& match,
                           std::chrono::milliseconds timeout = 5s)
{
    Json found;
    waitUntil(
        [&] {
            for (auto& e : journal())
                if (match(e))
                {
                    found = e;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

// Waits for a journal entry whose MESSAGE is `message`; returns it, or null.
inline Json waitForJournalMessage(const std::string& message,
                                  std::chrono::milliseconds timeout = 5s)
{
    return waitForJournal(
        [&](const Json& e) { return e.contains("MESSAGE") && e["MESSAGE"] == message; }, timeout);
}

// The source line that a journal entry names by CODE_FILE, relative to the
// source tree, and CODE_LINE; "" when it names no line of the tree.
inline std::string loggedSourceLine(const Json& entry)
{
    std::string file = entry.value("CODE_FILE", "");
    int line = std::atoi(entry.value("CODE_LINE", "0").c_str());
    if (file.empty() || file[0] == '/' || line <= 0)
        return "";
    std::ifstream in(std::string(BMC_SOURCE_DIR) + "/" + file);
    std::string text;
    for (int i = 1; std::getline(in, text); ++i)
        if (i == line)
            return text;
    return "";
}

// Fake services started by a test with a fixture of its own (a file, or
// JSON text written to a file), stopped when it goes. The program is
// SIM_FAKE_SERVICES, which the sandbox sets when it finds it.
class FakeServices
{
  public:
    static FakeServices fromJson(const Json& fixture, const std::string& name)
    {
        std::string file = "/run/systemd/sim/" + name + ".fixture.json";
        std::ofstream(file) << fixture.dump(2);
        return FakeServices(file, "/run/systemd/sim/" + name + ".log");
    }

    explicit FakeServices(const std::string& fixture,
                          std::string log = "/run/systemd/sim/fake-services-test.log") :
        log_(std::move(log))
    {
        std::string program = envOr("SIM_FAKE_SERVICES", "");
        if (program.empty())
            throw std::runtime_error("SIM_FAKE_SERVICES is not set");
        std::string ready = log_ + ".ready";
        ::unlink(ready.c_str());
        ::unlink(log_.c_str());
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0)
        {
            // Its "ready" line is not test output; errors stay on stderr.
            int devnull = ::open("/dev/null", O_WRONLY);
            if (devnull >= 0)
                ::dup2(devnull, STDOUT_FILENO);
            ::execl(program.c_str(), program.c_str(), "--fixture", fixture.c_str(), "--log",
                    log_.c_str(), "--ready", ready.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool ok = waitUntil(
            [&] {
                if (::access(ready.c_str(), F_OK) == 0)
                    return true;
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_)
                {
                    pid_ = -1;
                    return true;
                }
                return false;
            },
            10s);
        if (!ok || pid_ < 0)
        {
            stop();
            throw std::runtime_error("fake-services did not get ready");
        }
    }
    FakeServices(FakeServices&& o) noexcept :
        log_(std::move(o.log_)), pid_(std::exchange(o.pid_, -1))
    {}
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;
    ~FakeServices() { stop(); }

    const std::string& logPath() const { return log_; }
    std::vector<Json> log() const { return callLog(log_); }
    std::vector<Json> calls(const std::string& member, const std::string& interface = {}) const
    {
        return sim::calls(member, interface, log_);
    }
    pid_t pid() const { return pid_; }

    // Ends the services (their names leave the bus).
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

} // namespace sim
