// The repository operations on a temporary directory. Built against both
// layouts; the writer's tests only where the build has it.
#include <compbook/compbook.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <sim/loaded_fifo.hpp>
#include <sim/temp_dir.hpp>

namespace fs = std::filesystem;
using testing::HasSubstr;
using Bytes = std::vector<uint8_t>;

// Found by argument lookup, so beside CompRepoInfo_T.
static bool operator==(const CompRepoInfo_T& a, const CompRepoInfo_T& b)
{
    // Compares all five fields, so an expectation fails on any header field that differs, lastSlot
    // included.
    return a.recordSize == b.recordSize && a.maxCount == b.maxCount &&
           a.currentCount == b.currentCount && a.lastRecordId == b.lastRecordId &&
           a.lastSlot == b.lastSlot;
}

// gtest calls this to print a header in a failure message, in field order recordSize, maxCount,
// currentCount, lastRecordId, lastSlot, the same order as the brace initialisers the tests use.
static void PrintTo(const CompRepoInfo_T& h, std::ostream* os)
{
    *os << "{" << h.recordSize << ", " << h.maxCount << ", " << h.currentCount << ", "
        << h.lastRecordId << ", " << h.lastSlot << "}";
}

namespace
{

// Record size of every stored record; the header test reads it back as 151 from the header's first
// two bytes.
constexpr unsigned R = compBookEventSize;

// Reads four bytes in host order; an offset whose four bytes would pass the end yields 0, so a
// short or missing file fails the check instead of reading past the vector.
uint32_t u32At(const Bytes& b, size_t offset)
{
    uint32_t v = 0;
    if (offset + 4 <= b.size())
        std::memcpy(&v, b.data() + offset, 4);
    return v;
}

// The struct is zeroed first, so the id and stamp fields start at 0 and strncpy pads the text with
// zeros; the find test reads that text back at byte 23.
Bytes event(const char* text = "slot 3 offline")
{
    CompBookEvent_T e{};
    e.recordLength = R;
    e.category = 5;
    e.flag = 1;
    std::strncpy(e.text, text, sizeof e.text);
    Bytes b(R);
    std::memcpy(b.data(), &e, R);
    return b;
}

// The record head is the 32-bit id at byte 0 and the 32-bit length at byte 4; b is taken by value,
// so the caller's vector is unchanged.
Bytes withHead(Bytes b, uint32_t id, uint32_t length)
{
    std::memcpy(b.data(), &id, 4);
    std::memcpy(b.data() + 4, &length, 4);
    return b;
}

class Repository : public ::testing::Test
{
  protected:
    const char* dir() const { return dir_.c_str(); }
    // Component numbers are zero-padded to three digits, so component 9 gives 009_Hdr.dat under
    // dir_, which already ends in a slash.
    std::string headerFile(int comp) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%03d_Hdr.dat", comp);
        return dir_ + name;
    }
    // Component 9, file 5 gives 009_000005.dat; the slot layout in storeUpTo decides which file a
    // record lands in.
    std::string recordFile(int comp, unsigned n) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%03d_%06u.dat", comp, n);
        return dir_ + name;
    }
    // A missing file yields an empty vector, which u32At then reads as 0.
    static Bytes bytesOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the next operation opens the file.
    static void put(const std::string& path, const Bytes& b, bool append = false)
    {
        std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc))
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Names and contents of every entry directly under base_; comparing two snapshots shows that a
    // refused call left every file as it was.
    std::map<std::string, Bytes> snapshot() const
    {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(base_))
            files[entry.path().filename()] = bytesOf(entry.path());
        return files;
    }

    // Drops what the operations print, also when nested.
    struct Quiet
    {
        // Only the outermost Quiet starts a capture, because gtest's stdout capture cannot be
        // nested and header() and setHeader() also run inside storeUpTo's own Quiet.
        explicit Quiet(int& depth) : depth_(depth)
        {
            if (depth_++ == 0)
                testing::internal::CaptureStdout();
        }
        ~Quiet()
        {
            // The capture ends, and its text is dropped, only when the outermost Quiet goes.
            if (--depth_ == 0)
                testing::internal::GetCapturedStdout();
        }
        // Refers to the fixture's quietDepth_, the one count shared by all nested Quiet objects.
        int& depth_;
    };

    // On failure the expectation fails and the zeroed struct is returned.
    CompRepoInfo_T header(int comp)
    {
        CompRepoInfo_T h{};
        Quiet quiet(quietDepth_);
        EXPECT_EQ(compbook::GetCompBook(dir(), comp, &h), 0);
        return h;
    }
    void setHeader(int comp, CompRepoInfo_T h)
    {
        Quiet quiet(quietDepth_);
        EXPECT_EQ(compbook::UpdateCompBook(dir(), comp, h), 0);
    }

    // Stores records until the component's last id is lastId: through the
    // writer where the build has one, else laid out as the writer does.
    void storeUpTo(int comp, uint32_t lastId)
    {
        Quiet quiet(quietDepth_);
        // Continues from the header's last id, so successive calls only add ids; a lastId at or
        // below it stores nothing.
        for (uint32_t id = header(comp).lastRecordId + 1; id <= lastId; ++id)
        {
            Bytes rec = event();
#ifdef COMPBOOK_TOSKAR
            // ASSERT returns only from storeUpTo, so the calling test runs on.
            ASSERT_EQ(compbook::AddCompBook(dir(), comp, rec.data()), 0);
#else
            CompRepoInfo_T h = header(comp);
            // Ids map to slots 1..maxCount: with maxCount 1000, id 1000 takes slot 1000 and id
            // 1001 wraps to slot 1.
            uint32_t slot = id % h.maxCount ? id % h.maxCount : h.maxCount;
            // The slot goes to file slot/100; file 0 has no slot 0, so its slots 1..99 sit at
            // positions 0..98, slots 100..199 at positions 0..99 of file 1, and slot 1000 at
            // position 0 of file 10.
            uint32_t position = slot < 100 ? slot - 1 : slot % 100;
            rec = withHead(rec, id, R);
            // Opening for in and out keeps the records already in the file; this fails when the
            // file does not exist, so it is then created with out alone.
            std::fstream f(recordFile(comp, slot / 100),
                           std::ios::binary | std::ios::in | std::ios::out);
            if (!f.is_open())
                f.open(recordFile(comp, slot / 100), std::ios::binary | std::ios::out);
            // Seeking past the end extends the file, so slots can be written in any order.
            f.seekp(position * R);
            f.write(reinterpret_cast<const char*>(rec.data()), R);
            f.close();
            // The count stops at maxCount once the ring has wrapped.
            if (h.currentCount < h.maxCount)
                ++h.currentCount;
            h.lastRecordId = id;
            h.lastSlot = slot;
            ASSERT_EQ(compbook::UpdateCompBook(dir(), comp, h), 0);
#endif
        }
    }

    int find(int comp, uint32_t id, Bytes& out)
    {
        // The 0xAA fill marks every byte the read leaves untouched.
        out.assign(R, 0xAA);
        testing::internal::CaptureStdout();
        int rc = compbook::GetCompBookEvt(dir(), comp, id, out.data());
        testing::internal::GetCapturedStdout();
        return rc;
    }
    int bulk(int comp, uint32_t start, uint32_t& count, Bytes& out)
    {
        // Room for 100 records, the most one record file holds; count starts at a value no case
        // expects, so a read that leaves it unset is caught.
        out.assign(100 * R, 0xAA);
        count = 12345;
        testing::internal::CaptureStdout();
        int rc = compbook::GetAllCompBookEvt(dir(), comp, start, &count, out.data());
        // Kept for the tests that check the printed messages.
        output_ = testing::internal::GetCapturedStdout();
        return rc;
    }

    // Declared before base_ and dir_, which are initialised from it in declaration order.
    sim::TempDir tmp_{"compbook"};
    const std::string base_ = tmp_.path(), dir_ = base_ + "/";
    std::string output_;
    int quietDepth_ = 0;
};

} // namespace

