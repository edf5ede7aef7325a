/*
 * Reads the NVMe drive configuration JSON into one NvmeDriveConfig for each entry of its config
 * array. Each problem found is logged and reading goes on. A missing file or unparsable text
 * yields a discarded value whose lookups throw, which ends reading. The thresholds come from the
 * last threshold entry and are copied into every record. slotIndex turns a record's index string
 * back into an int.
 */
#include <dravik/drive_config.hpp>

#include <charconv>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include <bmc/journal.hpp>

namespace dravik::nvme
{
namespace
{

using nlohmann::json;

// An integer key of obj (default 0) as the JSON library converts it; raises
// the library's type error for a non-object or a non-number.
int64_t integer(const json& obj, const char* key)
{
    // A missing key gives 0.
    const json v = obj.value(key, json(0));
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        // 9.2e18 lies just below INT64_MAX (about 9.22e18), so the cast stays defined; NaN and
        // infinities are refused as well.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            throw json::type_error::create(302, std::string("number out of range for ") + key,
                                           nullptr);
        // Truncates toward zero, so 3.7 becomes 3 and -3.7 becomes -3.
        return static_cast<int64_t>(d);
    }
    return v.get<int64_t>();
}

std::string text(const json& obj, const char* key)
{
    // A missing key gives an empty string; a non-string value throws a type error.
    return obj.value(key, std::string());
}

} // namespace

int slotIndex(const NvmeDriveConfig& config)
{
    int n = 0;
    // Parses leading digits only and leaves 0 on failure, so "12" gives 12 and "" gives 0.
    std::from_chars(config.index.data(), config.index.data() + config.index.size(), n);
    return n;
}

std::vector<NvmeDriveConfig> loadDriveConfig()
{
    return loadDriveConfig(driveConfigPath);
}

std::vector<NvmeDriveConfig> loadDriveConfig(const std::string& path)
{
    std::vector<NvmeDriveConfig> configs;
    try
    {
        std::ifstream file(path);
        // Reading goes on: the parse below then yields a discarded value.
        if (!file.is_open())
            journal::error("NVMe config JSON file not found");

        // allow_exceptions is false, so bad input gives a discarded value instead of throwing
        // here.
        const json data = json::parse(file, nullptr, false);
        if (data.is_discarded())
            journal::error("NVMe config readings JSON parser failure");

        // A missing key gives an empty array; on a discarded value, value() throws and the catch
        // below logs it.
        const json::array_t config = data.value("config", json::array_t());
        const json::array_t threshold = data.value("threshold", json::array_t());

        int64_t criticalHigh = 0, criticalLow = 0, maxValue = 0, minValue = 0, warningHigh = 0,
                warningLow = 0;
        if (threshold.empty())
            journal::error("Invalid NVMe config file, thresholds dosen't exist");
        // Each entry overwrites all six values, with a missing key reset to 0, so only the last
        // entry counts.
        for (const auto& element : threshold)
        {
            criticalHigh = integer(element, "criticalHigh");
            criticalLow = integer(element, "criticalLow");
            maxValue = integer(element, "maxValue");
            minValue = integer(element, "minValue");
            warningHigh = integer(element, "warningHigh");
            warningLow = integer(element, "warningLow");
        }

        if (config.empty())
            journal::error("Invalid NVMe config file, config dosen't exist");
        for (const auto& element : config)
        {
            NvmeDriveConfig record;
            // Cast through uint8_t before formatting, so 300 becomes "44" and -1 becomes "255".
            record.index = std::to_string(static_cast<uint8_t>(integer(element, "NVMeDriveIndex")));
            record.busID = static_cast<uint8_t>(integer(element, "NVMeDriveBusID"));
            record.cpldBusID = static_cast<uint8_t>(integer(element, "NVMeDriveCpldBusID"));
            record.faultLedGroupPath = text(element, "NVMeDriveFaultLEDGroupPath");
            record.presentPin = static_cast<uint16_t>(integer(element, "NVMeDrivePresentPin"));
            record.pwrGoodPin = static_cast<uint16_t>(integer(element, "NVMeDrivePwrGoodPin"));
            record.locateLedControllerBusName =
                text(element, "NVMeDriveLocateLEDControllerBusName");
            record.locateLedControllerPath = text(element, "NVMeDriveLocateLEDControllerPath");
            record.locateLedGroupPath = text(element, "NVMeDriveLocateLEDGroupPath");
            // Values outside -128..127 wrap; for example, 200 becomes -56.
            record.criticalHigh = static_cast<int8_t>(criticalHigh);
            record.criticalLow = static_cast<int8_t>(criticalLow);
            record.maxValue = static_cast<int8_t>(maxValue);
            record.minValue = static_cast<int8_t>(minValue);
            record.warningHigh = static_cast<int8_t>(warningHigh);
            record.warningLow = static_cast<int8_t>(warningLow);
            configs.push_back(std::move(record));
        }
    }
    catch (const json::exception&)
    {
        // Records pushed before the exception are kept and returned.
        journal::error("Json Exception caught.");
    }
    return configs;
}

} // namespace dravik::nvme
