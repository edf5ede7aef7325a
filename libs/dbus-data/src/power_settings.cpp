// Power restore policy, host state and host transition.

#include "c_texts.hpp"
#include <vantic/enum_maps.hpp>
#include "enum_property.hpp"
#include "names.hpp"
#include <vantic.h>

#include <bmc/export.h>

using namespace vantic;

namespace
{

// The same property name is used for reading and writing the restore policy.
constexpr const char* restoreProperty = "PowerRestorePolicy";

// Read by getSystemPowerCtl and written by setSystemPowerCtl, both on the host state object.
constexpr const char* transitionProperty = "RequestedHostTransition";

} // namespace

extern "C" {

BMC_EXPORT int getPowerRestorePolicy(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(names::settingsService, names::restorePolicyObject,
                         names::restorePolicyInterface, restoreProperty, value);
    if (r != resultOk)
        return r;
    // With no usable text the answer is "Unknown"; a text that restorePolicyText cannot map is a
    // bus failure instead.
    if (!value)
        return handOut("Unknown", out);
    const char* text = restorePolicyText(*value);
    return text ? handOut(text, out) : resultBusFailure;
}

BMC_EXPORT int setPowerRestorePolicy(const char* value)
{
    // The empty text would select a policy nobody asked for.
    const char* policy = value ? restorePolicyValue(value) : nullptr;
    // A null value, or one that restorePolicyValue does not map, is refused with resultRefused
    // before any bus write.
    if (!policy)
        return resultRefused;
    return setDbusPropertyString(names::settingsService, names::restorePolicyObject,
                                 names::restorePolicyInterface, restoreProperty, policy);
}

BMC_EXPORT int getSystemPowerState(char** out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(names::hostStateService, names::hostStateObject, names::hostStateInterface,
                         "CurrentHostState", value);
    if (r != resultOk)
        return r;
    if (!value)
        return handOut("Unknown", out);
    // Host state texts go through hostStateText, and an unmapped one fails rather than being
    // passed on raw.
    const char* text = hostStateText(*value);
    return text ? handOut(text, out) : resultBusFailure;
}

BMC_EXPORT int getSystemPowerCtl(int* out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(names::hostStateService, names::hostStateObject, names::hostStateInterface,
                         transitionProperty, value);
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
    // Only numbers that transitionValue maps lead to a write; any other gets resultRefused and
    // nothing is sent.
    if (!transition)
        return resultRefused;
    return setDbusPropertyString(names::hostStateService, names::hostStateObject,
                                 names::hostStateInterface, transitionProperty, transition);
}

} // extern "C"
