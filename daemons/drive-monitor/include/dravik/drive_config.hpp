#pragma once
// The drive configuration of dravikd and the record of one NVMe-MI read.

#include <cstdint>
#include <string>
#include <vector>

namespace dravik::nvme
{

inline constexpr const char* driveConfigPath = "/etc/nvme/nvme_config.json";

// One configured drive slot (an element of "config", with the thresholds of
// "threshold" copied in).
struct NvmeDriveConfig
{
    std::string index = "0"; // slot index 0..255 as decimal text
    uint8_t busID = 0;       // I2C bus of the NVMe-MI endpoint
    uint8_t cpldBusID = 0;   // I2C bus of the backplane CPLD; 0: none
    std::string faultLedGroupPath;
    uint16_t presentPin = 0; // sysfs GPIO numbers; 0: none
    uint16_t pwrGoodPin = 0;
    std::string locateLedControllerBusName;
    std::string locateLedControllerPath;
    std::string locateLedGroupPath;
    int8_t criticalHigh = 0;
    int8_t criticalLow = 0;
    int8_t maxValue = 0;
    int8_t minValue = 0;
    int8_t warningHigh = 0;
    int8_t warningLow = 0;
};

// What one NVMe-MI read of a drive yields.
struct NvmeDriveData
{
    bool present = false;
    std::string vendor;
    std::string serialNumber;
    std::string modelNumber;
    std::string smartWarnings;
    std::string statusFlags;
    std::string driveLifeUsed;
    int8_t temperature = 0;
    int8_t wcTemp = 0;

    // No drive: not present, texts empty, numbers 0.
    static NvmeDriveData cleared() { return {}; }

    // Where a drive read starts: present, texts empty, temperature -127
    // (the NVMe-MI code of a failed sensor).
    static NvmeDriveData readStart()
    {
        NvmeDriveData d;
        d.present = true;
        d.temperature = -127;
        return d;
    }
};

// The slot index of a record as a number (the index text is always 0..255).
int slotIndex(const NvmeDriveConfig& config);

// Reads the configuration file; the records in file order. Failures are
// logged and leave the records read before them.
std::vector<NvmeDriveConfig> loadDriveConfig();
std::vector<NvmeDriveConfig> loadDriveConfig(const std::string& path);

} // namespace dravik::nvme
