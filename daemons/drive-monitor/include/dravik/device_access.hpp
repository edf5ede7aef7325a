#pragma once
// How dravikd reaches the hardware: SMBus transfers through i2c-dev, sysfs
// GPIO value files, and the waits between retries. The poll cycle uses the
// DeviceAccess interface so that tests can put a fake in its place;
// SystemDeviceAccess is the real one.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace dravik::nvme
{

class DeviceAccess
{
  public:
    virtual ~DeviceAccess() = default;

    // Opens the bus's i2c-dev node and keeps it as the bus's descriptor:
    // the descriptor, or -1.
    virtual int smbusInit(int bus) = 0;

    // Writes the command byte and reads length bytes in one combined
    // transfer on the bus's descriptor: 2 on success, negative on failure
    // (out then holds length zero bytes).
    virtual int smbusWriteRead(int bus, uint8_t address, const uint8_t* command, uint8_t* out,
                               uint8_t length) = 0;

    // Closes the bus's descriptor.
    virtual void smbusClose(int bus) = 0;

    // The first whitespace-delimited token of a GPIO value file, or "".
    virtual std::string readGpioValue(const std::string& path) = 0;

    // Blocks for the whole duration.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemDeviceAccess : public DeviceAccess
{
  public:
    static constexpr int i2cBusCount = 64;

    int smbusInit(int bus) override;
    int smbusWriteRead(int bus, uint8_t address, const uint8_t* command, uint8_t* out,
                       uint8_t length) override;
    void smbusClose(int bus) override;
    std::string readGpioValue(const std::string& path) override;
    void sleep(std::chrono::milliseconds duration) override;

    // The descriptor table's entry for a bus (-1 outside the table).
    int i2cDescriptor(int bus) const;

  private:
    // Latest open of each bus: a descriptor, or -1 (also before any open
    // and after the close).
    std::array<int32_t, i2cBusCount> i2cDescriptors = filled(-1);
    mutable std::mutex i2cMutex;

    static constexpr std::array<int32_t, i2cBusCount> filled(int32_t value)
    {
        std::array<int32_t, i2cBusCount> a{};
        a.fill(value);
        return a;
    }
};

// The process's one SystemDeviceAccess.
DeviceAccess& systemDeviceAccess();

// "/sys/class/gpio/gpio<pin>/value".
std::string gpioValuePath(unsigned pin);

} // namespace dravik::nvme
