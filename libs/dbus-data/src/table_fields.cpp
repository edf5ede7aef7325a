// Conversions of the table reader's texts into record fields.

#include <vantic/table_fields.hpp>

#include "c_texts.hpp"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace
{

// The six characters isspace treats as blank in the C locale, tested without consulting the
// locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct Parsed
{
    bool negative = false;
    uint64_t magnitude = 0; // saturated at the uint64 maximum
    bool number = false;
};

// Skips blanks, takes an optional sign, then digits up to the first non-digit: "  -42abc" gives
// negative 42, while "+" or "abc" has no digits and is no number.
Parsed parseDecimal(std::string_view text)
{
    Parsed p;
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        p.negative = text[i++] == '-';
    constexpr uint64_t most = std::numeric_limits<uint64_t>::max();
    for (; i < text.size() && isDigit(text[i]); ++i)
    {
        p.number = true;
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Saturates instead of wrapping: with magnitude 1844674407370955161 and digit 6, (max - 6)
        // / 10 is 1844674407370955160, so the magnitude becomes the maximum.
        if (p.magnitude > (most - digit) / 10)
            p.magnitude = most;
        else
            p.magnitude = p.magnitude * 10 + digit;
    }
    return p;
}

} // namespace

namespace vantic
{

char* textField(const Cell& cell)
{
    return copyTextOrThrow(cell ? std::string_view(*cell) : missingText);
}

int32_t numberField(const Cell& cell)
{
    if (!cell)
        return 0;
    Parsed p = parseDecimal(*cell);
    if (!p.number)
        return 0;
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    // Positive values above INT32_MAX are clamped, so "3000000000" gives 2147483647.
    if (!p.negative)
        return clampToInt32(p.magnitude);
    // INT32_MIN lands here: "-2147483648" has magnitude 2147483648, above the limit, and returns
    // the minimum, which negating an int32 could not produce.
    if (p.magnitude > limit)
        return std::numeric_limits<int32_t>::min();
    return -static_cast<int32_t>(p.magnitude);
}

uint64_t unsignedField(const Cell& cell)
{
    if (!cell)
        return 0;
    Parsed p = parseDecimal(*cell);
    // Negative text gives 0 rather than a wrapped value.
    return p.number && !p.negative ? p.magnitude : 0;
}

int32_t clampToInt32(uint64_t value)
{
    constexpr uint64_t limit = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value > limit ? limit : value);
}

std::string unitText(const Cell& unit)
{
    if (!unit)
        return "unknown";
    auto dot = unit->rfind('.');
    if (dot == std::string::npos)
        return "unknown";
    return unit->substr(dot + 1);
}

std::string netmaskText(int32_t prefix)
{
    uint32_t mask = 0;
    if (prefix >= 1 && prefix <= 32)
        mask = static_cast<uint32_t>(0xFFFFFFFFull << (32 - prefix));
    return std::to_string(mask >> 24) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
           std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

std::string dropRateText(uint64_t packets, uint64_t drop)
{
    // Without packets there is no rate, and the missing-value text is returned.
    if (packets == 0)
        return std::string(missingText);
    // For example, 3 dropped of 200 packets is 1.5 and prints as "1.5%".
    double rate = 100.0 * static_cast<double>(drop) / static_cast<double>(packets);
    // Room for every double: up to 309 integer digits, ".d%" and the NUL.
    char text[320];
    int length = std::snprintf(text, sizeof text, "%2.1f%%", rate);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text)
        throw std::runtime_error("drop rate not formatted");
    return std::string(text, static_cast<std::size_t>(length));
}

} // namespace vantic
