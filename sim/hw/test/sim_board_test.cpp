// The board models through the real calls: the CPLD configuration flash,
// the bus faults that libmorsk and libtarn meet, and the XDMA engine.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <platform/aspeed_xdma.h>
#include <sim/i2c.hpp>

namespace
{

using namespace sim::i2c;
using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;

// Bus address of the simulated configuration flash; every request the fixture's send builds goes
// to it.
constexpr uint16_t kFlash = 0x40;

// Fixture for the flash tests. flashModel publishes a model with the flash on bus 5 through the
// inherited model and write() and opens the node into fd_. The helpers below then turn commands
// into raw I2C_RDWR messages on that descriptor.
class SimBoard : public ::testing::Test, protected TempModel
{
  protected:
    SimBoard() : TempModel("sim-board-test") {}
    // fd_ starts at -1, so the descriptor is closed only when a test actually opened one.
    ~SimBoard() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

    std::string flashFile() const { return dir + "/flash.bin"; }

    // write() must come before open, because the node exists only once the model file names bus 5.
    // A second call overwrites fd_, so a test must close the old descriptor first, as the
    // settle-time test does.
    void flashModel(const CpldFlashOptions& o = {})
    {
        model.bus(5, {cpldFlash(kFlash, flashFile(), o)});
        write();
        fd_ = open("/dev/i2c-5", O_RDWR);
        ASSERT_GE(fd_, 0);
    }

    // One request: the command, then a read of readLength when given; the
    // ioctl's result.
    int send(Bytes command, Bytes* out = nullptr)
    {
        // The read message is a zero-length placeholder that is filled in and counted only when
        // out is given. A plain command therefore goes out as one message and the tests expect 1;
        // a command plus a read expects 2.
        i2c_msg msgs[2] = {{kFlash, 0, static_cast<uint16_t>(command.size()), command.data()},
                           {kFlash, I2C_M_RD, 0, nullptr}};
        if (out)
            msgs[1] = {kFlash, I2C_M_RD, static_cast<uint16_t>(out->size()), out->data()};
        i2c_rdwr_ioctl_data data{msgs, out ? 2u : 1u};
        return ioctl(fd_, I2C_RDWR, &data);
    }

    // Sends 0x3c with three zero bytes, reads four bytes and joins them most significant first.
    // For example, bytes 00 00 02 00 give 0x0200.
    uint32_t status()
    {
        Bytes word(4);
        EXPECT_EQ(send({0x3c, 0, 0, 0}, &word), 2);
        return uint32_t{word[0]} << 24 | word[1] << 16 | word[2] << 8 | word[3];
    }

    Bytes readPage()
    {
        // A 16-byte read, the same page size that program writes. As the tests show, consecutive
        // reads walk forward through the pages.
        Bytes page(16);
        EXPECT_EQ(send({0x73, 0, 0, 1}, &page), 2);
        return page;
    }

    void program(const Bytes& page)
    {
        // The four command bytes and the 16 page bytes go out as one 20-byte write with no read
        // message.
        Bytes msg{0x70, 0, 0, 1};
        msg.insert(msg.end(), page.begin(), page.end());
        EXPECT_EQ(send(msg), 1);
    }

    int fd_ = -1;
};

// Programming ANDs data into a page. The 0xff page sent before the erase leaves the 0x0f fill in
// place; after the erase, pages 0 to 2 take a, 0x0f and 0xf0.
TEST_F(SimBoard, FlashProgramsErasedPagesAndShowsOnesNotErased)
{
    flashModel({.pages = 4, .fill = 0x0f});
    EXPECT_EQ(send({0x74, 0x08, 0x00}), 1);
    EXPECT_EQ(status(), 0x0200u); // enabled, not busy

    send({0x46, 0, 0, 0});
    program(Bytes(16, 0xff)); // not erased: stays 0x0f
    EXPECT_EQ(send({0x0e, 0x0c, 0, 0}), 1);
    send({0x46, 0, 0, 0});
    const Bytes a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    program(a);
    program(Bytes(16, 0x0f));
    program(Bytes(16, 0xf0));

    send({0x46, 0, 0, 0});
    EXPECT_EQ(readPage(), a); // the counter counts up from the reset address
    EXPECT_EQ(readPage(), Bytes(16, 0x0f));
    send({0x46, 0, 0, 0});
    program(Bytes(16, 0x0f)); // programming only clears bits
    send({0x46, 0, 0, 0});
    // Page 0 was a, ANDed with 0x0f: bytes 1 to 15 keep their values, and 16 (0x10) becomes 0.
    EXPECT_EQ(readPage(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));

    send({0x5e, 0, 0, 0});
    EXPECT_EQ(status(), 0x0300u);
    send({0x26, 0, 0});
    send({0x79, 0, 0});
    EXPECT_EQ(status() & 0x3f00, 0x0100u);

    // Pages and counters are checked in the flash file itself. Page 3 was erased and never
    // programmed, so it reads 0xff.
    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.page(0), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}));
    EXPECT_EQ(c.page(2), Bytes(16, 0xf0));
    EXPECT_EQ(c.page(3), Bytes(16, 0xff));
    EXPECT_EQ(c.state.erases, 1u);
    EXPECT_EQ(c.state.refreshes, 1u);
    EXPECT_EQ(c.state.enabled, 0u);
}

