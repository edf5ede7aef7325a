#pragma once

// The RAID library stand-in's fixture and call log for one test.

#include <sim/gorvin_fixture.hpp>
#include <sim/testlib.hpp>

#include <string>
#include <vector>

namespace vtest
{

class RaidLibrary
{
  public:
    // Serves `fixture`; a null fixture names none (no RAID manager).
    explicit RaidLibrary(const sim::Json& fixture) : fixture_(fixture, "vantic-raid")
    {
        log_ = fixture_.dir() + "/calls.jsonl";
        fixture_.logTo(log_);
    }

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
    sim::GorvinFixture fixture_;
    std::string log_;
};

} // namespace vtest
