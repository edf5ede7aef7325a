// Restore policy, host state and transition, sync method, clock, time zone
// and NTP servers.

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace vtest;

namespace
{

// Full restore-policy values are this prefix plus a policy name; the write test compares against
// prefix plus the expected name.
constexpr const char* policyPrefix = "xyz.openbmc_project.Control.Power.RestorePolicy.Policy.";
constexpr const char* transitionPrefix = "xyz.openbmc_project.State.Host.Transition.";

// Coordinates of one string property, passed unchanged to the generic string getter and setter.
struct Prop
{
    const char* service;
    const char* path;
    const char* interface;
    const char* name;
};

constexpr Prop restore{"xyz.openbmc_project.Settings",
                       "/xyz/openbmc_project/control/host0/power_restore_policy",
                       "xyz.openbmc_project.Control.Power.RestorePolicy", "PowerRestorePolicy"};
constexpr Prop hostState{"xyz.openbmc_project.State.Host", "/xyz/openbmc_project/state/host0",
                         "xyz.openbmc_project.State.Host", "CurrentHostState"};
constexpr Prop transition{"xyz.openbmc_project.State.Host", "/xyz/openbmc_project/state/host0",
                          "xyz.openbmc_project.State.Host", "RequestedHostTransition"};
constexpr Prop syncMethod{"xyz.openbmc_project.Settings", "/xyz/openbmc_project/time/sync_method",
                          "xyz.openbmc_project.Time.Synchronization", "TimeSyncMethod"};

// Writes the raw value, so a test can preset exactly what the mapping functions will read. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void put(const Prop& p, const std::string& value)
{
    ASSERT_EQ(setDbusPropertyString(p.service, p.path, p.interface, p.name, value.c_str()), 0);
}

// An unset Text maps to "", so a read that gives no text compares as an empty string.
std::string fetch(const Prop& p)
{
    Text t;
    EXPECT_EQ(getDbusPropertyString(p.service, p.path, p.interface, p.name, t.out()), 0);
    return t.empty() ? "" : t.str();
}

// Set calls logged since `from`.
std::size_t setsSince(std::size_t from)
{
    std::size_t n = 0;
    for (auto& c : callsSince(from))
        n += c["member"] == "Set";
    return n;
}

} // namespace

TEST(RestorePolicy, ReadMapping)
{
    // Empty and 250-character values still succeed and read Unknown. Only the None value set below
    // fails.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(policyPrefix) + "Restore", "LastState"},
        {std::string(policyPrefix) + "AlwaysOff", "AlwaysOff"},
        {std::string(policyPrefix) + "AlwaysOn", "AlwaysOn"},
        {"xyz.openbmc_project.Control.Power", "AlwaysOn"}, // leading part
        {"", "Unknown"},
        {std::string(250, 'x'), "Unknown"},
    };
    for (auto& [value, expected] : cases)
    {
        put(restore, value);
        Text t;
        EXPECT_EQ(getPowerRestorePolicy(t.out()), 0) << value;
        EXPECT_EQ(t.str(), expected) << value;
    }
    // A value with the known prefix but the unmapped name None returns -1 and leaves the output
    // unset.
    put(restore, std::string(policyPrefix) + "None");
    Text t;
    EXPECT_EQ(getPowerRestorePolicy(t.out()), -1);
    EXPECT_TRUE(t.empty());
}

TEST(RestorePolicy, WriteAbbreviations)
{
    // Arguments match without regard to case, as a prefix of LastState, AlwaysOn or AlwaysOff.
    // "always" and "A" fit both Always names and go to AlwaysOn; "alwaysof" reaches AlwaysOff.
    const std::pair<const char*, const char*> cases[] = {
        {"LASTSTATE", "Restore"},   {"l", "Restore"},  {"alwayson", "AlwaysOn"},
        {"always", "AlwaysOn"},     {"A", "AlwaysOn"}, {"alwaysof", "AlwaysOff"},
        {"AlwaysOff", "AlwaysOff"},
    };
    for (auto [arg, expected] : cases)
    {
        // A placeholder written before each call, so every write is seen to change the value.
        put(restore, "before");
        EXPECT_EQ(setPowerRestorePolicy(arg), 0) << arg;
        EXPECT_EQ(fetch(restore), std::string(policyPrefix) + expected) << arg;
    }
    // Longer texts, empty text, the bus name Restore, non-prefixes and null all return -3 without
    // any bus call, so the log size stays the same.
    auto before = logSize();
    for (const char* bad : {"AlwaysOnX", "", "Restore", "x"})
        EXPECT_EQ(setPowerRestorePolicy(bad), -3) << bad;
    EXPECT_EQ(setPowerRestorePolicy(nullptr), -3);
    EXPECT_EQ(logSize(), before);
}

