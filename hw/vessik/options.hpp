#pragma once
// vessik's command line.

#include <cstdint>
#include <optional>
#include <string>

namespace vessik
{

inline constexpr int kInvalid = -22;  // -EINVAL
inline constexpr int kNoMemory = -12; // -ENOMEM
inline constexpr int kNoDevice = -19; // -ENODEV

enum class Operation
{
    None,
    Read,
    Write
};

struct Options
{
    std::optional<uint64_t> address;
    std::optional<std::string> data;
    Operation operation = Operation::None;
    uint32_t length = 0;
    bool pattern = false;
    bool reset = false;
};

// The options, or the exit status: 0 after -h, kInvalid after an argument
// error (its text on standard error).
std::optional<Options> parseOptions(int argc, char** argv, int& status);

// A whole number in base 0 that begins with a digit and fits max.
std::optional<uint64_t> parseNumber(const char* text, uint64_t max);

} // namespace vessik
