/*
 * Stands in for DeviceAccess in memory, so drive and CPLD reads run without hardware. Tests
 * preload replies and failures keyed by bus, address and command. They then compare the text log
 * of transfers, the open count and the summed waits.
 */
#pragma once

#include <dravik/device_access.hpp>

#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace dravik::nvme::test
{

// Devices in memory: replies by (bus, address, command), buses whose open
// fails, failing transfers, a log of transfers and waits.
class FakeDevices : public DeviceAccess
{
  public:
    using Key = std::tuple<int, int, int>;

    std::map<Key, std::vector<uint8_t>> replies;
    std::set<Key> failing;
    std::set<int> missingBuses;
    std::map<std::string, std::string> gpio;
    std::vector<std::string> log;
    // Opens minus closes; zero after a call means every opened bus was closed again.
    int open = 0;
    std::chrono::milliseconds slept{0};

    int smbusInit(int bus) override
    {
        log.push_back("init " + std::to_string(bus));
        if (missingBuses.contains(bus))
            return -1;
        ++open;
        return 3;
    }
    int smbusWriteRead(int bus, uint8_t address, const uint8_t* command, uint8_t* out,
                       uint8_t length) override
    {
        char line[64];
        std::snprintf(line, sizeof line, "read %d 0x%02x 0x%02x %u", bus, address, *command,
                      length);
        log.push_back(line);
        const Key key{bus, address, *command};
        auto it = replies.find(key);
        // Failing keys and keys with no reply both zero the buffer and return -ENXIO.
        if (failing.contains(key) || it == replies.end())
        {
            std::fill(out, out + length, 0);
            return -ENXIO;
        }
        // Short replies are padded with zeros, so reply {8} read as 8 bytes gives 8 followed by
        // seven zeros.
        for (uint8_t i = 0; i < length; ++i)
            out[i] = i < it->second.size() ? it->second[i] : 0;
        return 2;
    }
    void smbusClose(int) override { --open; }
    std::string readGpioValue(const std::string& path) override
    {
        auto it = gpio.find(path);
        return it == gpio.end() ? "" : it->second;
    }
    // Adds up the time instead of waiting, so tests stay fast and can check the total.
    void sleep(std::chrono::milliseconds d) override { slept += d; }
};

} // namespace dravik::nvme::test
