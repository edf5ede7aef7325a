/*
 * Tracks which backplane slots are offline as a bit word and turns each change into
 * warning-summary counts, event records and the critical LED state. update sets or clears one
 * slot's bit, report adds one count and one record for each slot whose bit flipped, and
 * applyStatusLed then decides the LED and stores the new word. All side effects go through a sink.
 * SorrelSlotWarningSink forwards them to the component's summary and record functions and to
 * bmc::setCriticalLed. A single BackplaneSlotFlags for the whole process, built on first use,
 * serves every call to updateBackplaneSlotFlags.
 */
#include <dravik/slot_warnings.hpp>

#include <sorrel/sel_warning.hpp>

#include <bmc/warning_numbers.hpp>
#include <bmc/warning_record.hpp>

#include <bmc/critical_led.hpp>

#include <cstdio>
#include <cstring>

namespace dravik::nvme
{

namespace
{

using bmc::warning::component;
using bmc::warning::countDown;
using bmc::warning::countUp;
using bmc::warning::firstCounter;
using bmc::warning::setZero;
// Mask of the 24 slot bits; clearing a slot ANDs the word with this mask minus that slot's bit.
constexpr uint32_t slotBits = 0x00FFFFFF;

} // namespace

int SorrelSlotWarningSink::getSummary(WarningSummary& out)
{
    return Get_Summary(component, &out);
}

void SorrelSlotWarningSink::addSummary(unsigned char action)
{
    Add_Summary(component, backplaneSummaryEntry, firstCounter, action);
}

void SorrelSlotWarningSink::addEventRecord(CompBookEvent_T& record)
{
    // The record is handed over as raw bytes, so the layout of CompBookEvent_T is what the
    // receiving side reads.
    Add_CompBook_Event_Record(component, reinterpret_cast<unsigned char*>(&record));
}

void SorrelSlotWarningSink::setCriticalLed(bool asserted)
{
    bmc::setCriticalLed(asserted);
}

// Returns an empty string for slots past the text table. Example: slot 1 going offline gives
// "Front HardDisk BP slot 1, DiskBP1 offline" followed by a newline.
std::string backplaneSlotText(unsigned slot, bool offline)
{
    if (slot >= backplaneSlotTexts)
        return {};
    const std::string n = std::to_string(slot);
    return "Front HardDisk BP slot " + n + ", DiskBP" + n + (offline ? " offline\n" : " online\n");
}

// Looks only at the two counters of the backplane entry, not at the rest of the summary.
bool BackplaneSlotFlags::summaryEntryZero(const WarningSummary& s) const
{
    const SummaryEntry& e = s.entry[backplaneSummaryEntry];
    return e.first == 0 && e.second == 0;
}

void BackplaneSlotFlags::update(unsigned index, bool offline)
{
    // If the backplane entry was cleared elsewhere, the cached word is dropped so the change is
    // judged against an empty state; a failed read (nonzero return) keeps the cache.
    WarningSummary summary{};
    if (sink_.getSummary(summary) == 0 && summaryEntryZero(summary))
        word_ = 0;

    const uint32_t oldWord = word_;
    // Indexes of 32 or more give no bit, which avoids an undefined shift: offline then leaves the
    // word unchanged, and online only masks it to slotBits.
    const uint32_t bit = index < 32 ? uint32_t{1} << index : 0;
    // Example: word 0x0 with index 1 offline gives 0x2; later, index 1 online ANDs with 0x2 ^
    // 0xFFFFFF = 0xFFFFFD and gives 0x0.
    const uint32_t newWord = offline ? (oldWord | bit) : (oldWord & (bit ^ slotBits));
    std::fprintf(stderr, "hdd state change from 0x%x to 0x%x\n", oldWord, newWord);

    if (newWord != oldWord)
        report(oldWord, newWord);
    // Runs even when the word did not change, so while the word is zero every call repeats the
    // summary reset and the LED check.
    applyStatusLed(oldWord, newWord);
}

void BackplaneSlotFlags::report(uint32_t oldWord, uint32_t newWord)
{
    // Only slots below backplaneSlotTexts are reported; a flipped bit above that range produces no
    // count or record.
    for (unsigned slot = 0; slot < backplaneSlotTexts; ++slot)
    {
        const uint32_t mask = uint32_t{1} << slot;
        if (((oldWord ^ newWord) & mask) == 0)
            continue;
        const bool wentOffline = (newWord & mask) != 0;

        CompBookEvent_T record = bmc::makeWarningRecord(backplaneSummaryEntry, wentOffline ? 1 : 0,
                                                        backplaneSlotText(slot, wentOffline));

        // Offline counts the entry up and online counts it down, always before the matching record
        // is added.
        sink_.addSummary(wentOffline ? countUp : countDown);
        sink_.addEventRecord(record);
    }
}

void BackplaneSlotFlags::applyStatusLed(uint32_t oldWord, uint32_t newWord)
{
    // The LED is asserted only on the step from no offline slot to at least one; later additions
    // just store the word.
    if (oldWord == 0 && (newWord & slotBits) != 0)
    {
        sink_.setCriticalLed(true);
        word_ = newWord;
        return;
    }
    if (newWord != 0)
    {
        word_ = newWord;
        return;
    }
    // With no slot offline, the component's entry is zeroed. The LED is then turned off only if
    // the whole summary compares byte for byte equal to an all-zero one, so counts in other
    // entries keep it lit.
    sink_.addSummary(setZero);
    WarningSummary summary{};
    if (sink_.getSummary(summary) == 0)
    {
        static const WarningSummary zero{};
        if (std::memcmp(&summary, &zero, sizeof summary) == 0)
            sink_.setCriticalLed(false);
    }
    word_ = 0;
}

// Function-local statics give one sink and one flags object per process, created on the first
// call; the flags keep a reference to the sink, which is created just before them.
BackplaneSlotFlags& processBackplaneSlotFlags()
{
    static SorrelSlotWarningSink sink;
    static BackplaneSlotFlags flags(sink);
    return flags;
}

void updateBackplaneSlotFlags(unsigned index, bool offline)
{
    processBackplaneSlotFlags().update(index, offline);
}

} // namespace dravik::nvme
