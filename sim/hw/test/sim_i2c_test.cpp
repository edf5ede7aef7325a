// The simulated i2c-dev nodes through the real calls: this program carries
// the interposers itself, so open/ioctl/read/write below reach the models.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sim/gpio.hpp>
#include <sim/i2c.hpp>

namespace
{

using namespace sim::i2c;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

// Each test builds its buses through the inherited model and publishes them with write() before
// opening anything, since a node exists only as the model names it.
class SimI2c : public ::testing::Test, protected TempModel
{
  protected:
    SimI2c() : TempModel("sim-i2c-test") {}

    // One write-then-read transfer; the ioctl's result, errno in err.
    int writeRead(int fd, uint16_t addr, Bytes command, Bytes& out, int& err)
    {
        i2c_msg msgs[2] = {{addr, 0, static_cast<uint16_t>(command.size()), command.data()},
                           {addr, I2C_M_RD, static_cast<uint16_t>(out.size()), out.data()}};
        i2c_rdwr_ioctl_data data{msgs, 2};
        // errno is cleared first, so err holds only what this ioctl set, and 0 on success.
        errno = 0;
        int r = ioctl(fd, I2C_RDWR, &data);
        err = errno;
        return r;
    }

    Bytes readReg(int fd, uint16_t addr, uint8_t reg, std::size_t len)
    {
        // The buffer starts at 0xaa so bytes the model left unfilled stay visible. The expected 2
        // means both messages were done.
        Bytes out(len, 0xaa);
        int err;
        EXPECT_EQ(writeRead(fd, addr, {reg}, out, err), 2) << "errno " << err;
        return out;
    }

    int openBus(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDWR);
        EXPECT_GE(fd, 0) << path << ": " << strerror(errno);
        return fd;
    }
};

TEST_F(SimI2c, RegisterFileAnswersSlaveReadAndWrite)
{
    model.bus(3, {regs(0x50, {1, 2, 3, 4}, 4)});
    write();
    int fd = openBus("/dev/i2c-3");
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x50), 0);

    // A one-byte write sets the register pointer. A 3-byte read from pointer 2 of a 4-byte file
    // then returns registers 2, 3 and 0.
    uint8_t ptr = 2;
    ASSERT_EQ(::write(fd, &ptr, 1), 1);
    uint8_t buf[3];
    ASSERT_EQ(::read(fd, buf, 3), 3);
    EXPECT_THAT(buf, ElementsAreArray({3, 4, 1})); // the pointer wraps

    // A longer write takes its first byte as the pointer and stores the rest from there, so
    // registers 1 and 2 become 0xbb and 0xcc.
    uint8_t store[] = {1, 0xbb, 0xcc};
    ASSERT_EQ(::write(fd, store, 3), 3);
    EXPECT_THAT(readReg(fd, 0x50, 0, 4), ElementsAreArray({1, 0xbb, 0xcc, 4}));

    errno = 0;
    // 0x80 lies beyond the 7-bit address range and is refused with EINVAL. 0x51 is accepted, but
    // nothing answers there, so the read fails with ENXIO.
    EXPECT_EQ(ioctl(fd, I2C_SLAVE, 0x80), -1);
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x51), 0);
    errno = 0;
    EXPECT_EQ(::read(fd, buf, 1), -1);
    EXPECT_EQ(errno, ENXIO);
    close(fd);
}

TEST_F(SimI2c, NvmeMiEndpointAnswersBasicManagementReads)
{
    NvmeMiDrive drive;
    drive.statusFlags = 0xbb;
    drive.smartWarnings = 0xfd;
    drive.temperature = -5;
    drive.driveLifeUsed = 7;
    drive.warningTemperature = 70;
    drive.serial = "SN1";
    drive.model = "M1";
    model.bus(7, {nvmeMi(drive)});
    write();
    int fd = openBus("/dev/i2c-7");

    // The temperature -5 reads back as its two's-complement byte, 0xfb.
    EXPECT_THAT(readReg(fd, 0x6a, 0x00, 8), ElementsAreArray({6, 0xbb, 0xfd, 0xfb, 7, 70, 0, 0}));
    Bytes ident = readReg(fd, 0x6a, 0x08, 23);
    Bytes expectIdent{22, 0x14, 0x4d, 'S', 'N', '1'};
    // Text fields are padded with spaces to full length: the serial, after three leading bytes, to
    // 23 bytes, and the model at address 0x53 register 0x2e to 39 bytes.
    expectIdent.resize(23, ' ');
    EXPECT_EQ(ident, expectIdent);
    Bytes vpd = readReg(fd, 0x53, 0x2e, 39);
    Bytes expectVpd{'M', '1'};
    expectVpd.resize(39, ' ');
    EXPECT_EQ(vpd, expectVpd);
    close(fd);
}

