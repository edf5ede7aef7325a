/*
 * Checks the on-disk warning summary through getSummaryAt, addSummaryAt and clearSummaryAt, each
 * given an explicit path under a fresh temporary directory. The record is 19 entries, each two
 * little-endian u16 counters named first and second, 76 bytes in all. Each test seeds the file
 * with writeRaw or with earlier calls, acts on it, then reads it back through read() or as raw
 * bytes. Together the tests pin down the counting rules, saturation, how missing, short and
 * non-regular files are handled, and what the output holds after a failed open or read.
 */
#include <sorrel/warning_summary.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <sim/loaded_fifo.hpp>
#include <sim/temp_dir.hpp>

namespace fs = std::filesystem;

namespace
{

class SummaryFile : public ::testing::Test
{
  protected:
    // Fills the output with 0xAA first, so any byte the call leaves unwritten shows up as 0xAA
    // (0xAAAA per counter) instead of passing as zero; the call itself must return 0.
    WarningSummary read()
    {
        WarningSummary s;
        std::memset(&s, 0xAA, sizeof s);
        EXPECT_EQ(sorrel::getSummaryAt(path_.c_str(), &s), 0);
        return s;
    }
    // Replaces the whole file: the stream truncates on open, so a shorter vector leaves a shorter
    // file.
    void writeRaw(const std::vector<unsigned char>& bytes)
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    // Declared before dir_ and path_, which are built from it in declaration order.
    sim::TempDir tmp_{"summary"};
    const std::string dir_ = tmp_.path(), path_ = dir_ + "/summary.dat";
};

// One row of the update table: the two counters of entry index before and after a single
// addSummaryAt(index, type, action).
struct UpdateCase
{
    unsigned char index, type, action;
    uint16_t firstBefore, secondBefore;
    uint16_t firstAfter, secondAfter;
};

} // namespace

TEST_F(SummaryFile, UpdateRules)
{
    // Read from the rows: type 1 drives first and type 2 drives second. Action 0 adds one up to
    // 255, action 1 subtracts one down to 0, and any other action sets that counter to 0. On
    // entries 3, 4, 17 and 18, type 1 with action 0 sets first to 1 instead of counting, so on
    // entry 4 a 5 becomes 1.
    const UpdateCase cases[] = {
        // index type action  before    after
        {5, 1, 0, 0, 7, 1, 7},                            // count up
        {5, 1, 0, 255, 0, 255, 0},                        // not above 255
        {5, 1, 1, 3, 1, 2, 1},                            // count down
        {5, 1, 1, 0, 0, 0, 0},                            // not below 0
        {5, 1, 2, 9, 4, 0, 4},                            // reset first only
        {5, 1, 200, 9, 4, 0, 4},                          // any other action resets
        {9, 2, 0, 1, 254, 1, 255},                        // second counter
        {9, 2, 0, 1, 255, 1, 255}, {9, 2, 1, 6, 0, 6, 0}, // second stays 0
        {9, 2, 7, 6, 8, 6, 0},     {3, 1, 0, 0, 0, 1, 0}, // flag entries are set to 1
        {3, 1, 0, 1, 0, 1, 0},     {4, 1, 0, 5, 0, 1, 0},
        {17, 1, 0, 0, 0, 1, 0},    {3, 2, 0, 0, 1, 0, 2}, // flag rule is for type 1 only
        {3, 1, 1, 1, 0, 0, 0},     {9, 5, 0, 4, 4, 4, 4}, // unknown type changes nothing
        {18, 1, 0, 0, 0, 1, 0},                           // last entry
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << int(c.index) << " type " << int(c.type)
                                        << " action " << int(c.action));
        // Each row starts from a fully rewritten 76-byte file, so rows do not depend on each
        // other.
        WarningSummary before{};
        before.entry[c.index] = {c.firstBefore, c.secondBefore};
        // Written after the case entry, so a row with index 0 would overwrite it; that is why the
        // check below skips index 0.
        before.entry[0] = {11, 12}; // another entry must survive
        std::vector<unsigned char> raw(sizeof before);
        std::memcpy(raw.data(), &before, sizeof before);
        writeRaw(raw);

        EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), c.index, c.type, c.action), 0);
        WarningSummary after = read();
        EXPECT_EQ(after.entry[c.index].first, c.firstAfter);
        EXPECT_EQ(after.entry[c.index].second, c.secondAfter);
        if (c.index != 0)
        {
            EXPECT_EQ(after.entry[0].first, 11);
            EXPECT_EQ(after.entry[0].second, 12);
        }
        // An update rewrites in place: the file neither grows nor shrinks.
        EXPECT_EQ(fs::file_size(path_), 76u);
    }
}

TEST_F(SummaryFile, CountsSaturateAt255)
{
    // Starts with no file at all, so the first call must create it; 300 steps go 45 past 255.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(sorrel::addSummaryAt(path_.c_str(), 5, 1, 0), 0);
    EXPECT_EQ(read().entry[5].first, 255);
}