TEST_F(Repository, HeaderFileHasTheBuildsLayout)
{
#ifdef COMPBOOK_TOSKAR
    // In this layout two bytes of padding follow the 16-bit record size before the four 32-bit
    // fields.
    const size_t size = 20, offsets[] = {4, 8, 12, 16};
#else
    // In this layout the 32-bit fields follow the 16-bit record size directly.
    const size_t size = 18, offsets[] = {2, 6, 10, 14};
#endif
    setHeader(9, {R, 1000, 7, 8, 9});
    Bytes b = bytesOf(headerFile(9));
    ASSERT_EQ(b.size(), size);
    // The record size is read as 16 bits, low byte first.
    EXPECT_EQ(b[0] | b[1] << 8, 151);
    EXPECT_EQ(u32At(b, offsets[0]), 1000u);
    EXPECT_EQ(u32At(b, offsets[1]), 7u);
    EXPECT_EQ(u32At(b, offsets[2]), 8u);
    EXPECT_EQ(u32At(b, offsets[3]), 9u);
    if (size == 20)
    {
        EXPECT_EQ(b[2] | b[3], 0) << "padding is written as zero";
    }
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 7, 8, 9}));

    // A short header reads its missing bytes as zero.
    b.resize(offsetof(CompRepoInfo_T, currentCount));
    // Cut at currentCount, the file keeps only recordSize and maxCount.
    put(headerFile(9), b);
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 0, 0, 0}));

    CompRepoInfo_T h{};
    testing::internal::CaptureStdout();
    // A header that cannot be opened gives -2, for a component without one and for a missing
    // directory alike; a null output gives -1, as does a header that cannot be written.
    EXPECT_EQ(compbook::GetCompBook(dir(), 15, &h), -2);
    EXPECT_EQ(compbook::GetCompBook((dir_ + "none/").c_str(), 9, &h), -2);
    EXPECT_EQ(compbook::GetCompBook(dir(), 9, nullptr), -1);
    EXPECT_EQ(compbook::UpdateCompBook((dir_ + "none/").c_str(), 9, h), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("GetCompBook : FileName " + dir_ + "015_Hdr.dat\n"));
    EXPECT_THAT(out, HasSubstr("Error while opening the file " + dir_ + "none/009_Hdr.dat\n"));
}

