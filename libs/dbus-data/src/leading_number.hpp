#pragma once

// Numbers at the start of table texts: base 10 after leading blanks, with an
// optional sign; a missing text or one that does not begin with a number is 0.

#include <cstdint>
#include <optional>
#include <string>

namespace vantic
{

// Saturated to the int32 range.
int32_t leadingInt(const std::optional<std::string>& text);

// A negative number is 0; saturated to the uint64 range.
uint64_t leadingUint64(const std::optional<std::string>& text);

} // namespace vantic
