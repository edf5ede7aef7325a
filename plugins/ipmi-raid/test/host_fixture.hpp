#pragma once

// libtoskar loaded as the IPMI daemon loads it, once per test program, with
// what its constructor printed on standard error.

#include <gtest/gtest.h>

#include <string>

#include <sim/ipmi_host.hpp>

namespace toskar::test
{

constexpr uint32_t enterprise = TOSKAR_ENTERPRISE_NUMBER;
constexpr uint8_t raidCommand = 0x7F;

struct Loaded
{
    sim::ipmi::Host host;
    std::string registrationMessage;
};

inline Loaded& plugin()
{
    static Loaded* loaded = [] {
        testing::internal::CaptureStderr();
        auto* l = new Loaded{sim::ipmi::Host(TOSKAR_PLUGIN), {}};
        l->registrationMessage = testing::internal::GetCapturedStderr();
        return l;
    }();
    return *loaded;
}

// One request through the router: the answer bytes (status byte first).
inline sim::ipmi::Answer ask(const sim::ipmi::Bytes& request)
{
    return plugin().host.call(enterprise, raidCommand, request);
}

} // namespace toskar::test
