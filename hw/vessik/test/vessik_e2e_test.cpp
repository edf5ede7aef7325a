// vessik run as built on the simulated XDMA engine: reads and their dump,
// patterned writes, reset, argument errors and device failures.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sim/i2c.hpp>
#include <sim/hw_run.hpp>

namespace
{

using namespace sim::i2c;
using Bytes = std::vector<uint8_t>;

// Mirrors kBuiltinPattern; -p without -d must tile these bytes.
const Bytes kBuiltin{0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                     0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

class Vessik : public ::testing::Test, protected TempModel
{
  protected:
    // Each test starts with an engine whose device and reset both succeed; calling engine() again
    // rewrites the model to change either.
    Vessik() : TempModel("vessik-e2e") { engine(); }

    void engine(std::string device = "ok", std::string reset = "ok")
    {
        xdma_.model =
            sim::xdma::engine(dir, logPath, 1 << 20, 16 << 20, std::move(device), std::move(reset));
        xdma_.write();
    }

    sim::xdma::TempEngine xdma_{dir, logPath};

    // The program's path goes in as argv[0], and args follow it.
    sim::RunResult vessik(std::vector<std::string> args, const sim::RunOptions& options = {})
    {
        args.insert(args.begin(), VESSIK_PATH);
        return sim::runPreloaded(args, options);
    }

    // Bytes past the end of the file stay 0, because the vector starts zeroed and a failed read
    // leaves it that way.
    Bytes file(const std::string& name, std::size_t offset, std::size_t length) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        Bytes out(length);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
        return out;
    }

    void putHost(std::size_t offset, const Bytes& bytes) const
    {
        std::fstream f(dir + "/xdma-host", std::ios::binary | std::ios::in | std::ios::out);
        // Opening in|out fails when the file does not exist yet, so it is created empty and then
        // reopened.
        if (!f)
        {
            std::ofstream(dir + "/xdma-host", std::ios::binary);
            f.open(dir + "/xdma-host", std::ios::binary | std::ios::in | std::ios::out);
        }
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }

    // The log gathers every run in the test, so counts grow across runs and back() is the latest
    // record.
    std::vector<json> ops(const std::string& op) const { return logOf(readLog(logPath), op); }

    static Bytes repeated(const Bytes& pattern, std::size_t size)
    {
        Bytes out(size);
        for (std::size_t i = 0; i < size; ++i)
            out[i] = pattern[i % pattern.size()];
        return out;
    }
};

TEST_F(Vessik, ReadMapsAPageSendsTheRecordAndDumps)
{
    Bytes host(20);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<uint8_t>(0xa0 + i);
    putHost(0x2000, host);

    // A 16-byte read still maps a whole page and sends one downstream record (upstream 0), with
    // one poll and one close.
    auto r = vessik({"-r", "16", "-a", "0x2000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \n");
    const auto maps = ops("mmap");
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0]["length"], sysconf(_SC_PAGESIZE));
    EXPECT_EQ(maps[0]["shared"], true);
    const auto x = ops("xdma");
    ASSERT_EQ(x.size(), 1u);
    EXPECT_EQ(x[0]["addr"], 0x2000);
    EXPECT_EQ(x[0]["len"], 16);
    EXPECT_EQ(x[0]["upstream"], 0);
    EXPECT_EQ(ops("poll").size(), 1u);
    EXPECT_EQ(ops("close").size(), 1u);

    // Long forms with decimal 8192, which is 0x2000; 20 bytes give one full line and one 4-byte
    // line.
    r = vessik({"--read", "20", "--addr", "8192"});
    EXPECT_EQ(r.out, "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \nB0 B1 B2 B3 \n");
}

