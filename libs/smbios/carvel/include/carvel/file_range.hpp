#pragma once

#include <cstdint>
#include <vector>

namespace carvel
{

// The bytes of the file from offset up to offset + size (computed in 64
// bits), clamped to its end; empty when the file cannot be opened or read or
// is no regular file (a symbolic link to one is followed).
std::vector<uint8_t> readFileRange(const char* path, uint32_t offset, uint32_t size);

} // namespace carvel
