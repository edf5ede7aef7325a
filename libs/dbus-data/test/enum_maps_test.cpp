// Enumeration translations and the NTP server list, without a bus.

#include <vantic/enum_maps.hpp>

#include <gtest/gtest.h>

#include <cstring>

using namespace vantic;

namespace
{

std::string text(const char* p)
{
    return p ? p : "<none>";
}

// Prefix of every restore-policy value on the bus; the tables append the policy name to it.
const std::string policy = "xyz.openbmc_project.Control.Power.RestorePolicy.Policy.";

} // namespace

TEST(EnumMaps, RestorePolicy)
{
    // Reading: the name after the prefix maps Restore to LastState. An incomplete name that starts
    // a known one ("Always") takes the first match, while extra characters ("AlwaysOnX") or
    // unknown names give nothing.
    const std::pair<std::string, const char*> reads[] = {
        {policy + "AlwaysOn", "AlwaysOn"},
        {policy + "AlwaysOff", "AlwaysOff"},
        {policy + "Restore", "LastState"},
        {policy + "Always", "AlwaysOn"}, // a leading part: first match
        {policy + "AlwaysOnX", "<none>"},
        {policy + "None", "<none>"},
    };
    for (auto& [value, expected] : reads)
        EXPECT_EQ(text(restorePolicyText(value)), expected) << value;

    // Writing ignores case and accepts any leading part of LastState, AlwaysOn or AlwaysOff. The
    // single letters "l" and "a" pick LastState and AlwaysOn. The bus name "Restore", a longer
    // word and the empty string give nothing.
    const std::pair<const char*, std::string> writes[] = {
        {"LASTSTATE", policy + "Restore"},
        {"l", policy + "Restore"},
        {"alwayson", policy + "AlwaysOn"},
        {"a", policy + "AlwaysOn"},
        {"alwaysof", policy + "AlwaysOff"},
        {"AlwaysOnX", "<none>"},
        {"Restore", "<none>"},
        {"", "<none>"},
    };
    for (auto& [arg, expected] : writes)
        EXPECT_EQ(text(restorePolicyValue(arg)), expected) << arg;
}

TEST(EnumMaps, HostStateAndTransition)
{
    // Only the part after the dot counts. Running, Quiesced and DiagnosticMode all read as
    // PowerOn, and an empty part reads as PowerOff. Text with no dot gives nothing.
    const std::pair<const char*, const char*> states[] = {
        {"x.Running", "PowerOn"},
        {"x.Quiesced", "PowerOn"},
        {"x.DiagnosticMode", "PowerOn"},
        {"x.TransitioningToRunning", "PoweringOn"},
        {"x.TransitioningToOff", "PoweringOff"},
        {"x.Off", "PowerOff"},
        {"x.", "PowerOff"},
        {"Running", "<none>"},
    };
    for (auto [value, expected] : states)
        EXPECT_EQ(text(hostStateText(value)), expected) << value;

    // Transition numbers 0 to 4 follow this order. transitionNumber ignores whatever comes before
    // the dot, and numbers outside 0 to 4 have no value.
    const char* names[] = {"Off", "On", "Reboot", "GracefulWarmReboot", "ForceWarmReboot"};
    for (int i = 0; i < 5; ++i)
    {
        std::string value = transitionValue(i);
        EXPECT_EQ(value, std::string("xyz.openbmc_project.State.Host.Transition.") + names[i]);
        EXPECT_EQ(transitionNumber(value), i);
        EXPECT_EQ(transitionNumber(std::string("other.") + names[i]), i);
    }
    EXPECT_EQ(transitionNumber("On"), noTransition); // no "."
    EXPECT_EQ(transitionNumber("x.Sleep"), noTransition);
    EXPECT_EQ(transitionValue(5), nullptr);
    EXPECT_EQ(transitionValue(-1), nullptr);
}

// 1 is NTP and 0 is Manual; PTP has no number. Writing any number but 1 falls back to Manual.
TEST(EnumMaps, SyncMethod)
{
    const std::string method = "xyz.openbmc_project.Time.Synchronization.Method.";
    EXPECT_EQ(syncMethodNumber(method + "NTP"), 1);
    EXPECT_EQ(syncMethodNumber(method + "Manual"), 0);
    EXPECT_EQ(syncMethodNumber(method + "PTP"), noSyncMethod);
    EXPECT_EQ(text(syncMethodValue(1)), method + "NTP");
    for (int n : {0, 2, -1, 255})
        EXPECT_EQ(text(syncMethodValue(n)), method + "Manual");
}

// Runs of spaces separate the addresses, and leading or trailing spaces are dropped. Empty input,
// blanks only, four addresses, host names, IPv6, short or out-of-range quads, tabs and trailing
// letters are all refused.
TEST(EnumMaps, NtpServerList)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(ntpServerList("10.0.0.1"), List{"10.0.0.1"});
    EXPECT_EQ(ntpServerList("  1.1.1.1  2.2.2.2 3.3.3.3  "),
              (List{"1.1.1.1", "2.2.2.2", "3.3.3.3"}));
    for (const char* bad : {"", "   ", "1.1.1.1 2.2.2.2 3.3.3.3 4.4.4.4", "1.1.1.1 ntp.example.org",
                            "fe80::1", "1.1.1", "256.0.0.1", "1.1.1.1\t2.2.2.2", "01.1.1.1x"})
        EXPECT_FALSE(ntpServerList(bad).has_value()) << bad;
}
