/*
 * Gives read-write access to whole disks through the shared device helpers. openDevice opens the
 * name under /dev/ with O_RDWR, reads and writes go through readAt and writeAt with their own
 * error texts, and the list keeps lsblk entries of TYPE disk.
 */
#include <vmdisk/linux-disk.hpp>

#include <vmdisk/device_io.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace vmdisk
{

int openPhysicalDrive(const char* name)
{
    return openDevice(name, O_RDWR, "---open physical drive error: %s\n");
}

int closePhysicalDrive(int fd)
{
    return ::close(fd);
}

bool getPhysicalDriveSize(int fd, uint64_t& size)
{
    return deviceSize(fd, size);
}

bool readDataFromDisk(int fd, void* buffer, size_t capacity, int64_t offset, int length,
                      size_t& count)
{
    return readAt(fd, buffer, capacity, offset, length, count, "---error reading from disk: %s\n");
}

bool writeDataToDisk(int fd, const void* buffer, size_t capacity, int64_t offset, int length,
                     size_t& count)
{
    return writeAt(fd, buffer, capacity, offset, length, count, "---error writing to disk: %s\n");
}

bool getDiskModel2NameMap(DeviceMap& disks)
{
    // The "fd" prefix drops names such as fd0 from the disk list.
    return listDevices("disk", "fd", disks);
}

} // namespace vmdisk
