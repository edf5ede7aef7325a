#pragma once
// The hexadecimal dump of a read: each byte as "%02X " (two upper-case
// digits and a blank), 16 bytes to a line, each line ended by '\n'; the
// last line holds the remainder.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vessik
{

// Characters in the dump of length bytes.
constexpr std::size_t dumpSize(std::size_t length)
{
    return 3 * length + (length + 15) / 16;
}

// Bytes formatted per write: whole lines, at least 64 KiB of text.
constexpr std::size_t kDumpBlockBytes = 16 * 1344;
static_assert(kDumpBlockBytes % 16 == 0 && dumpSize(kDumpBlockBytes) >= 64 * 1024);

// Formats the dump of length bytes into out (dumpSize(length) characters);
// returns the end of the text. A length that is a multiple of 16 ends on a
// whole line, so a long dump can be formatted in such parts.
char* formatDump(const uint8_t* bytes, std::size_t length, char* out);

// Writes the dump of length bytes to out, a block of kDumpBlockBytes at a
// time.
void writeDump(const uint8_t* bytes, std::size_t length, std::FILE* out);

} // namespace vessik
