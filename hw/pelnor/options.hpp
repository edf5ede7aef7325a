#pragma once
// pelnor's command line.

#include <optional>
#include <string>

namespace pelnor
{

struct Options
{
    std::string address; // -a
    std::string bus;     // -s, the node name under "/dev/"
    std::string image;   // -f
};

// The options, or the exit status after the usage line or the unknown-option
// hint: 0 without arguments and for -h, -1 otherwise.
std::optional<Options> parseOptions(int argc, char** argv, int& status);

// The -a text as a 7-bit address, or -1 unless the whole text is a number.
int parseAddress(const std::string& text);

} // namespace pelnor
