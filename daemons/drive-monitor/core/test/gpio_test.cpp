/*
 * Runs the real SystemDeviceAccess GPIO reader on files in a temporary directory. sleep is
 * overridden to record each wait and optionally run a hook, so retry timing is checked without
 * waiting and a file can appear between attempts.
 */
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dravik/device_access.hpp>
#include <sim/temp_dir.hpp>

namespace
{

using namespace std::chrono_literals;

// The real GPIO reader with the waits recorded instead of slept.
class RecordedWaits : public dravik::nvme::SystemDeviceAccess
{
  public:
    void sleep(std::chrono::milliseconds duration) override
    {
        waits.push_back(duration);
        if (onWait)
            onWait();
    }
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> onWait;
};

class Gpio : public ::testing::Test
{
  protected:
    std::string file(const std::string& content)
    {
        // Every call rewrites the same value file, truncating what the previous case left.
        const std::string path = dir + "/value";
        std::ofstream(path, std::ios::trunc) << content;
        return path;
    }
    sim::TempDir tmp{"dravik-gpio-test"};
    std::string dir = tmp.path();
    RecordedWaits access;
};

TEST_F(Gpio, ReadsTheFirstToken)
{
    struct Case
    {
        const char* content;
        const char* value;
    } cases[] = {{"0\n", "0"}, {"1\n", "1"}, {"1", "1"}, {" \n 0 1\n", "0"}, {"", ""}, {"\n", ""}};
    // Leading whitespace is skipped and the token ends at the next whitespace. Empty or blank
    // content reads as "", and existing files cost no waits.
    for (const auto& c : cases)
        EXPECT_EQ(access.readGpioValue(file(c.content)), c.value) << '"' << c.content << '"';
    EXPECT_TRUE(access.waits.empty());
}

TEST_F(Gpio, MissingFileCostsThreeAttemptsTwoSecondsApart)
{
    EXPECT_EQ(access.readGpioValue(dir + "/gpio7/value"), "");
    // Three failed opens, each followed by a 2 s wait, the last one included.
    EXPECT_EQ(access.waits, (std::vector<std::chrono::milliseconds>{2s, 2s, 2s}));
}

TEST_F(Gpio, FileThatAppearsIsReadAtTheNextAttempt)
{
    const std::string path = dir + "/value";
    // The first open fails and the hook creates the file during that wait, so the second attempt
    // reads "1" after one wait.
    access.onWait = [&] { std::ofstream(path) << "1\n"; };
    EXPECT_EQ(access.readGpioValue(path), "1");
    EXPECT_EQ(access.waits.size(), 1u);
}

TEST(GpioPath, NamesTheSysfsValueFile)
{
    EXPECT_EQ(dravik::nvme::gpioValuePath(17), "/sys/class/gpio/gpio17/value");
}

TEST(SystemSleep, WaitsTheWholeDuration)
{
    dravik::nvme::SystemDeviceAccess access;
    const auto start = std::chrono::steady_clock::now();
    access.sleep(20ms);
    // The real sleep, timed on the steady clock, lasts at least the duration asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

} // namespace
