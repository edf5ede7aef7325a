/*
 * Gives the last label of an object path with D-Bus label escaping undone: each "_" followed by
 * two hex digits becomes that byte, and a lone "_" stands for an empty name.
 */
#include <dbus/types.hpp>

namespace dbus
{

namespace
{

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ObjectPath::filename() const
{
    auto slash = str.rfind('/');
    // A string without any slash has no label and gives an empty result.
    if (slash == std::string::npos)
        return {};
    std::string label = str.substr(slash + 1);
    // "_" alone is the escaped empty label.
    if (label == "_")
        return {};
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i)
    {
        // For "_2d", i is 0 and 0 + 2 < 3, so the two hex digits become one byte. An underscore
        // that is not followed by two hex digits stays literal, as in "a_2" or "_zz".
        if (label[i] == '_' && i + 2 < label.size())
        {
            int hi = hexValue(label[i + 1]);
            int lo = hexValue(label[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += label[i];
    }
    return out;
}

} // namespace dbus