TEST_F(SummaryFile, StoredLittleEndianAtTheEntrysOffset)
{
    sorrel::addSummaryAt(path_.c_str(), 9, 1, 0);
    sorrel::addSummaryAt(path_.c_str(), 9, 2, 0);
    sorrel::addSummaryAt(path_.c_str(), 9, 2, 0);
    std::ifstream in(path_, std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(raw.size(), 76u);
    // Entry 9 starts at byte 36 (9 * 4). After first=1 and second=2 its bytes read 1,0 and 2,0.
    EXPECT_EQ(std::vector<unsigned char>(raw.begin() + 36, raw.begin() + 40),
              (std::vector<unsigned char>{1, 0, 2, 0}));
}

TEST_F(SummaryFile, MissingFileReadsZerosAndIsCreated)
{
    // Reading a missing file succeeds with all zeros and leaves an empty file behind, not a
    // 76-byte one.
    WarningSummary s = read();
    EXPECT_EQ(s.entry[0].first, 0);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(fs::file_size(path_), 0u);
    for (const auto& e : s.entry)
    {
        EXPECT_EQ(e.first, 0);
        EXPECT_EQ(e.second, 0);
    }
}

TEST_F(SummaryFile, ShortFileReadsItsBytesThenZeros)
{
    // Bytes 1 to 40 cover entries 0 to 9; bytes 0 and 1 (values 1 and 2) make entry 0's first
    // counter 0x0201.
    std::vector<unsigned char> raw(40);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<unsigned char>(i + 1);
    writeRaw(raw);
    WarningSummary s = read();
    unsigned char bytes[76];
    std::memcpy(bytes, &s, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, raw.data(), 40), 0);
    for (size_t i = 40; i < 76; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    // Adding to the last entry fills the file out to 76 bytes and keeps the first 40.
    EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), 18, 2, 0), 0);
    EXPECT_EQ(fs::file_size(path_), 76u);
    EXPECT_EQ(read().entry[0].first, 0x0201);
}

TEST_F(SummaryFile, ClearWritesZeros)
{
    sorrel::addSummaryAt(path_.c_str(), 5, 1, 0);
    EXPECT_EQ(sorrel::clearSummaryAt(path_.c_str()), 0);
    WarningSummary s = read();
    WarningSummary zero{};
    // Compared byte by byte against a value-initialised record, so any non-zero byte left behind
    // fails.
    EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
}

TEST_F(SummaryFile, IndexPastTheRecordFailsWithoutTouchingTheFile)
{
    // Both calls fail before anything is opened: no file appears, even for index 255.
    EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), 19, 1, 0), -1);
    EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), 255, 2, 0), -1);
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SummaryFile, OpenFailureLeavesOutputAsPassed)
{
    std::string missing = dir_ + "/no/such/dir/summary.dat";
    // The open fails because the directory does not exist, and the output keeps its 0xAA bytes;
    // the read-error test below gets zeros instead.
    WarningSummary s;
    std::memset(&s, 0xAA, sizeof s);
    EXPECT_EQ(sorrel::getSummaryAt(missing.c_str(), &s), -1);
    EXPECT_EQ(s.entry[0].first, 0xAAAA);
    EXPECT_EQ(sorrel::addSummaryAt(missing.c_str(), 5, 1, 0), -1);
    EXPECT_EQ(sorrel::clearSummaryAt(missing.c_str()), -1);
}

TEST_F(SummaryFile, RefusesWhatIsNoRegularFile)
{
    // Each call fails at once instead of waiting in open() for a writer.
    alarm(20);
    WarningSummary s;
    {
        // Its writer holds a whole summary: only the type check refuses it.
        sim::LoadedFifo fifo(path_, std::vector<unsigned char>(sizeof s, 0));
        EXPECT_EQ(sorrel::getSummaryAt(path_.c_str(), &s), -1) << "fifo";
        fifo.reload();
        EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), 5, 1, 0), -1) << "fifo";
        fifo.reload();
        EXPECT_EQ(sorrel::clearSummaryAt(path_.c_str()), -1) << "fifo";
    }
    fs::remove(path_);
    // A character device opens, seeks and reads like a file.
    EXPECT_EQ(sorrel::getSummaryAt("/dev/zero", &s), -1) << "device";
    EXPECT_EQ(sorrel::addSummaryAt("/dev/zero", 5, 1, 0), -1) << "device";
    writeRaw(std::vector<unsigned char>(sizeof s, 0));
    // A regular 76-byte file reached through a symlink is still refused, so the check looks at the
    // path itself, not at its target.
    fs::rename(path_, path_ + ".kept");
    fs::create_symlink(path_ + ".kept", path_);
    EXPECT_EQ(sorrel::getSummaryAt(path_.c_str(), &s), -1) << "link";
    EXPECT_EQ(sorrel::addSummaryAt(path_.c_str(), 5, 1, 0), -1) << "link";
    // Cancels the pending alarm so it cannot fire during a later test.
    alarm(0);
}

TEST(SummaryReadError, AddWritesNothingAndFails)
{
    // Reading offset 0 of the process's own memory fails with EIO.
    const char* path = "/proc/self/mem";
    // Skips where the process may not open its own memory for both reading and writing.
    if (access(path, R_OK | W_OK) != 0)
        GTEST_SKIP() << "no " << path;
    EXPECT_EQ(sorrel::addSummaryAt(path, 5, 1, 0), -1);
    WarningSummary s;
    std::memset(&s, 0xAA, sizeof s);
    EXPECT_EQ(sorrel::getSummaryAt(path, &s), -1);
    // A failed read, unlike a failed open, returns with entry 0 zeroed rather than left at 0xAA.
    EXPECT_EQ(s.entry[0].first, 0);
}
