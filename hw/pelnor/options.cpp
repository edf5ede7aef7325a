/*
 * Turns the command line into Options and checks the -a text as a 7-bit address; when parseOptions
 * returns nothing it has already printed usage or a hint and set status.
 */
#include "options.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pelnor
{
namespace
{

void usage(const char* program)
{
    std::printf("%s [-a addr] [-s i2c-num] [-f firmwarename]\n", program);
}

} // namespace

std::optional<Options> parseOptions(int argc, char** argv, int& status)
{
    if (argc < 2)
    {
        usage(argv[0]);
        status = 0;
        return std::nullopt;
    }
    Options options;
    int opt;
    while ((opt = ::getopt(argc, argv, "a:s:f:h")) != -1)
    {
        switch (opt)
        {
            case 'a': options.address = optarg; break;
            case 's': options.bus = optarg; break;
            case 'f': options.image = optarg; break;
            case 'h':
                usage(argv[0]);
                status = 0;
                return std::nullopt;
            default:
                std::puts("argv[0] -h for detail");
                status = -1;
                return std::nullopt;
        }
    }
    // An option given as an empty string, such as -f "", counts as missing.
    if (options.address.empty() || options.bus.empty() || options.image.empty())
    {
        usage(argv[0]);
        status = -1;
        return std::nullopt;
    }
    return options;
}

int parseAddress(const std::string& text)
{
    // Requiring a leading digit stops strtol from accepting a sign or leading spaces, so "-192" is
    // refused.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return -1;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes "0x40" as hex 64 and "010" as octal 8.
    const long value = std::strtol(text.c_str(), &end, 0);
    // The end check refuses trailing text such as "0x40z"; "0x140" (320) fails the 0x7f bound.
    if (errno != 0 || *end != '\0' || value < 0 || value > 0x7f)
        return -1;
    return static_cast<int>(value);
}

} // namespace pelnor
