#pragma once

// Optical drives, read-only.

#include "device_list.hpp"

#include <cstddef>
#include <cstdint>

namespace vmdisk
{

int openCDRom(const char* name);
int closeCDRom(int fd);
bool getCDRomSize(int fd, uint64_t& size);
bool readDataFromCDRom(int fd, void* buffer, size_t capacity, int64_t offset, int length,
                       size_t& count);
// Name to model text of every optical drive.
bool getCDLetter2NameMap(DeviceMap& drives);

} // namespace vmdisk