TEST_F(Repository, FindsRecordsByIdBeforeAndAfterTheRingWraps)
{
    // Cases run in order of stored count, since storeUpTo only adds records; the ring holds 1000
    // ids, so after 1500 ids only 501..1500 remain and lower ids give -3, as does id 0.
    struct Case
    {
        uint32_t stored, id;
        int rc;
    } cases[] = {
        {250, 1, 0},    {250, 250, 0},    {250, 251, -3},  {250, 0, -3},    {1500, 500, -3},
        {1500, 501, 0}, {1500, 1000, 0},  {1500, 1001, 0}, {1500, 1500, 0}, {1500, 1501, -3},
        {1500, 0, -3},  {2000, 1000, -3}, {2000, 1001, 0}, {2000, 2000, 0},
    };
    setHeader(9, {R, 1000, 0, 0, 0});
    for (const Case& c : cases)
    {
        storeUpTo(9, c.stored);
        Bytes out;
        EXPECT_EQ(find(9, c.id, out), c.rc) << c.stored << " stored, id " << c.id;
        if (c.rc == 0)
        {
            EXPECT_EQ(u32At(out, 0), c.id);
            EXPECT_EQ(u32At(out, 4), R);
            // The event text begins after the record's 23 bytes of fixed fields.
            EXPECT_STREQ(reinterpret_cast<const char*>(out.data()) + 23, "slot 3 offline");
        }
        if (c.stored == 1500 && c.id == 1500)
        {
            // Slot 500 at position 0 of file 5, slot 501 (id 501) after it.
            EXPECT_EQ(u32At(bytesOf(recordFile(9, 5)), 0), 1500u);
            EXPECT_EQ(u32At(bytesOf(recordFile(9, 5)), R), 501u);
            EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 1000, 1500, 500}));
        }
    }
    // Id 2000 lands in slot 1000, the only slot of file 10.
    EXPECT_EQ(u32At(bytesOf(recordFile(9, 10)), 0), 2000u);

    Bytes out(R);
    testing::internal::CaptureStdout();
    // A null output gives -1; component 15 has no header, so it gives -2.
    EXPECT_EQ(compbook::GetCompBookEvt(dir(), 9, 1600, nullptr), -1);
    EXPECT_EQ(compbook::GetCompBookEvt(dir(), 15, 1, out.data()), -2);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Output Buffer NULL"));
}

