#pragma once
// The byte pattern of an upstream operation.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vessik
{

// FE DC BA 98 76 54 32 10 01 23 45 67 89 AB CD EF.
extern const uint8_t kBuiltinPattern[16];

// Decodes hex digit pairs of text into out (at most maxBytes of it; the
// rest stays as it is); a character that is no hex digit counts as 0, an
// odd last digit is a high nibble. The pattern's length: characters / 2.
std::size_t decodePattern(const std::string& text, uint8_t* out, std::size_t maxBytes);

// Fills size bytes at dest by repeating pattern (the last copy cut short);
// false when its temporary buffer cannot be allocated.
bool fillWithPattern(uint8_t* dest, std::size_t size, const uint8_t* pattern,
                     std::size_t patternLength);

} // namespace vessik