TEST_F(SimI2c, BackplaneCpldsAnswerAtDescendingAddresses)
{
    // Sixteen slots at 8 per CPLD: slots 0 to 7 answer at 0x68 and slots 8 to 15 at 0x67. Slot n
    // sits at register 0x20 plus n mod 8, so slot 9 is 0x67 register 0x21.
    std::vector<int> states(16, 3);
    states[4] = 2;
    states[9] = 1;
    model.bus(2, {backplane(states, 8)});
    // Five slots at 4 per CPLD, so the fifth slot lands at 0x67 register 0x20.
    model.bus(4, {backplane({0, 2, 1, 3, 2}, 4, 0x68, 0)});
    write();
    int fd = openBus("/dev/i2c-2");
    EXPECT_EQ(readReg(fd, 0x68, 0x11, 1)[0], 8);
    EXPECT_EQ(readReg(fd, 0x68, 0x24, 1)[0], 2);
    EXPECT_EQ(readReg(fd, 0x67, 0x11, 1)[0], 8);
    EXPECT_EQ(readReg(fd, 0x67, 0x21, 1)[0], 1);
    EXPECT_EQ(readReg(fd, 0x67, 0x27, 1)[0], 3);
    close(fd);

    fd = openBus("/dev/i2c-4");
    EXPECT_EQ(readReg(fd, 0x68, 0x11, 1)[0], 0); // slot count overridden
    EXPECT_THAT(readReg(fd, 0x68, 0x20, 4), ElementsAreArray({0, 2, 1, 3}));
    EXPECT_EQ(readReg(fd, 0x67, 0x20, 1)[0], 2);
    close(fd);
}

TEST_F(SimI2c, NodesExistAsTheModelSays)
{
    // Each bus lists its dash (/dev/i2c-N) and slash (/dev/i2c/N) forms as "ok" or an errno name
    // for open to return. An unlisted form, a missing bus, a leading zero or a non-number all give
    // ENOENT.
    model.bus(1, {}, {{"dash", "ok"}});
    model.bus(2, {}, {{"slash", "ok"}});
    model.bus(3, {}, {{"slash", "EACCES"}, {"dash", "ok"}});
    model.bus(4, {}, {{"dash", "ENOTDIR"}});
    write();
    struct Case
    {
        const char* path;
        int err; // 0: opens
    } cases[] = {
        {"/dev/i2c-1", 0},       {"/dev/i2c/1", ENOENT}, {"/dev/i2c/2", 0},
        {"/dev/i2c-2", ENOENT},  {"/dev/i2c/3", EACCES}, {"/dev/i2c-3", 0},
        {"/dev/i2c-4", ENOTDIR}, {"/dev/i2c-9", ENOENT}, {"/dev/i2c-01", ENOENT},
        {"/dev/i2c-x", ENOENT},
    };
    for (const auto& c : cases)
    {
        errno = 0;
        int fd = open(c.path, O_RDWR);
        if (c.err == 0)
        {
            EXPECT_GE(fd, 0) << c.path;
            close(fd);
        }
        else
        {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.err) << c.path;
        }
    }
    // Opened nodes are backed by regular files named i2c-N in the model directory, whichever form
    // was listed.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/i2c-1"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/i2c-2"));
}

