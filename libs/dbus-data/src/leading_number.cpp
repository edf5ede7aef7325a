/*
 * Parses the leading base-10 number of an optional text into int32 or uint64, clamping instead of
 * wrapping.
 */
#include "leading_number.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace vantic
{

int32_t leadingInt(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    // On overflow strtoll returns LLONG_MAX or LLONG_MIN, which the checks clamp, so "9999999999"
    // gives 2147483647.
    long long v = std::strtoll(text->c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint64_t leadingUint64(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    const char* p = text->c_str();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // strtoull would negate "-5" into a huge value, so a minus after the blanks yields 0.
    if (*p == '-')
        return 0;
    return std::strtoull(p, nullptr, 10);
}

} // namespace vantic
