/*
 * Checks loadDriveConfig on files written into a fresh temporary directory. Each Case gives a file
 * text (or no file) and the records expected, in file order, each rendered as one line by
 * describe. The cases show that numbers are narrowed to field widths and that one threshold set
 * applies to every record. They also show that a type error keeps the records before it, while a
 * threshold error, a wrong shape or a parse failure leaves none.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dravik/drive_config.hpp>
#include <sim/temp_dir.hpp>

namespace
{

using dravik::nvme::NvmeDriveConfig;

// The fields of a record as one line, thresholds last.
std::string describe(const NvmeDriveConfig& c)
{
    return c.index + " bus=" + std::to_string(c.busID) + " cpld=" + std::to_string(c.cpldBusID) +
           " fault=" + c.faultLedGroupPath + " present=" + std::to_string(c.presentPin) +
           " pwr=" + std::to_string(c.pwrGoodPin) + " ledbus=" + c.locateLedControllerBusName +
           " led=" + c.locateLedControllerPath + " locate=" + c.locateLedGroupPath + " | " +
           std::to_string(c.criticalHigh) + " " + std::to_string(c.criticalLow) + " " +
           std::to_string(c.maxValue) + " " + std::to_string(c.minValue) + " " +
           std::to_string(c.warningHigh) + " " + std::to_string(c.warningLow);
}

// What describe prints for a record whose text keys and pins are all absent.
const char* const kEmptyTexts = " fault= present=0 pwr=0 ledbus= led= locate=";

struct Case
{
    const char* name;
    std::optional<std::string> file; // none: no file at all
    std::vector<std::string> records;
};

// Shown instead of the object's bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// In NarrowsToFieldWidths, index 300 shows as 44 and bus 257 as 1 (mod 256), cpld -1 as 255,
// present pin 65537 as 1 (mod 65536), and 7.9 truncates to 7. Thresholds wrap as signed bytes: 200
// gives -56, -129 gives 127, 256 gives 0, and the second record {} carries them too. In
// LastThresholdElementDecides the last element replaces earlier ones whole, so warningLow 5 from
// the first element ends up 0.
const Case kCases[] = {
    {"FullRecord",
     R"({"config":[{"NVMeDriveIndex":3,"NVMeDriveBusID":12,"NVMeDriveCpldBusID":5,
          "NVMeDriveFaultLEDGroupPath":"/f","NVMeDrivePresentPin":810,"NVMeDrivePwrGoodPin":811,
          "NVMeDriveLocateLEDControllerBusName":"svc","NVMeDriveLocateLEDControllerPath":"/p",
          "NVMeDriveLocateLEDGroupPath":"/l"}],
        "threshold":[{"criticalHigh":80,"criticalLow":-10,"maxValue":127,"minValue":-128,
          "warningHigh":75,"warningLow":0}]})",
     {"3 bus=12 cpld=5 fault=/f present=810 pwr=811 ledbus=svc led=/p locate=/l | 80 -10 127 -128 "
      "75 0"}},
    {"NarrowsToFieldWidths",
     R"({"config":[{"NVMeDriveIndex":300,"NVMeDriveBusID":257,"NVMeDriveCpldBusID":-1,
          "NVMeDrivePresentPin":65537,"NVMeDrivePwrGoodPin":7.9}, {}],
        "threshold":[{"criticalHigh":200,"criticalLow":-129,"maxValue":256}]})",
     {"44 bus=1 cpld=255 fault= present=1 pwr=7 ledbus= led= locate= | -56 127 0 0 0 0",
      std::string("0 bus=0 cpld=0") + kEmptyTexts + " | -56 127 0 0 0 0"}},
    {"LastThresholdElementDecides",
     R"({"config":[{"NVMeDriveIndex":1}],
        "threshold":[{"criticalHigh":90,"warningHigh":85,"warningLow":5},{"criticalHigh":70,"warningHigh":60}]})",
     {std::string("1 bus=0 cpld=0") + kEmptyTexts + " | 70 0 0 0 60 0"}},
    {"NoThresholdsGivesZeros",
     R"({"config":[{"NVMeDriveIndex":2},{"NVMeDriveIndex":1}]})",
     {std::string("2 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0",
      std::string("1 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0"}},
    {"EmptyConfig", R"({"config":[],"threshold":[{"criticalHigh":1}]})", {}},
    {"TypeErrorKeepsEarlierRecords",
     R"({"config":[{"NVMeDriveIndex":0},{"NVMeDriveIndex":1},{"NVMeDriveIndex":2,"NVMeDriveBusID":"7"},
                   {"NVMeDriveIndex":3}],"threshold":[{}]})",
     {std::string("0 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0",
      std::string("1 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0"}},
    {"TextKeyOfWrongType",
     R"({"config":[{"NVMeDriveIndex":0},{"NVMeDriveFaultLEDGroupPath":5}]})",
     {std::string("0 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0"}},
    {"ElementNotAnObject",
     R"({"config":[{"NVMeDriveIndex":4},7]})",
     {std::string("4 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0"}},
    {"NullValueIsATypeError", R"({"config":[{"NVMeDriveIndex":null}]})", {}},
    {"HugeFloatIsATypeError",
     R"({"config":[{"NVMeDriveIndex":1},{"NVMeDriveBusID":1e30}]})",
     {std::string("1 bus=0 cpld=0") + kEmptyTexts + " | 0 0 0 0 0 0"}},
    {"BadThresholdLeavesNoRecords",
     R"({"config":[{"NVMeDriveIndex":1}],"threshold":[{"criticalHigh":"x"}]})",
     {}},
    {"ThresholdNotAnArray",
     R"({"config":[{"NVMeDriveIndex":1}],"threshold":{"criticalHigh":1}})",
     {}},
    {"ConfigNotAnArray", R"({"config":{"NVMeDriveIndex":1}})", {}},
    {"TopLevelArray", R"([{"config":[{"NVMeDriveIndex":1}]}])", {}},
    {"NotJson", R"({"config":[{"NVMeDriveIndex":1})", {}},
    {"EmptyFile", "", {}},
    {"MissingFile", std::nullopt, {}},
};

class DriveConfig : public ::testing::TestWithParam<Case>
{
  protected:
    // A fresh directory per test, so a case without a file finds none left by an earlier case.
    sim::TempDir tmp{"dravik-config-test"};
    std::string dir = tmp.path();
};

TEST_P(DriveConfig, LoadsRecordsInFileOrder)
{
    const Case& c = GetParam();
    const std::string path = dir + "/nvme_config.json";
    if (c.file)
        std::ofstream(path) << *c.file;

    std::vector<std::string> got;
    // In TypeErrorKeepsEarlierRecords the string bus ID of the third element ends loading. Records
    // 0 and 1 are kept and record 3 is not.
    for (const auto& record : dravik::nvme::loadDriveConfig(path))
        got.push_back(describe(record));
    EXPECT_EQ(got, c.records);
}

// Instances are named after Case::name, so names must use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DriveConfig, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DriveData, StartingValues)
{
    // cleared() is not present with temperature 0. readStart() is present with temperature -127,
    // wcTemp 0 and empty texts.
    auto cleared = dravik::nvme::NvmeDriveData::cleared();
    EXPECT_FALSE(cleared.present);
    EXPECT_EQ(cleared.temperature, 0);
    auto start = dravik::nvme::NvmeDriveData::readStart();
    EXPECT_TRUE(start.present);
    EXPECT_EQ(start.temperature, -127);
    EXPECT_EQ(start.wcTemp, 0);
    EXPECT_TRUE(start.vendor.empty() && start.serialNumber.empty() && start.smartWarnings.empty());
}

} // namespace
