#pragma once
// The programming sequence: erase, write, verify, done, refresh.

#include <cstdio>
#include <string>

#include "cfg_interface.hpp"

namespace pelnor
{

// Programs the open image (pages of 16 bytes) through cfg; the exit status,
// 0 or -1. Closes image.
int program(const CfgInterface& cfg, std::FILE* image, const std::string& imagePath, long pages);

} // namespace pelnor
