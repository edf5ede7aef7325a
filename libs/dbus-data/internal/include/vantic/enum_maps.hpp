#pragma once

// Translations between the D-Bus enumeration texts and what the SNMP
// plug-in serves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantic
{

inline constexpr int noTransition = 255;
inline constexpr int noSyncMethod = 255;

// "AlwaysOn", "AlwaysOff" or "LastState" for a value that is a leading part
// of a policy text; NULL for any other value.
const char* restorePolicyText(std::string_view value);
// The policy text named by a case-insensitive abbreviation of "AlwaysOn",
// "AlwaysOff" or "LastState"; NULL for none (and for the empty text).
const char* restorePolicyValue(std::string_view abbreviation);

// "PowerOn", "PoweringOn", "PoweringOff" or "PowerOff" by the text after
// the last "."; NULL when the value has no ".".
const char* hostStateText(std::string_view value);

// 0..4 by the last component of a transition value, else noTransition.
int transitionNumber(const std::string& value);
// The transition value of 0..4; NULL for any other number.
const char* transitionValue(int number);

// 1 NTP, 0 manual (a leading part of either text), else noSyncMethod.
int syncMethodNumber(std::string_view value);
// The NTP method for 1, the manual method for every other number.
const char* syncMethodValue(int number);

// One to three IPv4 addresses separated by blanks; nothing when the text
// holds none, more, or anything that is not an address.
std::optional<std::vector<std::string>> ntpServerList(std::string_view text);

} // namespace vantic