TEST_F(Repository, FindEndsOnBrokenRecordFiles)
{
    struct Case
    {
        const char* what;
        uint16_t recordSize;
        Bytes file;
        int rc;
        // In these cases the copied count is the smallest of the stored length, the header's
        // record size and R, while a length or record size below the 23 bytes of fixed fields, a
        // head too short to read, or a length past the file's end gives -1 and copies nothing.
        unsigned copied;
    } cases[] = {
        {"zero-length head", R, Bytes(R, 0), -1, 0},
        {"empty file", R, Bytes{}, -1, 0},
        {"short head", R, Bytes(10, 1), -1, 0},
        {"length past the end", R, withHead(event(), 7, 0x7FFFFFFF), -1, 0},
        {"length wraps the offset", R, withHead(event(), 7, 0xFFFFFFFF), -1, 0},
        {"matching id, oversized length", R, withHead(Bytes(1200, 0x55), 1, 1000), 0, R},
        {"oversized length and record size", 1000, withHead(Bytes(1200, 0x55), 1, 1000), 0, R},
        {"matching id, short length", R, withHead(Bytes(R, 0x55), 1, 100), 0, 100},
        {"record size 0", 0, withHead(Bytes(R, 0x55), 1, R), -1, 0},
        {"record size 1", 1, withHead(Bytes(R, 0x55), 1, R), -1, 0},
        {"record size below the fixed fields", 22, withHead(Bytes(R, 0x55), 1, R), -1, 0},
        {"record size of the fixed fields", 23, withHead(Bytes(R, 0x55), 1, R), 0, 23},
        {"length below the fixed fields", R, withHead(Bytes(R, 0x55), 1, 22), -1, 0},
    };
    for (const Case& c : cases)
    {
        // Each header names record 1, which lives in slot 1 at position 0 of file 0, the file
        // written next.
        setHeader(9, {c.recordSize, 1000, 1, 1, 1});
        put(recordFile(9, 0), c.file);
        Bytes out(R + 16, 0xAA);
        testing::internal::CaptureStdout();
        EXPECT_EQ(compbook::GetCompBookEvt(dir(), 9, 1, out.data()), c.rc) << c.what;
        testing::internal::GetCapturedStdout();
        // c.file[i] is only read below copied, which never exceeds that case's file size.
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != (i < c.copied ? c.file[i] : 0xAA))
            {
                ADD_FAILURE() << c.what << ": byte " << i;
                break;
            }
    }
    // Without the record file the find gives -3, the not-found code, rather than the -1 of a
    // broken file.
    fs::remove(recordFile(9, 0));
    Bytes out;
    EXPECT_EQ(find(9, 1, out), -3) << "record file missing";
}