// A read of several output blocks and a part line: every byte, in order.
TEST_F(Vessik, LongReadDumpsEveryByte)
{
    // 21504 is 1344 lines of 16, so this is three such runs, five more full lines and a 9-byte
    // part line; the length goes in as decimal text.
    Bytes host(3 * 21504 + 16 * 5 + 9);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<uint8_t>(i * 151 + i / 256);
    putHost(0, host);

    const auto r = vessik({"-r", std::to_string(host.size()), "-a", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    char cell[4];
    for (std::size_t i = 0; i < host.size(); ++i)
    {
        std::snprintf(cell, sizeof cell, "%02X ", host[i]);
        expected += cell;
        if (i % 16 == 15 || i + 1 == host.size())
            expected += '\n';
    }
    EXPECT_EQ(r.out, expected);
}

TEST_F(Vessik, WritePatterns)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct Case
    {
        std::vector<std::string> args;
        Bytes pattern;
        std::size_t length;
    };
    // Each case compares a whole page of the DMA buffer, so the pattern fills the mapping and not
    // only length bytes; z decodes to 0, so "a1B2zz" tiles a1 b2 00.
    const Case cases[] = {
        {{"-w", "20", "-p", "-a", "0x1000"}, kBuiltin, 20},
        {{"-w", "8", "-p", "-d", "0102", "-a", "0x1000"}, {0x01, 0x02}, 8},
        {{"-w", "4", "-p", "-d", "123", "-a", "0x1000"}, {0x12}, 4}, // an odd digit: one byte
        {{"-w", "3", "-p", "-d", "a1B2zz", "-a", "0x1000"}, {0xa1, 0xb2, 0x00}, 3},
        {{"-w", "2", "-p", "-d", "a1b2c3", "-a", "0x1000"},
         {0xa1, 0xb2, 0x00},
         2}, // beyond the length: 0
    };
    for (const Case& c : cases)
    {
        const auto r = vessik(c.args);
        EXPECT_EQ(r.status, 0) << c.args[1] << " " << r.err;
        EXPECT_EQ(file("xdma-buffer", 0, page), repeated(c.pattern, page)) << c.args[1];
        EXPECT_EQ(file("xdma-host", 0x1000, c.length), repeated(c.pattern, c.length)) << c.args[1];
        EXPECT_EQ(ops("xdma").back()["upstream"], 1);
        EXPECT_EQ(ops("xdma").back()["len"], c.length);
    }

    // -d without -p leaves the buffer as it is.
    const auto r = vessik({"-w", "4", "-d", "ffff", "-a", "0x3000"});
    // The buffer still holds the last case's a1 b2 00 tiling, and that, not ff ff, is what reaches
    // the host.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(file("xdma-host", 0x3000, 2), (Bytes{0xa1, 0xb2}));
}

TEST_F(Vessik, ResetAndItsFailure)
{
    // -R takes over: the read and the address are parsed, but no mapping or DMA happens, and the
    // message has no newline.
    auto r = vessik({"-R", "-r", "16", "-a", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Performing reset...");
    EXPECT_TRUE(ops("xdma").empty());
    EXPECT_TRUE(ops("mmap").empty());
    EXPECT_EQ(ops("ioctl").back()["request"], "XDMA_RESET");

    // A reset ioctl that fails with EIO yields -1 and the errno text.
    engine("ok", "EIO");
    r = vessik({"--reset"});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "Failed to reset: Input/output error\n");
}

TEST_F(Vessik, ArgumentErrorsComeBeforeTheDevice)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    // Every case must fail with -22 (kInvalid) before the device is opened, which the empty open
    // log below confirms.
    const Case cases[] = {
        {{}, "No operation specified, aborting.\n"},
        {{"-p"}, "No operation specified, aborting.\n"},
        {{"-r", "0", "-a", "0"}, "Zero length read specified, aborting.\n"},
        {{"-w", "0", "-a", "0"}, "Zero length write specified, aborting.\n"},
        {{"-r", "1", "-w", "1", "-a", "0"}, "Can't accept multiple commands, aborting.\n"},
        {{"-d", "aa", "-d", "bb"}, "Can't accept multiple data arguments, aborting.\n"},
        {{"-a", "xyz", "-r", "1"}, "Couldn't parse u64 arg xyz.\n"},
        {{"-a", "-1", "-r", "1"}, "Couldn't parse u64 arg -1.\n"},
        {{"-a", "0x10z", "-r", "1"}, "Couldn't parse u64 arg 0x10z.\n"},
        {{"-a", "0x10000000000000000", "-r", "1"}, "Couldn't parse u64 arg 0x10000000000000000.\n"},
        {{"-r", "0x100000000", "-a", "0"}, "Couldn't parse u32 arg 0x100000000.\n"},
        {{"-w", " 5", "-a", "0"}, "Couldn't parse u32 arg  5.\n"},
        {{"-r", "0xffffffff", "-a", "0"}, "Length 0xffffffff does not fit a mapping, aborting.\n"},
        {{"-r", "16"}, "No host address specified, aborting.\n"},
        {{"-w", "16", "-p", "-d", "1", "-a", "0"}, "Empty data pattern, aborting.\n"},
    };
    for (const Case& c : cases)
    {
        const auto r = vessik(c.args);
        std::string args;
        for (const auto& a : c.args)
            args += a + " ";
        EXPECT_EQ(r.status, -22) << args;
        EXPECT_THAT(r.err, ::testing::EndsWith(c.err)) << args;
    }
    EXPECT_TRUE(ops("open").empty());

    // getopt reports -z itself and the run then fails the final check, so only the end of standard
    // error is compared.
    auto r = vessik({"-z"});
    EXPECT_EQ(r.status, -22);
    EXPECT_THAT(r.err, ::testing::EndsWith("No operation specified, aborting.\n"));
    // -h is acted on when reached, so the -r 0 after it is never parsed and the status is 0.
    r = vessik({"-h", "-r", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, ::testing::StartsWith(
                           "vessik performs DMA operations between the BMC and the host.\n"
                           "Usage: vessik [options]\n"));
}

TEST_F(Vessik, DeviceFailures)
{
    // A failed mapping gives -12 (kNoMemory) and a failed DMA start gives -1; both runs close the
    // device, hence two close records.
    auto r = vessik({"-r", "0x200000", "-a", "0"}); // larger than the DMA buffer
    EXPECT_EQ(r.status, -12);
    EXPECT_EQ(r.err, "Failed to mmap Invalid argument.\n");
    r = vessik({"-w", "16", "-a", "0xfffff8"}); // past the end of host memory
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.err, "Failed to start DMA operation: Invalid argument.\n");
    EXPECT_EQ(ops("close").size(), 2u);

    // An engine whose open fails with ENODEV gives -19 (kNoDevice).
    engine("ENODEV");
    r = vessik({"-r", "16", "-a", "0"});
    EXPECT_EQ(r.status, -19);
    EXPECT_EQ(r.err, "Failed to open /dev/aspeed-xdma.\n");
}

// An engine that fails the operation: no dump of what the buffer held
// before, host memory unchanged, and the failure reported.
TEST_F(Vessik, FailedOperationIsAFailure)
{
    putHost(0x2000, Bytes(16, 0xa5));
    // This leaves A5 bytes in the DMA buffer, so a failed read that dumped the buffer would show
    // them.
    auto r = vessik({"-r", "16", "-a", "0x2000"}); // the buffer now holds A5s
    ASSERT_EQ(r.status, 0);
    for (const char* completion : {"POLLERR", "POLLHUP"})
    {
        // POLLERR and POLLHUP completions must both be reported as an I/O error with status -1.
        xdma_.model["completion"] = completion;
        xdma_.write();
        r = vessik({"-r", "16", "-a", "0x3000"});
        EXPECT_EQ(r.status, -1) << completion;
        EXPECT_EQ(r.out, "") << completion;
        EXPECT_EQ(r.err, "Failed to complete DMA operation: Input/output error.\n") << completion;
        r = vessik({"-w", "16", "-p", "-a", "0x4000"});
        EXPECT_EQ(r.status, -1) << completion;
        EXPECT_EQ(r.err, "Failed to complete DMA operation: Input/output error.\n") << completion;
        // The host file ends at 0x2010, so 0x4000 reads back as zeros, which shows the failed
        // write put nothing there.
        EXPECT_EQ(file("xdma-host", 0x4000, 16), Bytes(16, 0)) << completion;
    }
    // Every open is matched by a close, failure paths included.
    EXPECT_EQ(ops("open").size(), ops("close").size());
}

// Started with standard descriptors closed, vessik does what a normal run
// does, and none of what it prints reaches the device: the DMA buffer holds
// only what the DMA put there.
TEST_F(Vessik, ClosedStandardDescriptorsKeepOutputOffTheDevice)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    Bytes read(page); // a dump longer than stdio's buffer: written while the device is open
    for (std::size_t i = 0; i < read.size(); ++i)
        read[i] = static_cast<uint8_t>(i * 13 + 5);
    putHost(0x2000, read);
    const std::vector<std::string> dump{"-r", std::to_string(page), "-a", "0x2000"};
    const std::vector<std::string> failing{"-w", "16", "-p", "-a", "0xfffff8"}; // past host memory
    struct Case
    {
        std::vector<int> closed;
        const std::vector<std::string>& args;
        int status;
        Bytes buffer;
    };
    // The page-long dump exercises standard output; the failing write exercises standard error and
    // leaves the -p fill in the buffer.
    const Case cases[] = {
        {{1}, dump, 0, read},
        {{1, 2}, dump, 0, read},
        {{2}, failing, -1, repeated(kBuiltin, page)},
        {{0, 1, 2}, failing, -1, repeated(kBuiltin, page)},
    };
    // The log and buffer are removed first so each run is compared from scratch. pid and fd are
    // dropped because they differ between runs: closed descriptors shift the numbers open returns.
    auto run = [&](const Case& c, const std::vector<int>& closed) {
        std::remove(logPath.c_str());
        std::remove((dir + "/xdma-buffer").c_str());
        const auto r = vessik(c.args, {.closed = closed});
        EXPECT_EQ(r.status, c.status);
        std::vector<json> lines = readLog(logPath);
        for (json& line : lines)
        {
            line.erase("pid");
            line.erase("fd");
        }
        return lines;
    };
    for (const Case& c : cases)
    {
        // Shell notation for the closed descriptors, used only in failure messages.
        std::string closed;
        for (const int fd : c.closed)
            closed += std::to_string(fd) + ">&- ";
        const auto normal = run(c, {});
        // The closed run must log the same operations as the normal one, and the buffer holds only
        // DMA data or the fill, never printed text.
        EXPECT_EQ(run(c, c.closed), normal) << closed;
        EXPECT_EQ(file("xdma-buffer", 0, page), c.buffer) << closed;
    }
}

} // namespace
