// The i2c-dev module against the simulated nodes (sim/hw, linked in).

#include <bmc/i2c_dev.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sim/i2c.hpp>

namespace
{

using namespace sim::i2c;

// One bus to open. Its nodes are "slash" for /dev/i2c/N and "dash" for /dev/i2c-N, each "ok" or
// the errno its open gives. It also holds the errno expected and the paths expected in the open
// log.
struct OpenCase
{
    int bus;
    json nodes;
    int error; // 0: opens
    // Paths in the order opened, each failed one suffixed " failed".
    std::vector<std::string> tried;
};

// The model, write() and logPath used below come from TempModel.
class I2cDev : public ::testing::Test, protected TempModel
{
  protected:
    I2cDev() : TempModel("bmc-i2c-test") {}

    // The paths opened since the log was last cleared, failed ones marked.
    std::vector<std::string> tried()
    {
        std::vector<std::string> paths;
        for (const auto& line : logOf(readLog(logPath), "open"))
            paths.push_back(line["path"].get<std::string>() + (line["fd"] == -1 ? " failed" : ""));
        // Removing the log means each call sees only the opens made since the last one, so every
        // case is checked on its own.
        std::filesystem::remove(logPath);
        return paths;
    }

    // Writes the cases' buses, then opens each with open.
    void expectOpens(int (*open)(int), const std::vector<OpenCase>& cases)
    {
        // Every case's bus is added before the single write, so all opens run against one model.
        for (const auto& c : cases)
            model.bus(c.bus, json::array(), c.nodes);
        write();
        for (const auto& c : cases)
        {
            // Cleared so that a stale errno cannot satisfy the check.
            errno = 0;
            const int fd = open(c.bus);
            if (c.error)
            {
                EXPECT_EQ(fd, -1) << "bus " << c.bus;
                EXPECT_EQ(errno, c.error) << "bus " << c.bus;
            }
            else
            {
                EXPECT_GE(fd, 0) << "bus " << c.bus;
                // Both open functions must set close-on-exec.
                EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "bus " << c.bus;
                ::close(fd);
            }
            EXPECT_EQ(tried(), c.tried) << "bus " << c.bus;
        }
    }
};

// ENOTDIR falls back like ENOENT. EACCES and EIO on the slash node are returned without the dash
// node being tried. When neither node exists, the error comes from the dash node (bus 6 gives
// ENOENT, bus 7 gives EACCES).
TEST_F(I2cDev, FallbackOpensDashNodeOnlyWhenSlashNodeIsMissing)
{
    expectOpens(
        bmc::i2c::openBusFallback,
        {
            {1, {{"slash", "ok"}, {"dash", "ok"}}, 0, {"/dev/i2c/1"}},
            {2, {{"dash", "ok"}}, 0, {"/dev/i2c/2 failed", "/dev/i2c-2"}},
            {3, {{"slash", "ENOTDIR"}, {"dash", "ok"}}, 0, {"/dev/i2c/3 failed", "/dev/i2c-3"}},
            {4, {{"slash", "EACCES"}, {"dash", "ok"}}, EACCES, {"/dev/i2c/4 failed"}},
            {5, {{"slash", "EIO"}, {"dash", "ok"}}, EIO, {"/dev/i2c/5 failed"}},
            {6, json::object(), ENOENT, {"/dev/i2c/6 failed", "/dev/i2c-6 failed"}},
            {7, {{"dash", "EACCES"}}, EACCES, {"/dev/i2c/7 failed", "/dev/i2c-7 failed"}},
        });
}

// openBus never looks at the slash node, so bus 2, which has only that node, fails with ENOENT.
TEST_F(I2cDev, OpenBusTriesTheDashNodeAlone)
{
    expectOpens(bmc::i2c::openBus, {
                                       {1, {{"slash", "ok"}, {"dash", "ok"}}, 0, {"/dev/i2c-1"}},
                                       {2, {{"slash", "ok"}}, ENOENT, {"/dev/i2c-2 failed"}},
                                       {3, {{"dash", "EACCES"}}, EACCES, {"/dev/i2c-3 failed"}},
                                   });
}

TEST_F(I2cDev, TransferSendsRequestsUpToTheKernelLimits)
{
    // A device at address 0x50 whose first two bytes read back as 0x11 and 0x22, as checked below.
    model.bus(3, {regs(0x50, {0x11, 0x22}, 256)});
    write();
    const int fd = bmc::i2c::openBus(3);
    ASSERT_GE(fd, 0);

    uint8_t reg = 0;
    std::vector<uint8_t> buf(bmc::i2c::kMaxLength, 0xee);
    std::vector<i2c_msg> msgs;
    // Exactly kMaxMessages (42) one-byte writes pass the check and reach the ioctl, which returns
    // the count.
    for (unsigned i = 0; i < bmc::i2c::kMaxMessages; ++i)
        msgs.push_back({0x50, 0, 1, &reg});
    EXPECT_EQ(bmc::i2c::transfer(fd, msgs.data(), bmc::i2c::kMaxMessages), 42);

    // A write of register 0, then a read of exactly kMaxLength (8192) bytes; the limit itself is
    // accepted.
    i2c_msg pair[2] = {{0x50, 0, 1, &reg},
                       {0x50, I2C_M_RD, static_cast<uint16_t>(bmc::i2c::kMaxLength), buf.data()}};
    EXPECT_EQ(bmc::i2c::transfer(fd, pair, 2), 2);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(buf[1], 0x22);

    auto transfers = logOf(readLog(logPath), "transfer");
    // Only requests that reach the ioctl are logged, so two here means both calls above got
    // through.
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0]["msgs"].size(), 42u);
    EXPECT_EQ(transfers[1]["msgs"][1]["len"], 8192);

    errno = 0;
    i2c_msg absent{0x33, 0, 1, &reg};
    // Address 0x33 passes every check but has no device, so the failure, ENXIO, comes from the
    // ioctl.
    EXPECT_EQ(bmc::i2c::transfer(fd, &absent, 1), -1); // the ioctl's own failure
    EXPECT_EQ(errno, ENXIO);
    ::close(fd);
}

