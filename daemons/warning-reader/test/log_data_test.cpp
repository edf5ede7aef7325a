/*
 * Checks the parts of tamric that need no bus: the 151-byte record that getLogData builds, how
 * ledChange turns successive warning summaries into assert and deassert decisions while carrying
 * entry 9's state in `old`, and the start values of two globals.
 */
#include <tamric/reader.hpp>
#include <tamric/tamric.hpp>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Copies the raw object, padding included, so the comparison sees every byte of the record.
std::vector<unsigned char> bytes(const CompBookEvent_T& r)
{
    std::vector<unsigned char> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

TEST(GetLogData, BuildsAZeroedRecord)
{
    auto b = bytes(getLogData(5, 1, "x"));
    std::vector<unsigned char> want(151, 0);
    // Offset 4 holds the record length, 12 the category, 22 the flag, and the text starts at 23.
    want[4] = 151;
    want[12] = 5;
    want[22] = 1;
    want[23] = 'x';
    EXPECT_EQ(b, want);
}

TEST(GetLogData, TextIsCutAt128BytesWithoutTerminator)
{
    struct Case
    {
        size_t length;
        size_t copied;
    } cases[] = {{0, 0}, {127, 127}, {128, 128}, {200, 128}};
    for (auto c : cases)
    {
        std::string text(c.length, 'a');
        // A different last byte shows whether the end of the text was copied or cut off.
        if (c.length)
            text.back() = 'z';
        auto b = bytes(getLogData(9, 0, text));
        std::string field(reinterpret_cast<const char*>(b.data()) + 23, 128);
        std::string want = text.substr(0, c.copied) + std::string(128 - c.copied, '\0');
        EXPECT_EQ(field, want) << "text of " << c.length;
        EXPECT_EQ(b[4], 151);
        EXPECT_EQ(b[12], 9);
    }
}

WarningSummary summaryWith(std::initializer_list<std::tuple<int, uint16_t, uint16_t>> entries)
{
    WarningSummary s{};
    for (auto [i, first, second] : entries)
        s.entry[i] = {first, second};
    return s;
}

TEST(LedChange, AssertsWhenEntry9StartsAndDeassertsWhenAllIsZero)
{
    struct Step
    {
        WarningSummary summary;
        bool assert, deassert;
        int raidAfter;
    } steps[] = {
        {summaryWith({}), false, true, 0},                // zero: deassert after every record
        {summaryWith({{9, 0, 2}}), true, false, 0x20000}, // entry 9 starts counting
        {summaryWith({{9, 0, 2}}), false, false, 0x20000},
        {summaryWith({{9, 1, 2}}), false, false, 0x20001},
        {summaryWith({{9, 0, 0}, {5, 1, 0}}), false, false, 0}, // entry 5 still counts
        {summaryWith({{5, 1, 0}}), false, false, 0},
        {summaryWith({}), false, true, 0},
        {summaryWith({{9, 3, 0}}), true, false, 3}, // counts again: asserted again
    };
    int old = 0;
    int n = 0;
    for (auto& s : steps)
    {
        // ledChange writes entry 9 back into `old` as second << 16 | first, so {0,2} gives 0x20000
        // and {1,2} gives 0x20001. In these steps it asserts only when that value leaves 0.
        auto change = tamric::ledChange(s.summary, old);
        EXPECT_EQ(change.assert, s.assert) << "step " << n;
        EXPECT_EQ(change.deassert, s.deassert) << "step " << n;
        EXPECT_EQ(old, s.raidAfter) << "step " << n;
        ++n;
    }
}

TEST(Globals, HaveTheirInitialValues)
{
    EXPECT_STREQ(fifoPath, "/tmp/warn-event");
    EXPECT_EQ(old_raid_state, 0);
}

} // namespace
