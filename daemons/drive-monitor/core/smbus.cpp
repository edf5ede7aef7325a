/*
 * Keeps one i2c-dev descriptor per bus number in i2cDescriptors, guarded by i2cMutex. smbusInit
 * opens and stores it, smbusWriteRead uses it for one combined write-then-read, and smbusClose
 * closes and clears it. Bus numbers outside the table fail every call without touching a device. A
 * failed open stores -1, so later transfers on that bus fail on it.
 */
#include <unistd.h>

#include <cstring>

#include <bmc/i2c_dev.hpp>
#include <dravik/device_access.hpp>

namespace dravik::nvme
{
namespace
{

bool inTable(int bus)
{
    return bus >= 0 && bus < SystemDeviceAccess::i2cBusCount;
}

} // namespace

int SystemDeviceAccess::smbusInit(int bus)
{
    std::lock_guard lock(i2cMutex);
    if (!inTable(bus))
        return -1; // a bus the table has no entry for fails like a missing node

    const int fd = bmc::i2c::openBusFallback(bus);
    i2cDescriptors[bus] = fd < 0 ? -1 : fd;
    return i2cDescriptors[bus];
}

int SystemDeviceAccess::smbusWriteRead(int bus, uint8_t address, const uint8_t* command,
                                       uint8_t* out, uint8_t length)
{
    // 256 bytes hold any uint8_t length. The zero fill is what callers get when the bus is out of
    // the table or the transfer fails.
    std::array<uint8_t, 256> received{};
    std::lock_guard lock(i2cMutex);
    int result = -1;
    if (inTable(bus))
    {
        // A copy, because the message's buffer pointer is not const.
        uint8_t sent = *command;
        i2c_msg msgs[2] = {
            {address, 0, 1, &sent},
            {address, I2C_M_RD, length, received.data()},
        };
        result = bmc::i2c::transfer(i2cDescriptors[bus], msgs, 2);
        if (result < 0)
            received.fill(0); // nothing of a failed transfer reaches the caller
    }
    // Exactly length bytes are copied whether or not the transfer ran. Bytes of out past length
    // are left alone.
    std::memcpy(out, received.data(), length);
    return result;
}

void SystemDeviceAccess::smbusClose(int bus)
{
    std::lock_guard lock(i2cMutex);
    if (!inTable(bus) || i2cDescriptors[bus] < 0)
        return;
    ::close(i2cDescriptors[bus]);
    // Reset so a second close on the same bus returns early instead of closing again.
    i2cDescriptors[bus] = -1;
}

int SystemDeviceAccess::i2cDescriptor(int bus) const
{
    std::lock_guard lock(i2cMutex);
    return inTable(bus) ? i2cDescriptors[bus] : -1;
}

DeviceAccess& systemDeviceAccess()
{
    static SystemDeviceAccess access;
    return access;
}

} // namespace dravik::nvme