TEST_F(SimI2c, FaultsFailOrShortenTransfers)
{
    json& bus = model.bus(
        5, {regs(0x10, {9, 8, 7, 6}), regs(0x11, {1, 2, 3, 4}), regs(0x12, {5, 5, 5, 5})});
    // 0x10 fails only for command 2, with ENXIO. 0x11 fails with EIO once, as times sets. 0x12
    // cuts reads of register 1 to 2 bytes, and the rest reads as 0xff.
    bus["faults"] = {fault(0x10, 2), fault(0x11, -1, "EIO"), fault(0x12, 1, "", 2)};
    bus["faults"][1]["times"] = 1;
    write();
    int fd = openBus("/dev/i2c-5");
    int err;

    Bytes out(2, 0xaa);
    EXPECT_EQ(writeRead(fd, 0x10, {2}, out, err), -1);
    EXPECT_EQ(err, ENXIO);
    EXPECT_THAT(out, ElementsAreArray({0xaa, 0xaa}));               // untouched on failure
    EXPECT_THAT(readReg(fd, 0x10, 0, 2), ElementsAreArray({9, 8})); // other commands answer

    EXPECT_EQ(writeRead(fd, 0x11, {0}, out, err), -1);
    EXPECT_EQ(err, EIO);
    EXPECT_THAT(readReg(fd, 0x11, 0, 2), ElementsAreArray({1, 2})); // fired once only

    EXPECT_THAT(readReg(fd, 0x12, 1, 4), ElementsAreArray({5, 5, 0xff, 0xff}));
    EXPECT_THAT(readReg(fd, 0x12, 0, 4), ElementsAreArray({5, 5, 5, 5}));

    EXPECT_EQ(writeRead(fd, 0x33, {0}, out, err), -1); // nobody at 0x33
    EXPECT_EQ(err, ENXIO);

    // An empty message list is refused with EFAULT.
    i2c_rdwr_ioctl_data none{nullptr, 0};
    errno = 0;
    EXPECT_EQ(ioctl(fd, I2C_RDWR, &none), -1);
    EXPECT_EQ(errno, EFAULT);
    close(fd);
}

TEST_F(SimI2c, LogHasOneLinePerOperation)
{
    model.bus(6, {regs(0x6a, {0x10, 0x20, 0x30})}, {{"dash", "ok"}});
    write();
    errno = 0;
    EXPECT_EQ(open("/dev/i2c/6", O_RDWR), -1);
    int fd = openBus("/dev/i2c-6");
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x6a), 0);
    readReg(fd, 0x6a, 1, 2);
    close(fd);

    auto log = readLog(logPath);
    // Five lines: the slash open refused because only the dash form exists, the dash open with its
    // bus, the I2C_SLAVE ioctl, the transfer, and the close.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0]["op"], "open");
    EXPECT_EQ(log[0]["path"], "/dev/i2c/6");
    EXPECT_EQ(log[0]["fd"], -1);
    EXPECT_EQ(log[0]["errno"], "ENOENT");
    EXPECT_EQ(log[1]["path"], "/dev/i2c-6");
    EXPECT_EQ(log[1]["fd"], fd);
    EXPECT_EQ(log[1]["bus"], 6);
    EXPECT_EQ(log[2]["op"], "ioctl");
    EXPECT_EQ(log[2]["request"], "I2C_SLAVE");
    EXPECT_EQ(log[2]["arg"], 0x6a);
    EXPECT_EQ(log[3]["op"], "transfer");
    EXPECT_EQ(log[3]["kind"], "rdwr");
    EXPECT_EQ(log[3]["result"], 2);
    // Message data is logged as hex. 106 is 0x6a, and register 1 of {0x10, 0x20, 0x30} gives 20
    // 30.
    EXPECT_EQ(log[3]["msgs"], json::parse(R"([{"addr":106,"flags":0,"len":1,"data":"01"},
                                              {"addr":106,"flags":1,"len":2,"data":"2030"}])"));
    EXPECT_EQ(log[4]["op"], "close");
    EXPECT_EQ(log[4]["fd"], fd);
    EXPECT_EQ(log[4]["pid"], getpid());
}

TEST_F(SimI2c, ChangedModelFileIsReadAgain)
{
    model.bus(2, {backplane({3, 3})});
    write();
    int fd = openBus("/dev/i2c-2");
    EXPECT_EQ(readReg(fd, 0x68, 0x21, 1)[0], 3);
    // The rewritten model is picked up by the next transfer on a descriptor that is already open.
    model.bus(2, {backplane({3, 2})});
    write();
    EXPECT_EQ(readReg(fd, 0x68, 0x21, 1)[0], 2); // same descriptor, new model
    close(fd);

    std::ofstream(modelPath, std::ios::trunc) << "{ not json"; // a bad file keeps the model
    fd = openBus("/dev/i2c-2");
    EXPECT_EQ(readReg(fd, 0x68, 0x21, 1)[0], 2);
    close(fd);
}