TEST_F(SimBoard, FlashBusyLosesCommandsAndLogsThem)
{
    // busyReads = 2 makes the first two status reads after enabling report busy as 0x1200. The
    // erase sent during that time is dropped and counted as lost, not performed.
    flashModel({.pages = 2, .busyReads = 2});
    send({0x74, 0x08, 0x00});
    EXPECT_EQ(send({0x0e, 0x0c, 0, 0}), 1); // lost: still busy after enable
    EXPECT_EQ(status(), 0x1200u);
    EXPECT_EQ(status(), 0x1200u);
    EXPECT_EQ(status(), 0x0200u);
    const FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.state.lost, 1u);
    EXPECT_EQ(c.state.erases, 0u);

    bool logged = false;
    // The log is one JSON object per line; the dropped command is found by its note text.
    for (const auto& line : readLog(logPath))
        if (line.contains("notes") && line["notes"][0] == "command 0x0e lost: busy")
            logged = true;
    EXPECT_TRUE(logged);
}

TEST_F(SimBoard, FlashOptionsBadPageNeverDoneAndRefusedCommands)
{
    // badPage = 1 makes page 1 read back with 0xdd as its first byte. neverDone keeps status bit
    // 0x0100 from ever appearing.
    flashModel({.pages = 2, .badPage = 1, .neverDone = true});
    send({0x0e, 0x0c, 0, 0}); // not enabled: refused, fail set
    EXPECT_EQ(status(), 0x2000u);
    send({0x74, 0x08, 0x00});
    send({0x0e, 0x0c, 0, 0});
    send({0x46, 0, 0, 0});
    program(Bytes(16, 0x11));
    program(Bytes(16, 0x22));
    program(Bytes(16, 0x33)); // beyond the flash: fail
    EXPECT_EQ(status() & 0x2000, 0x2000u);
    send({0x46, 0, 0, 0});
    EXPECT_EQ(readPage(), Bytes(16, 0x11));
    Bytes bad(16, 0x22);
    bad[0] = 0xdd;
    EXPECT_EQ(readPage(), bad);
    send({0x74, 0x09, 0x00}); // wrong operand
    EXPECT_EQ(readFlash(flashFile()).state.rejected, 2u);
    send({0x5e, 0, 0, 0});
    send({0x79, 0, 0});
    // The closing commands that end with bit 0x0100 set in the first test leave it clear here.
    EXPECT_EQ(status() & 0x0100, 0u);
}

TEST_F(SimBoard, FlashStateOutlivesAModelReadAgain)
{
    flashModel({.pages = 2});
    send({0x74, 0x08, 0x00});
    send({0x0e, 0x0c, 0, 0});
    // Rewriting the model with another log path makes it be read again. The enabled state and the
    // erase count survive because readFlash finds them in the flash file, not in the model.
    model.doc()["log"] = dir + "/other.jsonl";
    write();
    EXPECT_EQ(status(), 0x0200u);
    EXPECT_EQ(readFlash(flashFile()).state.erases, 1u);
}