TEST(HostState, ShortTexts)
{
    // The part after the last dot decides. Running, Quiesced and DiagnosticMode read PowerOn. Any
    // other part, even Runningx or nothing after a final dot, reads PowerOff. An empty value reads
    // Unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"xyz.openbmc_project.State.Host.HostState.Running", "PowerOn"},
        {"xyz.openbmc_project.State.Host.HostState.Quiesced", "PowerOn"},
        {"xyz.openbmc_project.State.Host.HostState.DiagnosticMode", "PowerOn"},
        {"xyz.openbmc_project.State.Host.HostState.TransitioningToRunning", "PoweringOn"},
        {"xyz.openbmc_project.State.Host.HostState.TransitioningToOff", "PoweringOff"},
        {"xyz.openbmc_project.State.Host.HostState.Off", "PowerOff"},
        {"a.Runningx", "PowerOff"},
        {"ends.", "PowerOff"},
        {"", "Unknown"},
    };
    for (auto [value, expected] : cases)
    {
        put(hostState, value);
        Text t;
        EXPECT_EQ(getSystemPowerState(t.out()), 0) << value;
        EXPECT_EQ(t.str(), expected) << value;
    }
    // A non-empty value with no dot at all returns -1 and leaves no output.
    put(hostState, "NoDot");
    Text t;
    EXPECT_EQ(getSystemPowerState(t.out()), -1);
    EXPECT_TRUE(t.empty());
}

TEST(HostTransition, BothWays)
{
    // Index i is written as the prefix plus names[i] and reads back as i, for i from 0 to 4.
    const char* names[] = {"Off", "On", "Reboot", "GracefulWarmReboot", "ForceWarmReboot"};
    for (int i = 0; i < 5; ++i)
    {
        put(transition, "none");
        EXPECT_EQ(setSystemPowerCtl(i), 0);
        EXPECT_EQ(fetch(transition), std::string(transitionPrefix) + names[i]);
        int n = -1;
        EXPECT_EQ(getSystemPowerCtl(&n), 0);
        EXPECT_EQ(n, i);
    }
    // Values that match no name still succeed, but read as 255.
    for (const char* other : {"", "NoDot", "xyz.Transition.Sleep"})
    {
        put(transition, other);
        int n = -1;
        EXPECT_EQ(getSystemPowerCtl(&n), 0) << other;
        EXPECT_EQ(n, 255) << other;
    }
    // Indexes outside 0..4 return -3 without a bus call.
    auto before = logSize();
    EXPECT_EQ(setSystemPowerCtl(5), -3);
    EXPECT_EQ(setSystemPowerCtl(-1), -3);
    EXPECT_EQ(logSize(), before);
}

TEST(SyncMethod, BothWays)
{
    // Only 1 selects NTP; 0 and any other value, such as 7, write Manual.
    const std::pair<int, const char*> writes[] = {
        {1, "xyz.openbmc_project.Time.Synchronization.Method.NTP"},
        {0, "xyz.openbmc_project.Time.Synchronization.Method.Manual"},
        {7, "xyz.openbmc_project.Time.Synchronization.Method.Manual"},
    };
    for (auto [arg, value] : writes)
    {
        EXPECT_EQ(setNtpServerStatus(arg), 0);
        EXPECT_EQ(fetch(syncMethod), value);
    }
    // NTP reads 1 and Manual 0. Anything else, PTP or empty included, reads 255 with result 0.
    const std::pair<const char*, int> reads[] = {
        {"xyz.openbmc_project.Time.Synchronization.Method.NTP", 1},
        {"xyz.openbmc_project.Time.Synchronization.Method.Manual", 0},
        {"xyz.openbmc_project.Time.Synchronization.Method.PTP", 255},
        {"", 255},
    };
    for (auto [value, expected] : reads)
    {
        put(syncMethod, value);
        int n = -1;
        EXPECT_EQ(getNtpServerStatus(&n), 0) << value;
        EXPECT_EQ(n, expected) << value;
    }
}