TEST(I2cTransfer, RequestsBeyondTheKernelLimitsFailWithoutTheIoctl)
{
    uint8_t reg = 0;
    // static keeps the 8193-byte buffer off the stack.
    static uint8_t buf[bmc::i2c::kMaxLength + 1];
    std::vector<i2c_msg> many(bmc::i2c::kMaxMessages + 1, i2c_msg{0x50, 0, 1, &reg});
    // 8193 still fits the 16-bit len field, so it is the length check that refuses it, not
    // truncation.
    i2c_msg tooLong[2] = {{0x50, 0, 1, &reg}, {0x50, I2C_M_RD, bmc::i2c::kMaxLength + 1, buf}};

    struct Case
    {
        const char* what;
        i2c_msg* msgs;
        unsigned count;
    } cases[] = {
        {"43 messages", many.data(), 43},
        {"8193 bytes", tooLong, 2},
        {"no messages", many.data(), 0},
        {"null array", nullptr, 1},
    };
    // On descriptor -1 an ioctl fails otherwise (EBADF; ENOSYS under qemu):
    // EINVAL shows none ran.
    for (const auto& c : cases)
    {
        errno = 0;
        EXPECT_EQ(bmc::i2c::transfer(-1, c.msgs, c.count), -1) << c.what;
        EXPECT_EQ(errno, EINVAL) << c.what;
    }
    errno = 0;
    // One message is within limits, so the ioctl does run on -1 and fails with another errno. This
    // shows that the EINVAL cases above stopped before it.
    EXPECT_EQ(bmc::i2c::transfer(-1, many.data(), 1), -1);
    EXPECT_NE(errno, EINVAL);
}

} // namespace