TEST_F(SimBoard, FlashIgnoresPagesBeforeTheirSettleTimes)
{
    // Settle times no test can miss by being slow: every page is too soon.
    flashModel({.pages = 4, .eraseSettleUs = 60000000, .pageSettleUs = 60000000});
    send({0x74, 0x08, 0x00});
    send({0x0e, 0x0c, 0, 0});
    send({0x46, 0, 0, 0});
    program(Bytes(16, 0x11));
    // An early page is counted and logged, but it is neither programmed nor treated as a failure,
    // and the page counter stays at 0.
    FlashContents c = readFlash(flashFile());
    EXPECT_EQ(c.state.early, 1u);
    EXPECT_EQ(c.state.programmed, 0u);
    EXPECT_EQ(c.state.counter, 0u);
    EXPECT_EQ(c.state.fail, 0u);
    const auto last = readLog(logPath).back();
    ASSERT_TRUE(last.contains("notes"));
    EXPECT_THAT(last["notes"][0].get<std::string>(),
                ::testing::StartsWith("command 0x70 ignored: "));
    EXPECT_THAT(last["notes"][0].get<std::string>(), ::testing::EndsWith(" us after the erase"));

    // Short ones, kept by sleeping longer: the page before counts too (a
    // flash of another size, so a fresh state).
    close(fd_);
    // The 5 ms sleep outlasts the 2 ms erase settle, so the first page is programmed. The 60 s
    // page settle makes the second page early, so page 1 keeps its erased 0xff.
    flashModel({.pages = 2, .eraseSettleUs = 2000, .pageSettleUs = 60000000});
    send({0x74, 0x08, 0x00});
    send({0x0e, 0x0c, 0, 0});
    send({0x46, 0, 0, 0});
    usleep(5000);
    program(Bytes(16, 0x11));
    program(Bytes(16, 0x22));
    c = readFlash(flashFile());
    EXPECT_EQ(c.state.programmed, 1u);
    EXPECT_EQ(c.state.early, 1u);
    EXPECT_THAT(readLog(logPath).back()["notes"][0].get<std::string>(),
                ::testing::EndsWith(" us after the page before"));
    EXPECT_EQ(c.page(0), Bytes(16, 0x11));
    EXPECT_EQ(c.page(1), Bytes(16, 0xff));
}

TEST_F(SimBoard, FlashBusyAfterDone)
{
    // doneBusyReads = 1: the first status read after 0x5e shows busy as 0x1300, and the next shows
    // the plain 0x0300.
    flashModel({.pages = 1, .doneBusyReads = 1});
    send({0x74, 0x08, 0x00});
    send({0x5e, 0, 0, 0});
    EXPECT_EQ(status(), 0x1300u);
    EXPECT_EQ(status(), 0x0300u);
}

TEST_F(SimBoard, ClaimedAddressAndIncompleteRequests)
{
    // Address 0x64 on bus 3 is marked as claimed and given an incomplete-read fault.
    json& bus = model.bus(3, {regs(0x64, {7, 8})});
    bus["claimed"] = {0x64};
    bus["faults"].push_back(incomplete(0x64, "read"));
    write();
    fd_ = open("/dev/i2c-3", O_RDWR);
    ASSERT_GE(fd_, 0);
    errno = 0;
    // A claimed address refuses I2C_SLAVE with EBUSY while I2C_SLAVE_FORCE still takes it.
    EXPECT_EQ(ioctl(fd_, I2C_SLAVE, 0x64), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(ioctl(fd_, I2C_SLAVE_FORCE, 0x64), 0);

    uint8_t reg = 1, value = 0xaa;
    i2c_msg msgs[2] = {{0x64, 0, 1, &reg}, {0x64, I2C_M_RD, 1, &value}};
    i2c_rdwr_ioctl_data data{msgs, 2};
    // The incomplete fault stops after the write message, so the ioctl reports one message done
    // and the log records the same result.
    EXPECT_EQ(ioctl(fd_, I2C_RDWR, &data), 1);
    EXPECT_EQ(value, 0xaa); // the read was not done
    const auto transfers = logOf(readLog(logPath), "transfer");
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0]["result"], 1);
}

// xdma_ is built from dir and logPath, which the TempModel base has already set up because bases
// are initialised before members.
class SimXdma : public ::testing::Test, protected TempModel
{
  protected:
    SimXdma() : TempModel("sim-xdma-test") {}

    // Replaces the engine model with an 8192-byte buffer and 65536-byte host memory, then writes
    // it. device and reset take "ok" or an errno name.
    void engine(std::string device = "ok", std::string reset = "ok")
    {
        xdma_.model =
            sim::xdma::engine(dir, logPath, 8192, 65536, std::move(device), std::move(reset));
        xdma_.write();
    }

    sim::xdma::TempEngine xdma_{dir, logPath};

    // Submits one xdma_op record by writing it to the device. On success the result is the record
    // size, 16, whatever len is.
    static int start(int fd, uint64_t addr, uint32_t len, uint32_t upstream)
    {
        xdma_op op{};
        op.host_addr = addr;
        op.len = len;
        op.upstream = upstream;
        return static_cast<int>(::write(fd, &op, sizeof op));
    }

