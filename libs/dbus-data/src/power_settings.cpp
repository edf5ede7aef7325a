// Power restore policy, host state and host transition.

#include "c_texts.hpp"
#include <vantic/enum_maps.hpp>
#include "enum_property.hpp"
#include <vantic.h>

#include <bmc/export.h>

using namespace vantic;

namespace
{

constexpr const char* settingsService = "xyz.openbmc_project.Settings";
constexpr const char* restoreObject = "/xyz/openbmc_project/control/host0/power_restore_policy";
constexpr const char* restoreInterface = "xyz.openbmc_project.Control.Power.RestorePolicy";
constexpr const char* restoreProperty = "PowerRestorePolicy";

constexpr const char* hostService = "xyz.openbmc_project.State.Host";
constexpr const char* hostObject = "/xyz/openbmc_project/state/host0";
constexpr const char* hostInterface = "xyz.openbmc_project.State.Host";
constexpr const char* transitionProperty = "RequestedHostTransition";

} // namespace

extern "C" {

BMC_EXPORT int getPowerRestorePolicy(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(settingsService, restoreObject, restoreInterface, restoreProperty, value);
    if (r != resultOk)
        return r;
    if (!value)
        return handOut("Unknown", out);
    const char* text = restorePolicyText(*value);
    return text ? handOut(text, out) : resultBusFailure;
}

BMC_EXPORT int setPowerRestorePolicy(const char* value)
{
    // The empty text would select a policy nobody asked for.
    const char* policy = value ? restorePolicyValue(value) : nullptr;
    if (!policy)
        return resultRefused;
    return setDbusPropertyString(settingsService, restoreObject, restoreInterface, restoreProperty,
                                 policy);
}

BMC_EXPORT int getSystemPowerState(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(hostService, hostObject, hostInterface, "CurrentHostState", value);
    if (r != resultOk)
        return r;
    if (!value)
        return handOut("Unknown", out);
    const char* text = hostStateText(*value);
    return text ? handOut(text, out) : resultBusFailure;
}

BMC_EXPORT int getSystemPowerCtl(int* out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(hostService, hostObject, hostInterface, transitionProperty, value);
    if (r != resultOk)
        return r;
    return guarded([&] {
        *out = value ? transitionNumber(*value) : noTransition;
        return resultOk;
    });
}

BMC_EXPORT int setSystemPowerCtl(int value)
{
    const char* transition = transitionValue(value);
    if (!transition)
        return resultRefused;
    return setDbusPropertyString(hostService, hostObject, hostInterface, transitionProperty,
                                 transition);
}

} // extern "C"