TEST_F(Repository, BulkReadCopiesTheRestOfOneRecordFile)
{
    // start picks file start/100 and position start%100 in it, and the read copies to the file's
    // end: with ids 1..250 stored, start 200 reads file 2 from position 0, ids 200..250, 51
    // records.
    struct Case
    {
        uint32_t start;
        int rc;
        // start 99 is one past file 0's 99 records and 251 is file 2's end, so both read nothing;
        // 252 past that end gives -1, and 300, beyond the 250 stored, gives -3.
        uint32_t count, firstId;
    } cases[] = {
        {0, 0, 99, 1},    {98, 0, 1, 99},    {99, 0, 0, 0},    {100, 0, 100, 100},
        {199, 0, 1, 199}, {200, 0, 51, 200}, {249, 0, 2, 249}, {250, 0, 1, 250},
        {251, 0, 0, 0},   {252, -1, 0, 0},   {300, -3, 0, 0},
    };
    setHeader(9, {R, 1000, 0, 0, 0});
    storeUpTo(9, 250);
    for (const Case& c : cases)
    {
        uint32_t count;
        Bytes out;
        EXPECT_EQ(bulk(9, c.start, count, out), c.rc) << "start " << c.start;
        EXPECT_EQ(count, c.count) << "start " << c.start;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(u32At(out, i * R), c.firstId + i) << "start " << c.start;
        if (count < 100)
        {
            // The byte after the last copied record must still hold the fill.
            EXPECT_EQ(out[count * R], 0xAA) << "start " << c.start;
        }
    }

    uint32_t count = 0;
    Bytes out(100 * R);
    testing::internal::CaptureStdout();
    // A null count or a null buffer gives -1; component 15 has no header, so it gives -2.
    EXPECT_EQ(compbook::GetAllCompBookEvt(dir(), 9, 0, nullptr, out.data()), -1);
    EXPECT_EQ(compbook::GetAllCompBookEvt(dir(), 9, 0, &count, nullptr), -1);
    EXPECT_EQ(compbook::GetAllCompBookEvt(dir(), 15, 0, &count, out.data()), -2);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_THAT(text, HasSubstr("Output Buffer NULL"));
    EXPECT_THAT(text, HasSubstr("RAID Repository read is failed"));
    EXPECT_EQ(bulk(9, 300, count, out), -3);
    EXPECT_THAT(output_, HasSubstr("No of Entry to retrive is exceeded the current entry"));
}

TEST_F(Repository, BulkReadNeverOverrunsTheCallersBuffer)
{
    // The count is capped at the slots left in the file's 100 from the start position and at the
    // whole records the file holds: start 150 leaves 50 slots, and 100 * R + 50 bytes give 100
    // records; record size 2000 or 0 gives -1.
    struct Case
    {
        uint16_t recordSize;
        uint32_t fileBytes, start;
        int rc;
        uint32_t count;
    } cases[] = {
        {R, 150 * R, 100, 0, 100}, // oversized record file
        {R, 150 * R, 150, 0, 50},  // only the file's slots left from the start
        {R, 100 * R + 50, 100, 0, 100},
        {100, 150 * 100, 100, 0, 100}, // smaller foreign record size
        {2000, 10 * 2000, 100, -1, 0}, // larger foreign record size
        {0, 10 * R, 100, -1, 0},
    };
    for (const Case& c : cases)
    {
        // The header claims a full ring, and file 1 is filled with 0x11; every byte past count
        // times the header's record size must keep its 0xAA fill.
        setHeader(9, {c.recordSize, 1000, 1000, 1000, 1000});
        put(recordFile(9, 1), Bytes(c.fileBytes, 0x11));
        Bytes out(100 * R + 16, 0xAA);
        uint32_t count = 7;
        testing::internal::CaptureStdout();
        EXPECT_EQ(compbook::GetAllCompBookEvt(dir(), 9, c.start, &count, out.data()), c.rc)
            << c.recordSize;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, c.count) << c.recordSize;
        // Widened before multiplying, so the product is computed in size_t.
        const size_t copied = size_t{count} * c.recordSize;
        for (size_t i = copied; i < out.size(); ++i)
            if (out[i] != 0xAA)
            {
                ADD_FAILURE() << c.recordSize << ": byte " << i << " written";
                break;
            }
    }
}

