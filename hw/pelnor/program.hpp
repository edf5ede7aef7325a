#pragma once
// The programming sequence: erase, write, verify, done, refresh.

#include <cstdint>
#include <vector>

#include "cfg_interface.hpp"

namespace pelnor
{

// Programs the whole pages of image (16 bytes each) through cfg and checks
// them against it; the exit status, 0 or -1.
int program(const CfgInterface& cfg, const std::vector<uint8_t>& image);

} // namespace pelnor
