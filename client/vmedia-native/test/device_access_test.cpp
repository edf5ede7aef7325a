// The functions behind the natives, without a JVM.

#include <vmdisk/device_io.hpp>
#include <vmdisk/device_list.hpp>
#include <vmdisk/linux-cdrom.hpp>
#include <vmdisk/linux-disk.hpp>
#include <vmdisk/utf16.hpp>

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <future>
#include <string>
#include <thread>

// A test shim over pread and BLKGETSIZE64 for one descriptor: its reads
// return shortBy bytes fewer than asked, and its size is size (or cannot be
// taken).
namespace shim
{
// This is the descriptor the shim acts on, and -1 passes every call to the real functions. Tests
// set it and reset it to -1 when done, because these globals persist from test to test.
int fd = -1;
// This is subtracted from each read's count, floored at 0: asking for 16 with shortBy 4 gives a
// 12-byte pread.
size_t shortBy = 0;
// false makes BLKGETSIZE64 fail with ENOTTY, as it does on a regular file.
bool haveSize = true;
uint64_t size = 0;
} // namespace shim

// Defined in the test binary, this pread stands in for the one the code under test calls.
// dlsym(RTLD_NEXT) finds the C library's own pread, which does the actual read.
extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    using Fn = ssize_t (*)(int, void*, size_t, off_t);
    static const auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pread"));
    if (shim::fd >= 0 && fd == shim::fd)
        count -= std::min(count, shim::shortBy);
    return real(fd, buf, count, offset);
}

// The variadic argument is taken as a pointer, which is what BLKGETSIZE64 expects. The same value
// is forwarded as the third argument for any other request.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (shim::fd >= 0 && fd == shim::fd && request == BLKGETSIZE64)
    {
        if (!shim::haveSize)
        {
            errno = ENOTTY;
            return -1;
        }
        *static_cast<uint64_t*>(arg) = shim::size;
        return 0;
    }
    using Fn = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}

