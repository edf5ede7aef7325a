#include <vmdisk/utf16.hpp>

#include <cstdint>

namespace vmdisk
{
namespace
{

constexpr char16_t kReplacement = 0xfffd;

// The length of the sequence that lead begins and the range its second byte
// must fall in; 0 for a byte that begins none.
struct Lead
{
    int length;
    uint8_t low, high;
};

Lead leadOf(uint8_t b)
{
    if (b >= 0xc2 && b <= 0xdf)
        return {2, 0x80, 0xbf};
    if (b == 0xe0)
        return {3, 0xa0, 0xbf};
    if (b == 0xed)
        return {3, 0x80, 0x9f}; // no surrogates
    if (b >= 0xe1 && b <= 0xef)
        return {3, 0x80, 0xbf};
    if (b == 0xf0)
        return {4, 0x90, 0xbf};
    if (b >= 0xf1 && b <= 0xf3)
        return {4, 0x80, 0xbf};
    if (b == 0xf4)
        return {4, 0x80, 0x8f}; // up to U+10FFFF
    return {0, 0, 0};
}

} // namespace

std::u16string utf16(const std::string& bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n)
    {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80)
        {
            text.push_back(b);
            ++i;
            continue;
        }
        const Lead lead = leadOf(b);
        char32_t code = b & (0xff >> (lead.length + 1));
        std::size_t at = i + 1;
        int taken = 1;
        for (; taken < lead.length && at < n; ++taken, ++at)
        {
            const auto c = static_cast<uint8_t>(bytes[at]);
            const uint8_t low = taken == 1 ? lead.low : 0x80, high = taken == 1 ? lead.high : 0xbf;
            if (c < low || c > high)
                break;
            code = code << 6 | (c & 0x3f);
        }
        if (lead.length == 0 || taken < lead.length)
        {
            // The bytes taken so far are one ill-formed subpart; a byte that
            // did not fit starts afresh.
            text.push_back(kReplacement);
            i = lead.length == 0 ? i + 1 : at;
            continue;
        }
        if (code >= 0x10000)
        {
            code -= 0x10000;
            text.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
            text.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
        }
        else
        {
            text.push_back(static_cast<char16_t>(code));
        }
        i = at;
    }
    return text;
}

} // namespace vmdisk
