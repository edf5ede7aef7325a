#pragma once

// Points the RAID library stand-in (sim/gorvin) at a fixture and, when asked,
// a call log, through the environment it reads; both are cleared again at
// the end.

#include "temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>

namespace sim
{

class GorvinFixture
{
  public:
    // A null fixture names none: the stand-in reports no RAID manager.
    GorvinFixture(const nlohmann::json& fixture, const std::string& prefix) : dir_(prefix)
    {
        ::unsetenv("SIM_GORVIN_LOG");
        if (fixture.is_null())
        {
            ::unsetenv("SIM_GORVIN_FIXTURE");
            return;
        }
        const std::string file = dir_.path() + "/fixture.json";
        std::ofstream(file) << fixture.dump();
        ::setenv("SIM_GORVIN_FIXTURE", file.c_str(), 1);
    }
    ~GorvinFixture()
    {
        ::unsetenv("SIM_GORVIN_FIXTURE");
        ::unsetenv("SIM_GORVIN_LOG");
    }
    GorvinFixture(const GorvinFixture&) = delete;
    GorvinFixture& operator=(const GorvinFixture&) = delete;

    const std::string& dir() const { return dir_.path(); }
    // The stand-in appends one JSON line per call to `path` until stopLog().
    void logTo(const std::string& path) { ::setenv("SIM_GORVIN_LOG", path.c_str(), 1); }
    void stopLog() { ::unsetenv("SIM_GORVIN_LOG"); }

  private:
    TempDir dir_;
};

} // namespace sim
