// The simulated hardware as programs meet it inside the sandbox: the
// preload library in a program started unchanged, and the GPIO tmpfs.

#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <linux/magic.h>

#include <gtest/gtest.h>

#include <sim/gpio.hpp>
#include <sim/i2c.hpp>

namespace
{

using namespace sim::i2c;

// Runs the probe with the preload library; its standard output.
std::string probe(const std::string& model, const std::string& node, const char* reg,
                  const char* len)
{
    // The model path reaches the child through SIM_I2C_MODEL and the preload library through
    // LD_PRELOAD. The address 0x6a is fixed; the caller supplies the register and length.
    const std::string cmd = "SIM_I2C_MODEL=" + model + " LD_PRELOAD=" + preloadValue() + " " +
                            I2C_PROBE_PATH + " " + node + " 0x6a " + reg + " " + len;
    std::string out;
    // Collects all of the child's standard output; if popen fails the result is empty.
    if (FILE* p = popen(cmd.c_str(), "r"))
    {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

TEST(SimHardware, PreloadedProgramReachesTheModel)
{
    char tmpl[] = "/tmp/sim-hw-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Model model(dir, dir + "/log.jsonl");
    NvmeMiDrive drive;
    drive.temperature = 41;
    // Bus 4 names only the slash form, so the second probe, at /dev/i2c-4, fails with ENOENT.
    model.bus(4, {nvmeMi(drive)}, {{"slash", "ok"}});
    writeModel(dir + "/model.json", model);

    EXPECT_EQ(probe(dir + "/model.json", "/dev/i2c/4", "0", "4"), "06bfff29\n");
    EXPECT_EQ(probe(dir + "/model.json", "/dev/i2c-4", "0", "4"),
              "open: No such file or directory\n");

    auto log = readLog(dir + "/log.jsonl");
    // Four lines: open, transfer and close from the first run, then the failed open from the
    // second. The transfer's pid is the child's, not this process's.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1]["op"], "transfer");
    EXPECT_NE(log[1]["pid"], getpid());
    EXPECT_EQ(log[2]["op"], "close");
    EXPECT_EQ(log[3]["errno"], "ENOENT");
    std::filesystem::remove_all(dir);
}

TEST(SimHardware, I2cTransferReadsTheFlashStatus)
{
    char tmpl[] = "/tmp/sim-hw-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Model model(dir, dir + "/log.jsonl");
    model.bus(5, {cpldFlash(0x40, dir + "/flash.bin")});
    writeModel(dir + "/model.json", model);

    auto run = [&](const std::string& args) {
        const std::string cmd = "SIM_I2C_MODEL=" + dir +
                                "/model.json LD_PRELOAD=" + preloadValue() + " i2ctransfer -y 5 " +
                                args + " 2>&1";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r"))
        {
            char buf[256];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        return out;
    };
    // A pure write prints nothing. The four-byte read prints each byte as 0x.., here status
    // 0x0200, which shows the flash as enabled.
    EXPECT_EQ(run("w3@0x40 0x74 0x08 0x00"), "");
    EXPECT_EQ(run("w4@0x40 0x3c 0 0 0 r4"), "0x00 0x00 0x02 0x00\n");
    EXPECT_EQ(readFlash(dir + "/flash.bin").state.enabled, 1u);
    std::filesystem::remove_all(dir);
}

TEST(SimHardware, GpioValueFilesLiveOnATmpfs)
{
    // The check only means something when the sandbox mounted the GPIO tmpfs; otherwise the test
    // is skipped.
    if (std::getenv("SIM_GPIO") == nullptr || std::string(std::getenv("SIM_GPIO")) != "1")
        GTEST_SKIP() << "sandbox started without SIM_GPIO=1";
    struct statfs fs = {};
    ASSERT_EQ(statfs("/sys/class", &fs), 0);
    EXPECT_EQ(fs.f_type, TMPFS_MAGIC);
    EXPECT_TRUE(std::filesystem::is_directory("/sys/class/gpio"));
    sim::gpio::setValue(23, "1");
    std::ifstream in("/sys/class/gpio/gpio23/value");
    std::string value;
    in >> value;
    EXPECT_EQ(value, "1");
}

} // namespace
