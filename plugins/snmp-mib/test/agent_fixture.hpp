#pragma once

// A test suite's platform: fake services with one of this directory's
// fixtures and snmpd with the module, started once per suite.

#include <sim/snmp_agent.hpp>

#include <sim/testlib.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace fenwra::test
{

// E: 1.3.6.1.4.1 and the enterprise number.
inline std::string E(const std::string& rest)
{
    return "1.3.6.1.4.1." + std::to_string(FENWRA_ENTERPRISE_NUMBER) + "." + rest;
}

struct Platform
{
    std::unique_ptr<sim::FakeServices> services;
    std::unique_ptr<SnmpAgent> agent;

    // `freedMemoryFails`: as SnmpAgent's.
    void start(const std::string& fixture, bool freedMemoryFails = false)
    {
        services = std::make_unique<sim::FakeServices>(std::string(FENWRA_FIXTURES) + "/" + fixture,
                                                       "/run/systemd/sim/" + fixture + ".log");
        agent = std::make_unique<SnmpAgent>(FENWRA_MODULE, 16100, "", freedMemoryFails);
    }

    void stop()
    {
        agent.reset();
        services.reset();
    }
};

// The one variable a GET answered.
inline Varbind only(const ToolResult& r)
{
    EXPECT_EQ(r.varbinds.size(), 1u) << r.output;
    return r.varbinds.empty() ? Varbind{} : r.varbinds.front();
}

// Sets a property of the fake services as another bus client would
// (busctl set-property); true when it was written.
inline bool busSet(const std::string& service, const std::string& path,
                   const std::string& interface, const std::string& property,
                   const std::string& typeAndValue)
{
    std::string cmd = "busctl --system set-property " + service + " " + path + " " + interface +
                      " " + property + " " + typeAndValue;
    return std::system(cmd.c_str()) == 0;
}

// Hex of a text with its terminating NUL, as a scalar sends it.
inline std::string withNul(const std::string& text)
{
    return hexOctets(text + std::string(1, '\0'));
}

} // namespace fenwra::test
