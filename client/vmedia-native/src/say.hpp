#pragma once

#include <cstdio>
#include <cstring>

namespace vmdisk
{

// The library's messages go to standard output, flushed at once so that
// they stay in order with the Java side's output.
inline void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

// format holds one %s for the system error text of err.
inline void sayError(const char* format, int err)
{
    std::printf(format, std::strerror(err));
    std::fflush(stdout);
}

} // namespace vmdisk
