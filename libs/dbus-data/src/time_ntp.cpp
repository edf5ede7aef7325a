// Time synchronisation method, BMC clock, time zone and NTP servers.

#include "c_result.hpp"
#include "enum_property.hpp"
#include "mapper.hpp"
#include "names.hpp"
#include "vantic.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <arpa/inet.h>

using namespace vantic;

namespace
{

constexpr const char* settingsService = "xyz.openbmc_project.Settings";
constexpr const char* syncObject = "/xyz/openbmc_project/time/sync_method";
constexpr const char* syncInterface = "xyz.openbmc_project.Time.Synchronization";
constexpr const char* syncProperty = "TimeSyncMethod";
constexpr const char* ntpMethod =
    "xyz.openbmc_project.Time.Synchronization.Method.NTP";
constexpr const char* manualMethod =
    "xyz.openbmc_project.Time.Synchronization.Method.Manual";

constexpr std::size_t maxNtpServers = 3;

// Tokens of `list` separated by runs of blanks.
std::vector<std::string> blankSeparated(const char* list)
{
    std::vector<std::string> tokens;
    std::string_view rest(list);
    while (!rest.empty())
    {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        auto end = rest.find(' ');
        tokens.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return tokens;
}

bool isIpv4(const std::string& text)
{
    in_addr addr;
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

} // namespace

extern "C" {

BMC_EXPORT int getNtpServerStatus(int* out)
{
    if (!out)
        return resultBusFailure;
    std::optional<std::string> value;
    int r = readEnumText(settingsService, syncObject, syncInterface,
                         syncProperty, value);
    if (r != resultOk)
        return r;
    int status = 255;
    // The value read may be any leading part of an enumeration text.
    if (value && std::strncmp(value->c_str(), ntpMethod, value->size()) == 0)
        status = 1;
    else if (value &&
             std::strncmp(value->c_str(), manualMethod, value->size()) == 0)
        status = 0;
    *out = status;
    return resultOk;
}

BMC_EXPORT int setNtpServerStatus(int value)
{
    return setDbusPropertyString(settingsService, syncObject, syncInterface,
                                 syncProperty,
                                 value == 1 ? ntpMethod : manualMethod);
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
    uint64_t elapsed = static_cast<uint64_t>(seconds) * 1000000u;
    return setDbusPropertyUint64("xyz.openbmc_project.Time.Manager",
                                 "/xyz/openbmc_project/time/bmc",
                                 "xyz.openbmc_project.Time.EpochTime",
                                 "Elapsed", elapsed);
}

BMC_EXPORT int getTimeZone(int* out)
{
    if (!out)
        return resultBusFailure;
    tzset();
    *out = static_cast<int>(timezone);
    return resultOk;
}

BMC_EXPORT int setNtpServerIP(const char* list)
{
    if (!list)
        return resultRefused;
    return guarded([&] {
        std::vector<std::string> servers = blankSeparated(list);
        if (servers.empty() || servers.size() > maxNtpServers)
            return resultRefused;
        for (const std::string& s : servers)
            if (!isIpv4(s))
                return resultRefused;
        std::vector<const char*> entries;
        for (const std::string& s : servers)
            entries.push_back(s.c_str());
        entries.push_back(nullptr);
        return setDbusPropertyVectorStringWithoutPath(
            names::networkService, names::ethernetInterface, "NTPServers",
            entries.data());
    });
}

BMC_EXPORT int getNtpPreferServer(char** out)
{
    if (!out)
        return resultBusFailure;
    return guarded([&] {
        std::vector<std::string> paths;
        int r = matchingPaths(names::networkService,
                              "/xyz/openbmc_project/network",
                              names::ethernetInterface, paths);
        if (r != resultOk || paths.empty())
            return r;
        char** servers = nullptr;
        int count = 0;
        r = getDbusPropertyVectorString(names::networkService,
                                        paths.front().c_str(),
                                        names::ethernetInterface, "NTPServers",
                                        &servers, &count);
        if (r != resultOk || !servers)
            return r;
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
