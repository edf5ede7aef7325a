// dravik's core/ inside the sandbox: the journal entries of configuration
// loading and of GPIO reads, and the GPIO value files on the sandbox tmpfs.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dravik/device_access.hpp>
#include <dravik/drive_config.hpp>
#include <sim/testlib.hpp>
#include <sim/gpio.hpp>

namespace
{

using namespace std::chrono_literals;

class CoreE2e : public ::testing::Test
{
  protected:
    // The journal is shared with the rest of the run, so only entries after this index count as
    // this test's.
    void SetUp() override { start = sim::journal().size(); }
    // Entries logged since the test began.
    std::vector<sim::Json> entries()
    {
        auto all = sim::journal();
        // min guards against a journal shorter than the recorded start.
        return std::vector<sim::Json>(all.begin() + static_cast<long>(std::min(start, all.size())),
                                      all.end());
    }
    std::vector<std::string> newMessages(std::size_t count)
    {
        std::vector<std::string> out;
        // Polls until at least count messages have arrived and returns all of them, so an
        // unexpected extra message still fails the comparison.
        sim::waitUntil([&] {
            out.clear();
            for (const auto& e : entries())
                out.push_back(e.value("MESSAGE", ""));
            return out.size() >= count;
        });
        return out;
    }
    std::size_t start = 0;
};

TEST_F(CoreE2e, ConfigurationMessagesAsLogged)
{
    struct Case
    {
        const char* content; // nullptr: no file
        std::vector<std::string> logged;
    } cases[] = {
        {nullptr,
         {"NVMe config JSON file not found", "NVMe config readings JSON parser failure",
          "Json Exception caught."}},
        {"{", {"NVMe config readings JSON parser failure", "Json Exception caught."}},
        {R"({"config":[{"NVMeDriveIndex":1}]})",
         {"Invalid NVMe config file, thresholds dosen't exist"}},
        {R"({"threshold":[{}]})", {"Invalid NVMe config file, config dosen't exist"}},
        {R"({"config":[{"NVMeDriveIndex":1},{"NVMeDriveBusID":"x"}],"threshold":[{}]})",
         {"Json Exception caught."}},
    };
    std::filesystem::create_directories("/etc/nvme");
    for (const auto& c : cases)
    {
        // Removed first so each case sees only its own content, and the null case sees no file at
        // all.
        std::filesystem::remove(dravik::nvme::driveConfigPath);
        if (c.content)
            std::ofstream(dravik::nvme::driveConfigPath) << c.content;
        // start is reset per case so each case's messages are matched on their own.
        start = sim::journal().size();
        dravik::nvme::loadDriveConfig();
        EXPECT_EQ(newMessages(c.logged.size()), c.logged) << (c.content ? c.content : "(no file)");
        // Every configuration-loading message is expected at priority 3, the syslog error level.
        for (const auto& e : entries())
            EXPECT_EQ(e.value("PRIORITY", ""), "3");
    }
}

// The real reader on the sandbox's GPIO files; waits recorded, not slept.
class NoWaits : public dravik::nvme::SystemDeviceAccess
{
  public:
    // Adds up the waits, so the missing-pin case runs without its 6 s of sleeping.
    void sleep(std::chrono::milliseconds duration) override { waited += duration; }
    std::chrono::milliseconds waited{0};
};

TEST_F(CoreE2e, GpioValueFilesAndFailedOpens)
{
    ASSERT_TRUE(std::filesystem::is_directory("/sys/class/gpio")) << "sandbox without SIM_GPIO=1";
    NoWaits access;
    sim::gpio::setValue(40, "0");
    sim::gpio::setValue(41, "1");
    EXPECT_EQ(access.readGpioValue(dravik::nvme::gpioValuePath(40)), "0");
    EXPECT_EQ(access.readGpioValue(dravik::nvme::gpioValuePath(41)), "1");
    EXPECT_EQ(access.waited, 0ms);

    EXPECT_EQ(access.readGpioValue(dravik::nvme::gpioValuePath(42)), "");
    // Pin 42 is never set, so all three opens fail. That gives three 2000 ms waits and three
    // journal entries, each with the ENOENT text in MSG.
    EXPECT_EQ(access.waited, 6000ms);
    EXPECT_EQ(newMessages(3), std::vector<std::string>(3, "Can not open gpio path."));
    for (const auto& e : entries())
    {
        EXPECT_EQ(e.value("PRIORITY", ""), "3");
        EXPECT_EQ(e.value("MSG", ""), "No such file or directory");
    }
}

} // namespace
