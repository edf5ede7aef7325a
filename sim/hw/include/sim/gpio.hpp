#pragma once
// Test helper for the simulated GPIO value files: plain files
// "<root>/gpio<N>/value" (root "/sys/class/gpio" inside a sandbox started
// with SIM_GPIO=1, where /sys/class is a tmpfs).

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace sim::gpio
{

inline constexpr const char* kRoot = "/sys/class/gpio";

inline std::string valuePath(int pin, const std::string& root = kRoot)
{
    return root + "/gpio" + std::to_string(pin) + "/value";
}

// Writes the value file of pin as sysfs shows it: content then a newline
// ("0" gives "0\n"). With newline false the content is written as is.
inline void setValue(int pin, const std::string& content, const std::string& root = kRoot,
                     bool newline = true)
{
    std::filesystem::create_directories(root + "/gpio" + std::to_string(pin));
    std::ofstream out(valuePath(pin, root), std::ios::trunc);
    out << content << (newline ? "\n" : "");
    if (!out)
        throw std::runtime_error("cannot write " + valuePath(pin, root));
}

// Removes the pin's directory: its value file then cannot be opened.
inline void removePin(int pin, const std::string& root = kRoot)
{
    std::filesystem::remove_all(root + "/gpio" + std::to_string(pin));
}

} // namespace sim::gpio