TEST_F(Repository, ClearDeletesTheComponentsFilesAndKeepsItsSizes)
{
    // Component 9 gets 120 records in files 0 and 1, component 15 gets three; the extra names only
    // resemble component 9's files and must survive the clear.
    setHeader(9, {R, 500, 0, 0, 0});
    storeUpTo(9, 120);
    setHeader(15, {R, 1000, 0, 0, 0});
    storeUpTo(15, 3);
    for (const char* other : {"summary.dat", "0091_000000.dat", "009_notes.txt"})
        put(dir_ + other, Bytes(3, 1));

    testing::internal::CaptureStdout();
    EXPECT_EQ(compbook::ClearCompBook(dir(), 9), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Current Count 0 Max count 500\n"));
    // The clear zeroes count, last id and last slot but keeps the record size and maxCount 500.
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 500, 0, 0, 0}));
    std::vector<std::string> names;
    for (const auto& [name, bytes] : snapshot())
        names.push_back(name);
    EXPECT_THAT(names,
                testing::UnorderedElementsAre("009_Hdr.dat", "015_Hdr.dat", "015_000000.dat",
                                              "summary.dat", "0091_000000.dat", "009_notes.txt"));

    // Ids restart from 1 and the old record 1 is gone.
    Bytes out;
    EXPECT_EQ(find(9, 1, out), -3);
    storeUpTo(9, 1);
    EXPECT_EQ(find(9, 1, out), 0);

    // Without a header the new one gets the initial sizes.
    testing::internal::CaptureStdout();
    EXPECT_EQ(compbook::ClearCompBook(dir(), 12), 0);
    EXPECT_EQ(compbook::ClearCompBook((dir_ + "none/").c_str(), 12), -1)
        << "header cannot be written";
    testing::internal::GetCapturedStdout();
    // Clearing a component that had no header writes one with maxCount 1000.
    EXPECT_EQ(header(12), (CompRepoInfo_T{R, 1000, 0, 0, 0}));
}

#ifdef COMPBOOK_TOSKAR

TEST_F(Repository, WriterPlacesRecordsBySlot)
{
    setHeader(9, {R, 1000, 0, 0, 0});
    // 1001 ids with maxCount 1000: id 1001 wraps to slot 1 and replaces id 1 at file 0, position
    // 0.
    storeUpTo(9, 1001);
    struct Case
    {
        uint32_t id, file, position;
    } cases[] = {
        {1001, 0, 0}, {2, 0, 1},   {99, 0, 98},  {100, 1, 0},
        {199, 1, 99}, {200, 2, 0}, {999, 9, 99}, {1000, 10, 0},
    };
    for (const Case& c : cases)
    {
        Bytes file = bytesOf(recordFile(9, c.file));
        EXPECT_EQ(u32At(file, c.position * R), c.id) << "id " << c.id;
        EXPECT_EQ(u32At(file, c.position * R + 4), R) << "id " << c.id;
    }
    // File 0 has 99 slots and slot 1000 starts file 10, so the file sizes follow the slot layout
    // exactly.
    EXPECT_EQ(bytesOf(recordFile(9, 0)).size(), 99 * R);
    EXPECT_EQ(bytesOf(recordFile(9, 1)).size(), 100 * R);
    EXPECT_EQ(bytesOf(recordFile(9, 10)).size(), R) << "file 10 holds slot 1000 alone";
    // After the wrap the count stays at 1000 and lastSlot is 1.
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 1000, 1001, 1}));
}

