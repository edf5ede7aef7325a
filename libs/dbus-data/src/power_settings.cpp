// Power restore policy, host state and host transition.

#include "c_result.hpp"
#include "dbus_value.hpp"
#include "enum_property.hpp"
#include "vantic.h"

#include <cstring>
#include <string_view>

#include <strings.h>

using namespace vantic;

namespace
{

constexpr const char* settingsService = "xyz.openbmc_project.Settings";
constexpr const char* restoreObject =
    "/xyz/openbmc_project/control/host0/power_restore_policy";
constexpr const char* restoreInterface =
    "xyz.openbmc_project.Control.Power.RestorePolicy";
constexpr const char* restoreProperty = "PowerRestorePolicy";

constexpr const char* hostService = "xyz.openbmc_project.State.Host";
constexpr const char* hostObject = "/xyz/openbmc_project/state/host0";
constexpr const char* hostInterface = "xyz.openbmc_project.State.Host";

struct Policy
{
    const char* dbusValue;
    const char* shortText;
};

constexpr Policy policies[] = {
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.AlwaysOn",
     "AlwaysOn"},
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.AlwaysOff",
     "AlwaysOff"},
    {"xyz.openbmc_project.Control.Power.RestorePolicy.Policy.Restore",
     "LastState"},
};

struct HostState
{
    std::string_view last;
    const char* shortText;
};

constexpr HostState hostStates[] = {
    {"Running", "PowerOn"},
    {"Quiesced", "PowerOn"},
    {"DiagnosticMode", "PowerOn"},
    {"TransitioningToRunning", "PoweringOn"},
    {"TransitioningToOff", "PoweringOff"},
};

constexpr const char* transitions[] = {
    "xyz.openbmc_project.State.Host.Transition.Off",
    "xyz.openbmc_project.State.Host.Transition.On",
    "xyz.openbmc_project.State.Host.Transition.Reboot",
    "xyz.openbmc_project.State.Host.Transition.GracefulWarmReboot",
    "xyz.openbmc_project.State.Host.Transition.ForceWarmReboot",
};

constexpr int noTransition = 255;

} // namespace

extern "C" {

BMC_EXPORT int getPowerRestorePolicy(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(settingsService, restoreObject, restoreInterface,
                         restoreProperty, value);
    if (r != resultOk)
        return r;
    if (!value)
        return handOut("Unknown", out);
    // The value read may be any leading part of an enumeration text.
    for (const Policy& p : policies)
        if (std::strncmp(value->c_str(), p.dbusValue, value->size()) == 0)
            return handOut(p.shortText, out);
    return resultBusFailure;
}

BMC_EXPORT int setPowerRestorePolicy(const char* value)
{
    // The empty text would select a policy nobody asked for.
    if (!value || !*value)
        return resultRefused;
    std::size_t n = std::strlen(value);
    for (const Policy& p : policies)
        if (n <= std::strlen(p.shortText) &&
            strncasecmp(value, p.shortText, n) == 0)
            return setDbusPropertyString(settingsService, restoreObject,
                                         restoreInterface, restoreProperty,
                                         p.dbusValue);
    return resultRefused;
}

BMC_EXPORT int getSystemPowerState(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(hostService, hostObject, hostInterface,
                         "CurrentHostState", value);
    if (r != resultOk)
        return r;
    if (!value)
        return handOut("Unknown", out);
    auto dot = value->rfind('.');
    if (dot == std::string::npos)
        return resultBusFailure;
    std::string_view last = std::string_view(*value).substr(dot + 1);
    for (const HostState& s : hostStates)
        if (last == s.last)
            return handOut(s.shortText, out);
    return handOut("PowerOff", out);
}

BMC_EXPORT int getSystemPowerCtl(int* out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(hostService, hostObject, hostInterface,
                         "RequestedHostTransition", value);
    if (r != resultOk)
        return r;
    return guarded([&] {
        int number = noTransition;
        if (value)
        {
            std::string last = getLastStr(*value);
            for (int i = 0; i < static_cast<int>(std::size(transitions)); ++i)
                if (last == getLastStr(transitions[i]))
                    number = i;
        }
        *out = number;
        return resultOk;
    });
}

BMC_EXPORT int setSystemPowerCtl(int value)
{
    if (value < 0 || value >= static_cast<int>(std::size(transitions)))
        return resultRefused;
    return setDbusPropertyString(hostService, hostObject, hostInterface,
                                 "RequestedHostTransition",
                                 transitions[value]);
}

} // extern "C"
