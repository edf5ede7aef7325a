/*
 * Renders one property value as text for table cells. Strings pass through unchanged and booleans
 * become "1" or "0". Numbers go through std::to_chars, with floating values fixed to two decimals.
 * List values give an empty string.
 */
#include <vantic/value_text.hpp>

#include <charconv>
#include <type_traits>

namespace vantic
{

namespace
{

// Locale-independent: to_chars is specified as printf in the C locale.
template <typename T>
std::string numberText(T value)
{
    // 400 characters hold any double in fixed form: the largest has 309 integer digits, and a
    // sign, a point and two decimals add four more.
    char buf[400];
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    else
        r = std::to_chars(buf, buf + sizeof buf, value);
    if (r.ec != std::errc())
        return {};
    return std::string(buf, r.ptr);
}

} // namespace

std::string valueText(const DbusValue& value)
{
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, uint8_t>)
                return numberText(static_cast<unsigned>(v));
            else if constexpr (std::is_arithmetic_v<T>)
                return numberText(v);
            else
                return {}; // the lists
        },
        value);
}

} // namespace vantic