TEST_F(Repository, WriterStopsAtAFullRingExceptForComponents9And15)
{
    struct Case
    {
        // Only components 9 and 15 wrap a full ring; any other component, or any component without
        // a header, gives -2 and must change neither a file nor the caller's record.
        int comp;
        uint32_t maxCount; // 0: no header
        int rc;
    } cases[] = {{12, 5, -2}, {9, 5, 0}, {15, 5, 0}, {9, 0, -2}, {12, 0, -2}};
    for (const Case& c : cases)
    {
        if (c.maxCount)
        {
            setHeader(c.comp, {R, c.maxCount, 0, 0, 0});
            storeUpTo(c.comp, c.maxCount);
        }
        auto before = snapshot();
        Bytes rec = event();
        testing::internal::CaptureStdout();
        EXPECT_EQ(compbook::AddCompBook(dir(), c.comp, rec.data()), c.rc)
            << c.comp << " " << c.maxCount;
        std::string out = testing::internal::GetCapturedStdout();
        if (c.rc == -2)
        {
            EXPECT_THAT(
                out, HasSubstr("CompBook Event Repos is Full. CompType " + std::to_string(c.comp)));
            EXPECT_EQ(snapshot(), before) << c.comp << " " << c.maxCount;
            EXPECT_EQ(rec, event());
        }
        else
        {
            // The oldest slot is overwritten; the count stays at the maximum.
            EXPECT_EQ(u32At(bytesOf(recordFile(c.comp, 0)), 0), 6u);
            // Id 6 took slot 1 of the 5-slot ring.
            EXPECT_EQ(header(c.comp), (CompRepoInfo_T{R, 5, 5, 6, 1}));
        }
        // The directory is recreated empty, so the next case starts without a header.
        fs::remove_all(base_);
        fs::create_directory(base_);
    }
}

TEST_F(Repository, WriterRefusesRecordsOfAnotherLength)
{
    setHeader(9, {R, 1000, 0, 0, 0});
    auto before = snapshot();
    for (uint32_t length : {0u, 13u, 150u, 152u, 0xFFFFFFFFu})
    {
        // Only a length equal to R is taken; 150 and 152 lie one to either side of it.
        Bytes rec = withHead(event(), 0, length);
        const Bytes original = rec;
        testing::internal::CaptureStdout();
        EXPECT_EQ(compbook::AddCompBook(dir(), 9, rec.data()), -1) << length;
        testing::internal::GetCapturedStdout();
        // A refused record comes back byte for byte as given, and no file changes.
        EXPECT_EQ(rec, original);
        EXPECT_EQ(snapshot(), before);
    }
    // A null record gives -1.
    EXPECT_EQ(compbook::AddCompBook(dir(), 9, nullptr), -1);
}