TEST_F(SimI2c, BackingFilesKeepLocksReal)
{
    model.bus(8, {}, {{"dash", "ok"}, {"slash", "ok"}});
    write();
    int a = openBus("/dev/i2c-8");
    int b = openBus("/dev/i2c/8");
    // Both names of bus 8 share one lock, so an exclusive flock through one name fails through the
    // other until the first is closed.
    ASSERT_EQ(flock(a, LOCK_EX | LOCK_NB), 0);
    errno = 0;
    EXPECT_EQ(flock(b, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(a);
    EXPECT_EQ(flock(b, LOCK_EX | LOCK_NB), 0);
    close(b);
}

TEST_F(SimI2c, RecordLocksOnNodesAreLogged)
{
    model.bus(8, {});
    write();
    auto lock = [](int fd, int cmd, short type) {
        struct flock l = {};
        l.l_type = type;
        l.l_whence = SEEK_SET;
        return fcntl(fd, cmd, &l);
    };
    const int fd = openBus("/dev/i2c-8");
    EXPECT_EQ(lock(fd, F_SETLKW, F_RDLCK), 0);
    EXPECT_EQ(lock(fd, F_GETLK, F_WRLCK), 0); // not a request
    EXPECT_EQ(lock(fd, F_SETLK, F_UNLCK), 0);
    const int readOnly = open("/dev/i2c-8", O_RDONLY);
    errno = 0;
    // A write lock needs a descriptor open for writing, so the read-only one gets EBADF, and that
    // failure is logged too.
    EXPECT_EQ(lock(readOnly, F_SETLK, F_WRLCK), -1);
    EXPECT_EQ(errno, EBADF);
    const int plain = open((dir + "/plain").c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_EQ(lock(plain, F_SETLK, F_WRLCK), 0);
    close(plain);
    close(readOnly);
    close(fd);

    const auto locks = logOf(readLog(logPath), "lock");
    // Three entries, because neither the F_GETLK query nor the lock on the plain file is logged.
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(locks[0], json::parse(R"({"op":"lock","bus":8,"fd":)" + std::to_string(fd) +
                                    R"(,"cmd":"F_SETLKW","type":"F_RDLCK","result":0,"pid":)" +
                                    std::to_string(getpid()) + "}"));
    EXPECT_EQ(locks[1]["cmd"], "F_SETLK");
    EXPECT_EQ(locks[1]["type"], "F_UNLCK");
    EXPECT_EQ(locks[2]["fd"], readOnly);
    EXPECT_EQ(locks[2]["type"], "F_WRLCK");
    EXPECT_EQ(locks[2]["result"], -1);
    EXPECT_EQ(locks[2]["errno"], "EBADF");
}

TEST_F(SimI2c, ZeroLengthMessagesNeedNoBuffer)
{
    model.bus(3, {regs(0x50)});
    write();
    const int fd = openBus("/dev/i2c-3");
    // Zero-length messages with null buffers still count as two messages done, and a zero-byte
    // read returns 0.
    i2c_msg msgs[2] = {{0x50, 0, 0, nullptr}, {0x50, I2C_M_RD, 0, nullptr}};
    i2c_rdwr_ioctl_data data{msgs, 2};
    EXPECT_EQ(ioctl(fd, I2C_RDWR, &data), 2);
    ASSERT_EQ(ioctl(fd, I2C_SLAVE, 0x50), 0);
    EXPECT_EQ(::read(fd, nullptr, 0), 0);
    close(fd);
}

TEST_F(SimI2c, OtherFilesPassThrough)
{
    const std::string file = dir + "/plain";
    int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char buf[3];
    EXPECT_EQ(::read(fd, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(ioctl(fd, I2C_SLAVE, 0x50), -1); // a plain file knows no I2C
    close(fd);
    // Nothing done on a plain file appears in the log.
    EXPECT_TRUE(readLog(logPath).empty());
}

TEST(SimGpio, ValueFilesAreWrittenAsSysfsShowsThem)
{
    sim::TempDir tmp("sim-gpio-test");
    const std::string& root = tmp.path();
    sim::gpio::setValue(17, "0", root);
    std::ifstream in(sim::gpio::valuePath(17, root));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The value file holds the text followed by a newline.
    EXPECT_EQ(text, "0\n");
    sim::gpio::removePin(17, root);
    EXPECT_FALSE(std::filesystem::exists(sim::gpio::valuePath(17, root)));
}

} // namespace
