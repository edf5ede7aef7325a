/*
 * Text after the last dot ("A.B.Ok" gives "Ok"), else "Unknown".
 */
#include <vantic/dbus_value.hpp>

BMC_EXPORT std::string getLastStr(const std::string& text)
{
    auto dot = text.rfind('.');
    if (dot == std::string::npos)
        return "Unknown";
    return text.substr(dot + 1);
}