TEST(Clock, TimeStampAndZone)
{
    auto before = logSize();
    // Seconds are written to Elapsed as microseconds: 1 becomes 1000000, and 2000000000 becomes
    // 2000000000000000, which needs a 64-bit value.
    EXPECT_EQ(setTimeStamp(1), 0);
    EXPECT_EQ(setTimeStamp(2000000000), 0);
    auto sets = callsSince(before);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0]["args"][1], "Elapsed");
    EXPECT_EQ(sets[0]["args"][2], 1000000u);
    EXPECT_EQ(sets[1]["args"][2], 2000000000000000ull);

    before = logSize();
    // A negative time returns -3 before any call.
    EXPECT_EQ(setTimeStamp(-1), -3);
    EXPECT_EQ(logSize(), before);

    int now = 0;
    EXPECT_EQ(getTimeStamp(&now), 0);
    // The read gives the current time in seconds, allowed to differ from time() by 2 seconds.
    EXPECT_LE(std::abs(now - static_cast<int>(std::time(nullptr))), 2);

    // The zone is read from TZ as seconds west of UTC. CST-8, eight hours east, gives -28800; EST5
    // gives 5 × 3600 = 18000.
    setenv("TZ", "CST-8", 1);
    int zone = 0;
    EXPECT_EQ(getTimeZone(&zone), 0);
    EXPECT_EQ(zone, -28800);
    setenv("TZ", "EST5", 1);
    EXPECT_EQ(getTimeZone(&zone), 0);
    EXPECT_EQ(zone, 18000);
    // TZ is unset so later tests see the default zone.
    unsetenv("TZ");
}

TEST(NtpServers, WriteToEveryInterface)
{
    auto before = logSize();
    // Spaces before, between and after addresses are skipped. The same three-address list is then
    // written to each interface, eth0 before eth1.
    EXPECT_EQ(setNtpServerIP("  10.1.1.1  10.1.1.2 10.1.1.3 "), 0);
    std::vector<std::string> paths;
    for (auto& c : callsSince(before))
        if (c["member"] == "Set")
        {
            paths.push_back(c["path"]);
            EXPECT_EQ(c["args"][2], sim::Json({"10.1.1.1", "10.1.1.2", "10.1.1.3"}));
        }
    EXPECT_EQ(paths, (std::vector<std::string>{"/xyz/openbmc_project/network/eth0",
                                               "/xyz/openbmc_project/network/eth1"}));

    before = logSize();
    // More than three addresses, host names, IPv6, blank or empty text, three octets, a tab as
    // separator and an octet above 255 are each refused with -3.
    for (const char* bad : {"1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4", "1.1.1.1 ntp.example.org", "fe80::1",
                            "   ", "", "1.1.1", "1.1.1.1\t2.2.2.2", "256.1.1.1"})
        EXPECT_EQ(setNtpServerIP(bad), -3) << bad;
    EXPECT_EQ(setNtpServerIP(nullptr), -3);
    // A refused list sends neither a Set nor any other call.
    EXPECT_EQ(setsSince(before), 0u);
    EXPECT_EQ(logSize(), before);
}

TEST(NtpServers, PreferredListOfTheFirstInterface)
{
    // The setter reads the array up to its null entry.
    const char* const two[] = {"10.0.0.1", "10.0.0.2", nullptr};
    ASSERT_EQ(setDbusPropertyVectorString(
                  "xyz.openbmc_project.Network", "/xyz/openbmc_project/network/eth0",
                  "xyz.openbmc_project.Network.EthernetInterface", "NTPServers", two),
              0);
    Text t;
    EXPECT_EQ(getNtpPreferServer(t.out()), 0);
    // eth0's NTPServers joined with a space after each address, the last one included.
    EXPECT_EQ(t.str(), "10.0.0.1 10.0.0.2 ");

    const char* const none[] = {nullptr};
    ASSERT_EQ(setDbusPropertyVectorString(
                  "xyz.openbmc_project.Network", "/xyz/openbmc_project/network/eth0",
                  "xyz.openbmc_project.Network.EthernetInterface", "NTPServers", none),
              0);
    Text empty;
    // An empty server list succeeds and leaves no output text.
    EXPECT_EQ(getNtpPreferServer(empty.out()), 0);
    EXPECT_TRUE(empty.empty());
}
