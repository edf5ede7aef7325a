/*
 * Turns -d hex text into bytes and tiles a pattern across a buffer. kBuiltinPattern is the default
 * pattern: the end-to-end test expects a -p write without -d to repeat it.
 */
#include <vessik/pattern.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vessik
{

const uint8_t kBuiltinPattern[16] = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                                     0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

namespace
{

// Any character that is not a hex digit, such as z, counts as 0.
uint8_t nibble(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    return 0;
}

} // namespace

std::size_t decodePattern(const std::string& text, uint8_t* out, std::size_t maxBytes)
{
    // An odd trailing digit becomes a high nibble with low 0, so "123" writes 0x12, 0x30 yet
    // reports 1, because the result counts whole pairs in text whatever maxBytes is.
    const std::size_t bytes = std::min((text.size() + 1) / 2, maxBytes);
    for (std::size_t i = 0; i < bytes; ++i)
    {
        const uint8_t high = nibble(text[2 * i]);
        const uint8_t low = 2 * i + 1 < text.size() ? nibble(text[2 * i + 1]) : 0;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return text.size() / 2;
}

bool fillWithPattern(uint8_t* dest, std::size_t size, const uint8_t* pattern,
                     std::size_t patternLength)
{
    if (patternLength >= size)
    {
        std::memcpy(dest, pattern, size);
        return true;
    }
    auto* fill = static_cast<uint8_t*>(std::malloc(size));
    if (!fill)
        return false;
    std::memcpy(fill, pattern, patternLength);
    // Doubling copies: the pattern repeats in the filled part itself.
    for (std::size_t done = patternLength; done < size;)
    {
        // Pattern 1 2 3 into 7 bytes: at done 3 it copies 3 bytes, then at done 6 it copies 1.
        const std::size_t chunk = std::min(done, size - done);
        std::memcpy(fill + done, fill, chunk);
        done += chunk;
    }
    std::memcpy(dest, fill, size);
    std::free(fill);
    return true;
}

} // namespace vessik
