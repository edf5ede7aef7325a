// Time synchronisation method, BMC clock, time zone and NTP servers.

#include "c_texts.hpp"
#include <vantic/enum_maps.hpp>
#include "enum_property.hpp"
#include "mapper.hpp"
#include "names.hpp"
#include <vantic.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace vantic;

namespace
{

// Property of the time-sync object that holds the synchronisation method; it is read and written
// as enumeration text.
constexpr const char* syncProperty = "TimeSyncMethod";

} // namespace

extern "C" {

// Reads the method text and stores its number: 1 for NTP, 0 for Manual, and noSyncMethod when the
// text is unknown or no text came back. When the read fails, *out keeps its old value.
BMC_EXPORT int getNtpServerStatus(int* out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(names::settingsService, names::timeSyncObject, names::timeSyncInterface,
                         syncProperty, value);
    if (r != resultOk)
        return r;
    *out = value ? syncMethodNumber(*value) : noSyncMethod;
    return resultOk;
}

// syncMethodValue maps 1 to the NTP text and every other number to Manual, so this call never
// writes an unknown method.
BMC_EXPORT int setNtpServerStatus(int value)
{
    return setDbusPropertyString(names::settingsService, names::timeSyncObject,
                                 names::timeSyncInterface, syncProperty, syncMethodValue(value));
}

BMC_EXPORT int getTimeStamp(int* out)
{
    if (!out)
        return resultBusFailure;
    *out = static_cast<int>(std::time(nullptr));
    return resultOk;
}

BMC_EXPORT int setTimeStamp(int seconds)
{
    // A negative time would go out as a huge unsigned count.
    if (seconds < 0)
        return resultRefused;
    // Elapsed is in microseconds, so 5 seconds become 5000000. The check above keeps the cast from
    // wrapping.
    uint64_t elapsed = static_cast<uint64_t>(seconds) * 1000000u;
    return setDbusPropertyUint64(names::timeManagerService, names::bmcTimeObject,
                                 names::epochTimeInterface, "Elapsed", elapsed);
}

BMC_EXPORT int getTimeZone(int* out)
{
    if (!out)
        return resultBusFailure;
    // tzset loads the zone so that timezone holds seconds west of UTC. A zone one hour east of UTC
    // gives -3600.
    tzset();
    *out = static_cast<int>(timezone);
    return resultOk;
}

BMC_EXPORT int setNtpServerIP(const char* list)
{
    if (!list)
        return resultRefused;
    return guarded([&] {
        // ntpServerList accepts one to three IPv4 addresses separated by spaces. Anything else is
        // refused before any bus call.
        auto servers = ntpServerList(list);
        if (!servers)
            return resultRefused;
        std::vector<const char*> entries;
        for (const std::string& s : *servers)
            entries.push_back(s.c_str());
        // The list must end with a null pointer. Each entry borrows a string owned by servers,
        // which lives until the set returns.
        entries.push_back(nullptr);
        return setDbusPropertyVectorStringWithoutPath(
            names::networkService, names::ethernetInterface, "NTPServers", entries.data());
    });
}

BMC_EXPORT int getNtpPreferServer(char** out)
{
    if (!out)
        return resultBusFailure;
    return guarded([&] {
        std::vector<std::string> paths;
        int r = matchingPaths(names::networkService, names::networkRoot, names::ethernetInterface,
                              paths);
        if (r != resultOk || paths.empty())
            return r;
        char** servers = nullptr;
        int count = 0;
        r = getDbusPropertyVectorString(names::networkService, paths.front().c_str(),
                                        names::ethernetInterface, "NTPServers", &servers, &count);
        if (r != resultOk || !servers)
            return r;
        // Frees each returned string and then the array on every way out of the lambda, including
        // an exception from handOut.
        struct Release
        {
            char** list;
            int n;
            ~Release()
            {
                for (int i = 0; i < n; ++i)
                    std::free(list[i]);
                std::free(list);
            }
        } release{servers, count};
        // Every address followed by one blank.
        std::string joined;
        for (int i = 0; i < count; ++i)
            joined.append(servers[i]).append(1, ' ');
        return handOut(joined, out);
    });
}

} // extern "C"
