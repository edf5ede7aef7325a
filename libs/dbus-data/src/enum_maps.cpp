/*
 * Translates between the full D-Bus enumeration values of restore policy, host state, host
 * transition and time sync method and the short texts or numbers served over SNMP, and parses an
 * NTP server list. Each mapping is a constant table searched in order, so the first match wins.
 * Lookups match a value in one of three ways: as a leading part of a full value, by its last
 * dot-separated component, or by a case-insensitive abbreviation. Every returned pointer refers to
 * a static literal and must not be freed.
 */
#include <vantic/enum_maps.hpp>

#include <vantic/dbus_value.hpp>

#include <array>
#include <iterator>

#include <arpa/inet.h>
#include <strings.h>

namespace vantic
{

namespace
{

struct Policy
{
    std::string_view value;
    const char* shortText;
};

// The order decides ties: the abbreviation "Always" matches AlwaysOn before AlwaysOff.
constexpr Policy policies[] = {
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.AlwaysOn", "AlwaysOn"},
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.AlwaysOff", "AlwaysOff"},
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.Restore", "LastState"},
};

struct HostState
{
    std::string_view last;
    const char* shortText;
};

// Any last component not listed here, e.g. "Off", reads as "PowerOff".
constexpr HostState hostStates[] = {
    {"Running", "PowerOn"},
    {"Quiesced", "PowerOn"},
    {"DiagnosticMode", "PowerOn"},
    {"TransitioningToRunning", "PoweringOn"},
    {"TransitioningToOff", "PoweringOff"},
};

// The array index is the transition number that transitionNumber and transitionValue exchange.
constexpr std::array<const char*, 5> transitions = {
    "xyz.openbmc_project.State.Host.Transition.Off",
    "xyz.openbmc_project.State.Host.Transition.On",
    "xyz.openbmc_project.State.Host.Transition.Reboot",
    "xyz.openbmc_project.State.Host.Transition.GracefulWarmReboot",
    "xyz.openbmc_project.State.Host.Transition.ForceWarmReboot",
};

constexpr std::string_view ntpMethod = "xyz.openbmc_project.Time.Synchronization.Method.NTP";
constexpr std::string_view manualMethod = "xyz.openbmc_project.Time.Synchronization.Method.Manual";

constexpr std::size_t maxNtpServers = 3;

// `value` equals the first value.size() characters of `full`.
bool leadingPartOf(std::string_view value, std::string_view full)
{
    return full.starts_with(value);
}

bool isIpv4(const std::string& text)
{
    in_addr addr;
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

} // namespace

const char* restorePolicyText(std::string_view value)
{
    for (const Policy& p : policies)
        if (leadingPartOf(value, p.value))
            return p.shortText;
    return nullptr;
}

// The abbreviation is compared without regard to case against the short texts; "last" gives the
// Restore value. An abbreviation longer than a short text never matches that text.
const char* restorePolicyValue(std::string_view abbreviation)
{
    if (abbreviation.empty())
        return nullptr;
    for (const Policy& p : policies)
    {
        std::string_view name = p.shortText;
        if (abbreviation.size() <= name.size() &&
            strncasecmp(abbreviation.data(), name.data(), abbreviation.size()) == 0)
            return p.value.data();
    }
    return nullptr;
}

const char* hostStateText(std::string_view value)
{
    auto dot = value.rfind('.');
    if (dot == std::string_view::npos)
        return nullptr;
    std::string_view last = value.substr(dot + 1);
    for (const HostState& s : hostStates)
        if (last == s.last)
            return s.shortText;
    return "PowerOff";
}

int transitionNumber(const std::string& value)
{
    // A value without "." yields "Unknown", which matches no transition.
    std::string last = getLastStr(value);
    for (std::size_t i = 0; i < transitions.size(); ++i)
        if (last == getLastStr(transitions[i]))
            return static_cast<int>(i);
    return noTransition;
}

const char* transitionValue(int number)
{
    if (number < 0 || number >= static_cast<int>(transitions.size()))
        return nullptr;
    return transitions[number];
}

int syncMethodNumber(std::string_view value)
{
    if (leadingPartOf(value, ntpMethod))
        return 1;
    if (leadingPartOf(value, manualMethod))
        return 0;
    return noSyncMethod;
}

const char* syncMethodValue(int number)
{
    // The views wrap literals, so data() is NUL-terminated.
    return number == 1 ? ntpMethod.data() : manualMethod.data();
}

std::optional<std::vector<std::string>> ntpServerList(std::string_view text)
{
    std::vector<std::string> servers;
    while (!text.empty())
    {
        auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        auto end = std::min(text.find(' '), text.size());
        // A fourth entry fails here before its own address check.
        if (servers.size() == maxNtpServers)
            return std::nullopt;
        servers.emplace_back(text.substr(0, end));
        if (!isIpv4(servers.back()))
            return std::nullopt;
        text.remove_prefix(end);
    }
    if (servers.empty())
        return std::nullopt;
    return servers;
}

} // namespace vantic
