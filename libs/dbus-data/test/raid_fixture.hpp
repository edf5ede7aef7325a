#pragma once

// The RAID library stand-in's fixture and call log for one test.

#include <sim/temp_dir.hpp>
#include <sim/testlib.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vtest
{

class RaidLibrary
{
  public:
    // Serves `fixture`; a null fixture names none (no RAID manager).
    explicit RaidLibrary(const sim::Json& fixture) : dir_("vantic-raid")
    {
        log_ = dir_.path() + "/calls.jsonl";
        ::setenv("SIM_GORVIN_LOG", log_.c_str(), 1);
        if (fixture.is_null())
        {
            ::unsetenv("SIM_GORVIN_FIXTURE");
            return;
        }
        const std::string file = dir_.path() + "/fixture.json";
        std::ofstream(file) << fixture.dump();
        ::setenv("SIM_GORVIN_FIXTURE", file.c_str(), 1);
    }
    ~RaidLibrary()
    {
        ::unsetenv("SIM_GORVIN_FIXTURE");
        ::unsetenv("SIM_GORVIN_LOG");
    }
    RaidLibrary(const RaidLibrary&) = delete;
    RaidLibrary& operator=(const RaidLibrary&) = delete;

    std::vector<sim::Json> calls() const { return sim::readJsonLines(log_); }

    // "function(arg,arg)" per call, selectors checked to be 0.
    std::vector<std::string> callNames() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls())
        {
            if (c.contains("selector") && c["selector"] != 0)
                out.push_back("selector not 0");
            std::string s = c["function"].get<std::string>() + "(";
            bool first = true;
            for (const auto& a : c["args"])
            {
                s += (first ? "" : ",") + (a.is_string() ? a.get<std::string>() : a.dump());
                first = false;
            }
            out.push_back(s + ")");
        }
        return out;
    }

  private:
    sim::TempDir dir_;
    std::string log_;
};

} // namespace vtest