TEST_F(Repository, WriterStampsLocalTimeWithTheOffsetInWholeMinutes)
{
    // POSIX TZ offsets count west as positive, so XXX-5:30:30 is 5h30m30s east of UTC; the
    // expected 19800 s drops the 30 seconds, which keeps whole minutes.
    struct Case
    {
        const char* tz;
        long offset;
    } cases[] = {{"UTC0", 0}, {"XXX-5:30:30", 19800}, {"XXX+5:30:30", -19800}, {"XXX+10", -36000}};
    // Saved so the loop's changes to TZ can be undone.
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    setHeader(9, {R, 1000, 0, 0, 0});
    uint32_t id = 0;
    for (const Case& c : cases)
    {
        setenv("TZ", c.tz, 1);
        Bytes rec = event();
        testing::internal::CaptureStdout();
        // The stamp must fall between the local times taken just before and just after the call.
        const int64_t before = std::time(nullptr);
        ASSERT_EQ(compbook::AddCompBook(dir(), 9, rec.data()), 0);
        const int64_t after = std::time(nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        ++id;
        // The writer fills the id and the stamp, the 32-bit field at byte 8, into the caller's
        // buffer.
        EXPECT_EQ(u32At(rec, 0), id);
        const uint32_t stamp = u32At(rec, 8);
        EXPECT_GE(stamp, static_cast<uint32_t>(before + c.offset)) << c.tz;
        EXPECT_LE(stamp, static_cast<uint32_t>(after + c.offset)) << c.tz;
        // Each record takes the next position of file 0, so the file holds id records and its last
        // R bytes equal the filled-in buffer.
        const Bytes file = bytesOf(recordFile(9, 0));
        ASSERT_EQ(file.size(), id * R);
        EXPECT_EQ(Bytes(file.end() - R, file.end()), rec);
        EXPECT_THAT(out, HasSubstr("Adding the RecID " + std::to_string(id) + " " +
                                   std::to_string(id) + " 1000 " + std::to_string(id)));
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    // tzset makes the C library reread the restored TZ for later tests.
    tzset();
}

#else

TEST_F(Repository, InitialiserCreatesTheHeaderOnce)
{
    testing::internal::CaptureStdout();
    // Creates the missing header with maxCount 1000 and prints its file name.
    EXPECT_EQ(compbook::UpdateCompBookRepositoryInfo(dir(), 9), 0);
    std::string first = testing::internal::GetCapturedStdout();
    EXPECT_THAT(first, HasSubstr("UpdateCompBook : FileName " + dir_ + "009_Hdr.dat\n"));
    EXPECT_THAT(first, HasSubstr("Max count 1000 Current Count 0\n"));
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 0, 0, 0}));

    setHeader(9, {R, 1000, 4, 4, 4});
    testing::internal::CaptureStdout();
    // An existing header is neither rewritten nor printed as updated; 9 + 256 reaches component
    // 9's header.
    EXPECT_EQ(compbook::UpdateCompBookRepositoryInfo(dir(), 9 + 256), 0)
        << "component taken mod 256";
    std::string second = testing::internal::GetCapturedStdout();
    EXPECT_THAT(second, testing::Not(HasSubstr("UpdateCompBook")));
    EXPECT_THAT(second, HasSubstr("Max count 1000 Current Count 4\n"));
    EXPECT_EQ(header(9), (CompRepoInfo_T{R, 1000, 4, 4, 4}));

    testing::internal::CaptureStdout();
    // In a missing directory no header can be created, so -1, and the message names the component
    // as passed, 265.
    EXPECT_EQ(compbook::UpdateCompBookRepositoryInfo((dir_ + "none/").c_str(), 265), -1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Error in initializing the CompBook Repository Info for Component 265"));
}

#endif

TEST_F(Repository, RefusesWhatIsNoRegularFile)
{
    // Record 1 is valid as a regular file, so each -1 below comes from the file's type alone.
    setHeader(9, {R, 1000, 1, 1, 1});
    put(recordFile(9, 0), withHead(event(), 1, R));
    const std::string header = headerFile(9), records = recordFile(9, 0);
    // Each call fails at once instead of waiting in open() for a writer.
    alarm(20);
    Bytes out;
    uint32_t count = 0;
    // The real file is moved aside so that a fifo and then a link can take its path, and it is
    // moved back afterwards.
    fs::rename(records, records + ".kept");
    {
        // Its writer holds the whole record file: only the type check refuses it.
        sim::LoadedFifo fifo(records, bytesOf(records + ".kept"));
        EXPECT_EQ(find(9, 1, out), -1) << "fifo as record file";
        fifo.reload();
        EXPECT_EQ(bulk(9, 0, count, out), -1) << "fifo as record file";
    }
    fs::remove(records);
    fs::create_symlink(records + ".kept", records);
    // A link to a valid record file is refused as well.
    EXPECT_EQ(find(9, 1, out), -1) << "link as record file";
    fs::remove(records);
    fs::rename(records + ".kept", records);
    // Back as a regular file, the same record is found again.
    EXPECT_EQ(find(9, 1, out), 0);

    fs::rename(header, header + ".kept");
    CompRepoInfo_T h{};
    testing::internal::CaptureStdout();
    {
        sim::LoadedFifo fifo(header, bytesOf(header + ".kept"));
        // A header that exists but is no regular file gives -1, not the -2 of a missing header.
        EXPECT_EQ(compbook::GetCompBook(dir(), 9, &h), -1) << "fifo as header";
    }
    fs::remove(header);
    fs::create_symlink(header + ".kept", header);
    EXPECT_EQ(compbook::GetCompBook(dir(), 9, &h), -1) << "link as header";
    testing::internal::GetCapturedStdout();
    // Cancels the pending alarm so it cannot fire during a later test.
    alarm(0);
}
