/*
 * Turns bytes into a hex dump: two upper-case digits and a blank per byte, with a newline after
 * every 16th byte and after the last. writeDump formats at most kDumpBlockBytes at a time into one
 * static block shared by all calls, then writes each part. That size is a multiple of 16, so every
 * part but the last ends on a whole line, and the parts join into the same text as a single dump.
 */
#include <vessik/dump.hpp>

#include <algorithm>

namespace vessik
{

char* formatDump(const uint8_t* bytes, std::size_t length, char* out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i)
    {
        *out++ = digits[bytes[i] >> 4];
        *out++ = digits[bytes[i] & 0xf];
        *out++ = ' ';
        if (i % 16 == 15 || i + 1 == length)
            *out++ = '\n';
    }
    return out;
}

void writeDump(const uint8_t* bytes, std::size_t length, std::FILE* out)
{
    static char block[dumpSize(kDumpBlockBytes)];
    for (std::size_t done = 0; done < length;)
    {
        const std::size_t part = std::min(kDumpBlockBytes, length - done);
        const char* end = formatDump(bytes + done, part, block);
        std::fwrite(block, 1, static_cast<std::size_t>(end - block), out);
        done += part;
    }
}

} // namespace vessik
