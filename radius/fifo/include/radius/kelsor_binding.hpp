#pragma once

namespace pam
{

inline constexpr const char* kelsorPath = "/usr/lib/libkelsor.so";

// Loads libkelsor and asks it whether RADIUS authentication is enabled;
// false when it is not, or the library, its symbol or the setting is
// unavailable (reported through err()).
bool radiusEnabled();

} // namespace pam