namespace
{

using namespace vmdisk;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Counts the entries of /proc/self/fd, which include ".", ".." and the directory's own descriptor.
// These extra entries are the same on both counts, so only the difference between two calls means
// anything.
int openDescriptors()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd"))
    {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// In the third case the empty line and "sdb" without a TYPE are skipped, loop0's type matches
// neither list, and the second sda is ignored. sdc, on a last line without a newline, gets an
// empty model.
TEST(DeviceList, LinesByType)
{
    struct Case
    {
        const char* name;
        std::string listing;
        DeviceMap disks, roms;
    } cases[] = {
        {"one blank between columns",
         "sda disk Model A\nsr0 rom Drive B\nfd0 disk\n",
         {{"sda", " Model A"}},
         {{"sr0", " Drive B"}}},
        {"padded columns kept in the model",
         "sda  disk   WDC  WD10 \nsr0  rom\tDVD\nsr1  rom    BD\n",
         {{"sda", "   WDC  WD10 "}},
         {{"sr0", "\tDVD"}, {"sr1", "    BD"}}},
        {"first entry of a name wins, odd lines skipped",
         "sda disk first\n\nsdb\nsda disk second\nloop0 loop\nfdx rom R\nsdc disk",
         {{"sda", " first"}, {"sdc", ""}},
         {{"fdx", " R"}}},
    };
    // Disks skip names that start with "fd" and roms skip none, so fd0 is left out of the disks
    // while fdx still lands among the roms.
    for (const auto& c : cases)
    {
        DeviceMap disks, roms;
        addDevices(c.listing, "disk", "fd", disks);
        addDevices(c.listing, "rom", nullptr, roms);
        EXPECT_EQ(disks, c.disks) << c.name;
        EXPECT_EQ(roms, c.roms) << c.name;
    }
}

// The 300-byte line is longer than execCmd's 127-byte chunks, so this checks that the pieces are
// joined. exit 1 and exit 128 keep the output, while exit 126, 127 for the missing command, and
// 129 drop it.
TEST(DeviceList, CommandOutputAndStatus)
{
    std::string longLine(300, 'x');
    EXPECT_EQ(execCmd(("printf '" + longLine + "\\nsda disk M\\n'").c_str()),
              longLine + "\nsda disk M\n");
    EXPECT_EQ(execCmd("echo partial; exit 1"), "partial\n");
    EXPECT_EQ(execCmd("exit 126"), std::nullopt);
    // Here the shell itself is killed, so WIFEXITED is false.
    EXPECT_EQ(execCmd("echo partial; kill -9 $$"), std::nullopt);
    // The command is killed and its shell reports it as 128 + the signal.
    EXPECT_EQ(execCmd("echo partial; sh -c 'kill -9 $$'"), std::nullopt);
    EXPECT_EQ(execCmd("echo partial; exit 129"), std::nullopt);
    EXPECT_EQ(execCmd("echo partial; exit 128"), "partial\n");
    EXPECT_EQ(execCmd("no-such-command-here 2>/dev/null"), std::nullopt);
}

// Java strings from lsblk's bytes: UTF-8 to UTF-16, each maximal ill-formed
// subsequence replaced by one U+FFFD.
TEST(DeviceList, TextsAsUtf16)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"ASCII and a blank", " Model A", u" Model A"},
        {"two and three bytes", "Caf\xc3\xa9 \xe2\x82\xac", u"Caf\u00e9 \u20ac"},
        {"four bytes: a surrogate pair", "Disk \xf0\x9f\x92\xbe X", u"Disk \U0001F4BE X"},
        {"a Latin-1 byte", "80\xb0 C", u"80\ufffd C"},
        {"cut short at the end", "ab\xe2\x82", u"ab\ufffd"},
        {"cut short inside", "\xf0\x9f\x92X", u"\ufffdX"},
        {"overlong", "\xc0\xaf\xe0\x80\xaf", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
        {"a surrogate", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},
        {"the last code point", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"a NUL byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // Worked example: "\xc0\xaf\xe0\x80\xaf" gives five U+FFFD. C0 and AF begin no sequence, E0
    // rejects 80 because its second byte must be at least A0, and then the lone 80 and AF follow.
    // In "\xf0\x9f\x92X" the three bytes taken make one U+FFFD, and X is decoded afresh.
    for (const Case& c : cases)
        EXPECT_EQ(utf16(c.bytes), c.text) << c.name;
}

// A regular 5 GiB sparse file stands in for a device. The transfer functions take its descriptor
// directly, since openDevice would refuse a regular file.
class DeviceIo : public testing::Test
{
  protected:
    void SetUp() override
    {
        fd = ::open((dir.path() + "/image").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{5} << 30), 0); // sparse, above 4 GiB
    }
    void TearDown() override { ::close(fd); }

    sim::TempDir dir{"vmdisk"};
    int fd = -1;
};

TEST_F(DeviceIo, TransfersAboveFourGiB)
{
    // This is 4294967292, so the 8 bytes cover offsets 4294967292 to 4294967299.
    const int64_t across = (int64_t{1} << 32) - 4; // both sides of 4 GiB
    char out[] = "ABCDEFGH";
    size_t count = 0;
    ASSERT_TRUE(writeDataToDisk(fd, out, 8, across, 8, count));
    EXPECT_EQ(count, 8u);
    char check[8] = {};
    ASSERT_EQ(::pread(fd, check, 8, across), 8);
    EXPECT_EQ(std::string(check, 8), "ABCDEFGH");
    EXPECT_EQ(::pread(fd, check, 4, 0), 4);
    EXPECT_EQ(std::string(check, 4), std::string(4, '\0')); // not wrapped to 32 bits

    char in[16] = {};
    // The read at across + 2 gets all 6 bytes, so no size is asked for.
    ASSERT_TRUE(readDataFromCDRom(fd, in, sizeof in, across + 2, 6, count));
    EXPECT_EQ(std::string(in, count), "CDEFGH");
    // At and across the end of a device of the image's size.
    shim::fd = fd;
    shim::size = uint64_t{5} << 30;
    // At offset 5 GiB, pread returns 0 bytes, and offset plus 0 is not below the shimmed size, so
    // the read counts as whole with count 0. Three bytes before the end, 3 bytes come back and the
    // other 13 of the buffer are zeroed.
    EXPECT_TRUE(readDataFromDisk(fd, in, sizeof in, int64_t{5} << 30, 16, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(readDataFromDisk(fd, in, sizeof in, (int64_t{5} << 30) - 3, 16, count));
    EXPECT_EQ(count, 3u);
    shim::fd = -1;
}

// A read that got fewer bytes than asked is whole only when it reached the
// device's end: the rest is zeros then.
TEST_F(DeviceIo, ShortReadIsWholeOnlyAtTheEnd)
{
    // Writes 16 known bytes at 4096. With shortBy 4, each 16-byte read gets "0123456789ab", which
    // is 12 bytes.
    ASSERT_EQ(::pwrite(fd, "0123456789abcdef", 16, 4096), 16);
    struct Case
    {
        const char* name;
        uint64_t size;
        bool haveSize;
        int64_t offset;
        bool whole;
        std::string bytes;
    };
    // Only the third case is whole, because 4096 + 12 = 4108 is not below the size 4108. At 1 MiB
    // the read stopped inside the device, size 0 means there is nothing to read, and an unknown
    // size cannot show the end was reached.
    const Case cases[] = {
        {"inside the device", 1 << 20, true, 4096, false, ""},
        {"device size now 0", 0, true, 4096, false, ""},
        {"up to the end", 4096 + 12, true, 4096, true,
         std::string("0123456789ab") + '\0' + '\0' + '\0' + '\0'},
        {"size unknown", 4096 + 12, false, 4096, false, ""},
    };
    for (const Case& c : cases)
    {
        shim::fd = fd;
        shim::shortBy = 4;
        shim::size = c.size;
        shim::haveSize = c.haveSize;
        // Both read functions share one signature, so they are walked as function pointers. Each
        // must print nothing, because a short read is not an error.
        for (auto read : {readDataFromDisk, readDataFromCDRom})
        {
            char buf[16];
            std::memset(buf, '-', sizeof buf);
            size_t count = 0;
            CaptureStdout();
            const bool whole = read(fd, buf, sizeof buf, c.offset, 16, count);
            EXPECT_EQ(GetCapturedStdout(), "") << c.name;
            EXPECT_EQ(whole, c.whole) << c.name;
            if (c.whole)
            {
                EXPECT_EQ(std::string(buf, sizeof buf), c.bytes) << c.name;
            }
        }
    }
    shim::fd = -1;
}

TEST_F(DeviceIo, RefusedTransfersAndTheirMessages)
{
    char buf[4] = {'k', 'e', 'e', 'p'};
    size_t count = 99;
    CaptureStdout();
    // Lengths 5 and -1 fail fits() against the 4-byte buffer before any transfer. pread rejects
    // offset -1, and descriptor -1 gives EBADF. Each refusal prints one line.
    EXPECT_FALSE(readDataFromDisk(fd, buf, sizeof buf, 0, 5, count));
    EXPECT_FALSE(readDataFromCDRom(fd, buf, sizeof buf, 0, -1, count));
    EXPECT_FALSE(writeDataToDisk(fd, buf, sizeof buf, 0, 5, count));
    EXPECT_FALSE(readDataFromDisk(fd, buf, sizeof buf, -1, 4, count));
    EXPECT_FALSE(readDataFromDisk(-1, buf, sizeof buf, 0, 4, count));
    EXPECT_FALSE(writeDataToDisk(-1, buf, sizeof buf, 0, 4, count));
    EXPECT_EQ(GetCapturedStdout(), "---error reading from disk: Invalid argument\n"
                                   "---error reading from disk: Invalid argument\n"
                                   "---error writing to disk: Invalid argument\n"
                                   "---error reading from disk: Invalid argument\n"
                                   "---error reading from disk: Bad file descriptor\n"
                                   "---error writing to disk: Bad file descriptor\n");
    // done() sets count only on success, and no read filled the buffer, so both keep their first
    // values.
    EXPECT_EQ(std::string(buf, 4), "keep");
    EXPECT_EQ(count, 99u);
    struct stat st
    {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // The fixture's file is only truncated, so zero allocated blocks shows that the refused write
    // stored nothing.
    EXPECT_EQ(st.st_blocks, 0); // nothing written
}

// Both kinds of open of one name: their descriptors and messages.
struct Opens
{
    int disk, rom;
    std::string out;
};

// Any descriptor that did open is closed, so openDescriptors() sees no leak from this helper
// itself.
Opens openBoth(const std::string& name)
{
    CaptureStdout();
    Opens o{openPhysicalDrive(name.c_str()), openCDRom(name.c_str()), ""};
    o.out = GetCapturedStdout();
    for (int fd : {o.disk, o.rom})
        if (fd >= 0)
            ::close(fd);
    return o;
}

std::string messages(const char* disk, const char* rom)
{
    return std::string("---open physical drive error: ") + disk + "\n---open cdrom error: " + rom +
           "\n";
}

// Only a block device under "/dev/" opens: a name with a "." or ".."
// component is refused before the open, anything else at the path after it.
// "/dev/fd/N" reaches this test's own descriptor N.
TEST(DeviceOpen, OnlyBlockDevicesUnderDev)
{
    sim::TempDir dir("vmdisk-open");
    const std::string victim = dir.path() + "/victim";
    const int file = ::open(victim.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::write(file, "keep", 4), 4);
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fifoEnds = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK); // a reader and a writer

    struct Case
    {
        std::string name;
        const char* error;
        const char* romError = nullptr; // else error
    };
    const char* badName = "Invalid argument";
    const char* notBlock = "Block device required";
    // victim is an absolute path, so ".." + victim puts ".." first, which would climb out of
    // /dev/. "fd/N" goes through /dev/fd to the test's own files, a regular file and a FIFO; both
    // open and are then refused as not block devices.
    const Case cases[] = {
        {".." + victim, badName},
        {"../.." + victim, badName},
        {"./null", badName},
        {"null/.", badName},
        {"fd/./" + std::to_string(file), badName},
        {"null", notBlock},
        {"fd", "Is a directory", notBlock}, // read-write opens of a directory fail
        {"", "Is a directory", notBlock},   // "/dev/" itself
        {"fd/" + std::to_string(file), notBlock},
        {"fd/" + std::to_string(fifoEnds), notBlock},
        {"cciss/c0d0", "No such file or directory"}, // a "/" inside is a name
        {"no-such-device", "No such file or directory"},
        {std::string(300, 'n'), "File name too long"},
    };
    // Counting before and after shows that opens refused after open() still close their
    // descriptor.
    const int before = openDescriptors();
    for (const Case& c : cases)
    {
        const Opens o = openBoth(c.name);
        EXPECT_EQ(o.disk, -1) << "name \"" << c.name << '"';
        EXPECT_EQ(o.rom, -1) << "name \"" << c.name << '"';
        // A read-write open of a directory fails in open() itself with EISDIR. The read-only open
        // succeeds and is then refused by the block-device check.
        EXPECT_EQ(o.out, messages(c.error, c.romError ? c.romError : c.error))
            << "name \"" << c.name << '"';
    }
    EXPECT_EQ(openDescriptors(), before);
    char text[8] = {};
    // The victim still holds its 4 bytes, so no refused name reached it.
    EXPECT_EQ(::pread(file, text, sizeof text, 0), 4);
    EXPECT_STREQ(text, "keep");
    ::close(fifoEnds);
    ::close(file);
}

// A FIFO without a writer: a blocking read-only open would wait for one.
TEST(DeviceOpen, FifoWithoutWriterDoesNotHangTheOpen)
{
    sim::TempDir dir("vmdisk-fifo");
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the reader without blocking lets a writer be opened later without waiting. openCDRom
    // reopens the FIFO read-only through the name "fd/N".
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string name = "fd/" + std::to_string(reader);
    std::promise<int> opened;
    std::future<int> result = opened.get_future();
    std::string out;
    // The open runs on its own thread so that a hang can be detected, and the stdout capture wraps
    // the call inside that thread.
    std::thread open([&] {
        CaptureStdout();
        const int fd = openCDRom(name.c_str());
        out = GetCapturedStdout();
        opened.set_value(fd);
    });
    // Three seconds without a result counts as a hang. A writer is then opened so that the blocked
    // open returns and the thread can be joined.
    const bool late = result.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
    int writer = -1;
    if (late) // lets the open go on
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    open.join();
    EXPECT_FALSE(late) << "the open of a FIFO without a writer still waiting after 3 s";
    const int fd = result.get();
    EXPECT_EQ(fd, -1);
    // With O_NONBLOCK the open succeeds at once, and the fstat check refuses the FIFO with
    // ENOTBLK.
    EXPECT_EQ(out, "---open cdrom error: Block device required\n");
    if (fd >= 0)
        ::close(fd);
    if (writer >= 0)
        ::close(writer);
    ::close(reader);
}

TEST_F(DeviceIo, SizeOnlyOfABlockDevice)
{
    uint64_t size = 7;
    // BLKGETSIZE64 fails on a regular file; shim::fd is -1 here, so the real ioctl runs. size
    // keeps 7 because deviceSize assigns it only on success.
    EXPECT_FALSE(getCDRomSize(fd, size)); // a regular file
    EXPECT_FALSE(getPhysicalDriveSize(-1, size));
    EXPECT_EQ(size, 7u);
}

} // namespace
