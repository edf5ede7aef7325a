#pragma once

// Conversions of the table reader's texts into record fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantic
{

using Cell = std::optional<std::string>;

// The library's mark for a missing text.
inline constexpr std::string_view missingText = "-";

// malloc'd copy of the cell, "-" when it is absent; throws std::bad_alloc.
char* textField(const Cell& cell);

// The decimal number at the start of the text, after blanks and an optional
// sign, clamped to the int32 range; 0 when absent or not a number.
int32_t numberField(const Cell& cell);

// The same as an unsigned 64-bit number (saturating); a "-" sign is no
// number.
uint64_t unsignedField(const Cell& cell);

// The value clamped to the int32 range.
int32_t clampToInt32(uint64_t value);

// The text after the last "." of a sensor's Unit; "unknown" when it is
// absent or has no ".".
std::string unitText(const Cell& unit);

// The IPv4 netmask of a prefix length in dotted-decimal form: the top
// `prefix` bits set for 1 to 32, no bit set for any other value.
std::string netmaskText(int32_t prefix);

// 100 * drop / packets as "%2.1f%%"; "-" when packets is 0.
std::string dropRateText(uint64_t packets, uint64_t drop);

} // namespace vantic
