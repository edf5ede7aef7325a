#include <dravik/slot_warnings.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace dravik::nvme
{
namespace
{

struct Record
{
    std::string text;
    int flag;
    int category;
    uint32_t length;
};

// libsorrel's summary on a file of the test's own, SEL records and LED
// writes kept in a list.
class FileSink : public SlotWarningSink
{
  public:
    FileSink()
    {
        char tmpl[] = "/tmp/slot-summary-XXXXXX";
        int fd = mkstemp(tmpl);
        close(fd);
        path = tmpl;
        sorrel::clearSummaryAt(path.c_str());
    }
    ~FileSink() override { unlink(path.c_str()); }

    int getSummary(WarningSummary& out) override
    {
        return sorrel::getSummaryAt(path.c_str(), &out);
    }
    void addSummary(unsigned char action) override
    {
        calls.push_back("summary " + std::to_string(action));
        sorrel::addSummaryAt(path.c_str(), backplaneSummaryEntry, 1, action);
    }
    void addEventRecord(CompBookEvent_T& r) override
    {
        calls.push_back("record");
        records.push_back({r.text, r.flag, r.category, r.recordLength});
    }
    void setCriticalLed(bool asserted) override
    {
        calls.push_back(asserted ? "led on" : "led off");
    }

    SummaryEntry entry(unsigned i)
    {
        WarningSummary s{};
        sorrel::getSummaryAt(path.c_str(), &s);
        return s.entry[i];
    }
    void clear()
    {
        calls.clear();
        records.clear();
    }

    std::string path;
    std::vector<std::string> calls;
    std::vector<Record> records;
};

TEST(BackplaneSlotText, NamesItsOwnSlotTwiceAndEndsAtSlot23)
{
    EXPECT_EQ(backplaneSlotText(0, true), "Front HardDisk BP slot 0, DiskBP0 offline\n");
    EXPECT_EQ(backplaneSlotText(12, false), "Front HardDisk BP slot 12, DiskBP12 online\n");
    EXPECT_EQ(backplaneSlotText(23, true), "Front HardDisk BP slot 23, DiskBP23 offline\n");
    EXPECT_EQ(backplaneSlotText(24, true), "");
}

TEST(BackplaneSlotFlags, OfflineThenOnlineCountsRecordsAndDrivesTheLed)
{
    FileSink sink;
    BackplaneSlotFlags flags(sink);

    testing::internal::CaptureStderr();
    flags.update(5, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hdd state change from 0x0 to 0x20\n");
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 0", "record", "led on"}));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text, "Front HardDisk BP slot 5, DiskBP5 offline\n");
    EXPECT_EQ(sink.records[0].flag, 1);
    EXPECT_EQ(sink.records[0].category, 5);
    EXPECT_EQ(sink.records[0].length, 151u);
    EXPECT_EQ(sink.entry(5).first, 1);

    // A second slot: one record, one count, no LED write.
    sink.clear();
    flags.update(7, true);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 0", "record"}));
    EXPECT_EQ(sink.entry(5).first, 2);
    EXPECT_EQ(flags.word(), 0xA0u);

    // Already offline: nothing but the line.
    sink.clear();
    testing::internal::CaptureStderr();
    flags.update(7, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hdd state change from 0xa0 to 0xa0\n");
    EXPECT_TRUE(sink.calls.empty());

    sink.clear();
    flags.update(7, false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 1", "record"}));
    EXPECT_EQ(sink.records[0].text, "Front HardDisk BP slot 7, DiskBP7 online\n");
    EXPECT_EQ(sink.records[0].flag, 0);

    // The last one: count down, set to 0, deassert as the whole summary is zero.
    sink.clear();
    flags.update(5, false);
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"summary 1", "record", "summary 2", "led off"}));
    EXPECT_EQ(flags.word(), 0u);

    // Online while all online: set to 0 and deassert again, no record.
    sink.clear();
    flags.update(3, false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 2", "led off"}));
}

TEST(BackplaneSlotFlags, OtherWarningsKeepTheLedOnButTheWordClears)
{
    FileSink sink;
    sorrel::addSummaryAt(sink.path.c_str(), 2, 1, 0);
    BackplaneSlotFlags flags(sink);
    flags.update(5, true);
    sink.clear();
    flags.update(5, false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 1", "record", "summary 2"}));
    EXPECT_EQ(flags.word(), 0u);
    EXPECT_EQ(sink.entry(2).first, 1);
}

TEST(BackplaneSlotFlags, ClearedEntryFiveForgetsRememberedSlots)
{
    FileSink sink;
    BackplaneSlotFlags flags(sink);
    flags.update(5, true);
    flags.update(7, true);
    sorrel::clearSummaryAt(sink.path.c_str());
    sink.clear();
    flags.update(9, true);
    EXPECT_EQ(flags.word(), 0x200u);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 0", "record", "led on"}));
    EXPECT_EQ(sink.entry(5).first, 1);
}

TEST(BackplaneSlotFlags, IndexesWithoutTextsChangeOnlyTheWord)
{
    FileSink sink;
    BackplaneSlotFlags flags(sink);

    // 24..31: the bit is set without a record; the word is no longer 0, so
    // the next first offline slot does not assert the LED.
    flags.update(26, true);
    EXPECT_EQ(flags.word(), 1u << 26);
    // Entry 5 is still zero, so the next call re-arms the word first.
    EXPECT_TRUE(sink.calls.empty());
    sorrel::addSummaryAt(sink.path.c_str(), 5, 2, 0); // second counter keeps entry 5 non-zero
    flags.update(26, true);
    flags.update(30, true);
    sink.clear();
    flags.update(4, true);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"summary 0", "record"}));

    // Online with an index 24..31 clears the other high bits, keeps its own.
    sink.clear();
    flags.update(30, false);
    EXPECT_EQ(flags.word(), (1u << 30) | (1u << 4));
    EXPECT_TRUE(sink.calls.empty());

    // 32 and above: offline changes nothing, online clears bits 24..31.
    flags.update(40, true);
    EXPECT_EQ(flags.word(), (1u << 30) | (1u << 4));
    flags.update(40, false);
    EXPECT_EQ(flags.word(), 1u << 4);
    EXPECT_TRUE(sink.calls.empty());
}

} // namespace
} // namespace dravik::nvme
