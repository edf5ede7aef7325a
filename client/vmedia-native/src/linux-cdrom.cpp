/*
 * Gives read-only access to optical drives through the shared device helpers. openDevice opens the
 * name under /dev/ with O_RDONLY, reads go through readAt, and the drive list takes lsblk entries
 * of TYPE rom with no name skipped.
 */
#include <vmdisk/linux-cdrom.hpp>

#include <vmdisk/device_io.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace vmdisk
{

int openCDRom(const char* name)
{
    return openDevice(name, O_RDONLY, "---open cdrom error: %s\n");
}

int closeCDRom(int fd)
{
    return ::close(fd);
}

bool getCDRomSize(int fd, uint64_t& size)
{
    return deviceSize(fd, size);
}

bool readDataFromCDRom(int fd, void* buffer, size_t capacity, int64_t offset, int length,
                       size_t& count)
{
    return readAt(fd, buffer, capacity, offset, length, count, "---error reading from disk: %s\n");
}

bool getCDLetter2NameMap(DeviceMap& drives)
{
    return listDevices("rom", nullptr, drives);
}

} // namespace vmdisk
