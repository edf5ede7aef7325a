#pragma once

// The fake component manager of a test: started with a fixture, answers
// changed with setAnswers, its request log read with requests(); stopped
// (SIGTERM) when the object goes or on stop(). The pipes stay.

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <sim/temp_dir.hpp>

namespace sim
{

class CompManager
{
  public:
    using Json = nlohmann::ordered_json;

    explicit CompManager(const Json& fixture = Json::object()) : dir_("comp-manager")
    {
        setAnswers(fixture);
        start();
    }
    ~CompManager() { stop(); }
    CompManager(const CompManager&) = delete;
    CompManager& operator=(const CompManager&) = delete;

    // Replaces the fixture; the fake reads it for the next request.
    void setAnswers(const Json& fixture)
    {
        const std::string tmp = fixturePath() + ".new";
        std::ofstream(tmp) << fixture.dump();
        if (std::rename(tmp.c_str(), fixturePath().c_str()) != 0)
            throw std::runtime_error("cannot write the fixture");
    }

    // Every request logged so far, in order.
    std::vector<Json> requests() const
    {
        std::vector<Json> out;
        std::ifstream in(logPath());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                out.push_back(Json::parse(line));
        return out;
    }

    void start()
    {
        if (pid_ > 0)
            return;
        const std::string ready = dir_.path() + "/ready";
        std::remove(ready.c_str());
        pid_ = fork();
        if (pid_ == 0)
        {
            execl(SIM_COMP_MANAGER_PROGRAM, "comp-manager", "--fixture", fixturePath().c_str(),
                  "--log", logPath().c_str(), "--ready", ready.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; ++i)
        {
            if (access(ready.c_str(), F_OK) == 0)
                return;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_)
            {
                pid_ = -1;
                throw std::runtime_error("comp-manager did not start");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("comp-manager is not ready");
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    std::string fixturePath() const { return dir_.path() + "/fixture.json"; }
    std::string logPath() const { return dir_.path() + "/requests.log"; }

    TempDir dir_;
    pid_t pid_ = -1;
};

} // namespace sim
