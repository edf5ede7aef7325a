#pragma once

// Whole disks, read-write.

#include "device_list.hpp"

#include <cstddef>
#include <cstdint>

namespace vmdisk
{

int openPhysicalDrive(const char* name);
int closePhysicalDrive(int fd);
bool getPhysicalDriveSize(int fd, uint64_t& size);
bool readDataFromDisk(int fd, void* buffer, size_t capacity, int64_t offset, int length,
                      size_t& count);
bool writeDataToDisk(int fd, const void* buffer, size_t capacity, int64_t offset, int length,
                     size_t& count);
// Name to model text of every whole disk but floppy drives.
bool getDiskModel2NameMap(DeviceMap& disks);

} // namespace vmdisk
