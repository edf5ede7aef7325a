/*
 * Turns model JSON values into numbers and errnos, returning an empty optional for anything that
 * does not parse.
 */
#include "model_value.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim::model
{

std::optional<long> number(const nlohmann::json& v)
{
    if (v.is_number_integer())
        return v.get<long>();
    if (v.is_string())
    {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        errno = 0;
        // With base 0, strtol reads "0x6a" as 106 and "010" as 8. Empty text, trailing characters
        // and out-of-range values all give none.
        long n = std::strtol(s.c_str(), &end, 0);
        if (!s.empty() && *end == '\0' && errno == 0)
            return n;
    }
    return std::nullopt;
}

std::optional<int> errnoOf(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_string())
    {
        const std::string name = value.get<std::string>();
        if (name == "nack")
            return ENXIO;
        // Names are matched through strerrorname_np against errnos 1 to 255 only.
        for (int e = 1; e < 256; ++e)
        {
            const char* n = strerrorname_np(e);
            if (n && name == n)
                return e;
        }
    }
    return std::nullopt;
}

std::string errnoName(int error)
{
    const char* n = strerrorname_np(error);
    return n ? n : std::to_string(error);
}

} // namespace sim::model