    // Reads host memory directly from the backing file the engine copies into.
    Bytes host(std::size_t offset, std::size_t length) const
    {
        std::ifstream in(dir + "/xdma-host", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        Bytes out(length);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
        return out;
    }
};

TEST_F(SimXdma, OperationsCopyBetweenBufferAndHostMemory)
{
    engine();
    const int fd = open(ASPEED_XDMA_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    auto* map =
        static_cast<uint8_t*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(map, MAP_FAILED);
    for (int i = 0; i < 16; ++i)
        map[i] = static_cast<uint8_t>(0xa0 + i);
    ASSERT_EQ(start(fd, 0x1000, 16, 1), 16);
    EXPECT_EQ(host(0x1000, 4), (Bytes{0xa0, 0xa1, 0xa2, 0xa3}));

    std::memset(map, 0, 16);
    // Downstream copies host bytes 0x1002 to 0x1005 into buffer offset 0. Those bytes hold a2 to
    // a5, left there by the upstream copy before.
    ASSERT_EQ(start(fd, 0x1002, 4, 0), 16);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, -1), 1);
    EXPECT_EQ(p.revents, POLLIN);
    EXPECT_THAT(Bytes(map, map + 5), ElementsAreArray({0xa2, 0xa3, 0xa4, 0xa5, 0}));

    struct Bad
    {
        uint64_t addr;
        uint32_t len;
    };
    // Each record breaks one rule: zero length, a length over the 8192-byte buffer, a range ending
    // past the 65536-byte host memory, and an address beyond it.
    for (const Bad& b : {Bad{0, 0}, Bad{0, 8193}, Bad{65536 - 8, 16}, Bad{~0ULL, 16}})
    {
        errno = 0;
        EXPECT_EQ(start(fd, b.addr, b.len, 1), -1) << b.addr << " " << b.len;
        EXPECT_EQ(errno, EINVAL);
    }
    uint8_t shortRecord[8] = {};
    EXPECT_EQ(::write(fd, shortRecord, sizeof shortRecord), -1);
    EXPECT_EQ(ioctl(fd, ASPEED_XDMA_IOCTL_RESET), 0);
    munmap(map, 8192);

    errno = 0;
    // A mapping must be shared, start at offset 0 and be no longer than the buffer.
    EXPECT_EQ(mmap(nullptr, 8193, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0), MAP_FAILED);
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 4096), MAP_FAILED);
    close(fd);

    std::vector<std::string> ops;
    for (const auto& line : readLog(logPath))
        ops.push_back(line["op"]);
    EXPECT_EQ(ops.front(), "open");
    EXPECT_EQ(ops.back(), "close");
    // Seven xdma lines, one for each write above. Four mmap lines: the one that succeeded and the
    // three refused.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "xdma"), 7);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "mmap"), 4);
}

TEST_F(SimXdma, FailingEngineMovesNothing)
{
    // A non-POLLIN completion still accepts each record but moves nothing. Host memory stays zero,
    // the mapped 0x5a bytes stay in place, and poll reports the configured event.
    for (const char* completion : {"POLLERR", "POLLHUP"})
    {
        engine();
        xdma_.model["completion"] = completion;
        xdma_.write();
        const int fd = open(ASPEED_XDMA_DEVICE, O_RDWR);
        ASSERT_GE(fd, 0);
        auto* map =
            static_cast<uint8_t*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(map, MAP_FAILED);
        std::memset(map, 0x5a, 16);
        EXPECT_EQ(start(fd, 0x100, 16, 1), 16);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, -1), 1);
        EXPECT_EQ(p.revents, std::string(completion) == "POLLERR" ? POLLERR : POLLHUP);
        EXPECT_EQ(host(0x100, 16), Bytes(16, 0));
        EXPECT_EQ(start(fd, 0x100, 16, 0), 16);
        EXPECT_EQ(map[0], 0x5a);
        munmap(map, 8192);
        close(fd);
    }
    EXPECT_THAT(logOf(readLog(logPath), "xdma").back()["what"].get<std::string>(),
                ::testing::EndsWith(", failing"));
}

TEST_F(SimXdma, FaultsNoDeviceAndFailingReset)
{
    // An errno for device makes open itself fail. With device "ok", only the reset ioctl fails,
    // with the reset errno.
    engine("ENODEV", "EIO");
    errno = 0;
    EXPECT_EQ(open(ASPEED_XDMA_DEVICE, O_RDWR), -1);
    EXPECT_EQ(errno, ENODEV);
    engine("ok", "EIO");
    const int fd = open(ASPEED_XDMA_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(ioctl(fd, ASPEED_XDMA_IOCTL_RESET), -1);
    EXPECT_EQ(errno, EIO);
    close(fd);
}

} // namespace
