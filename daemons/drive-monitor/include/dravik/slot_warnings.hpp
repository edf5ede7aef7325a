#pragma once

// Backplane slot warning events: the process-wide offline word, one warning
// record per slot change, summary entry 5 and the critical status LED.

#include <bmc/compbook_event.hpp>
#include <bmc/warning_numbers.hpp>
#include <sorrel/warning_summary.hpp>

#include <cstdint>
#include <string>

namespace dravik::nvme
{

// What a slot change reaches. The production form is libsorrel (component
// 9) and the LED group manager; tests put a file-backed summary here.
class SlotWarningSink
{
  public:
    virtual ~SlotWarningSink() = default;
    // Get_Summary: 0 on success.
    virtual int getSummary(WarningSummary& out) = 0;
    // Add_Summary on entry 5, first counter, with `action`.
    virtual void addSummary(unsigned char action) = 0;
    // Add_CompBook_Event_Record with the record.
    virtual void addEventRecord(CompBookEvent_T& record) = 0;
    // Asserted of "status_critical"; failures are absorbed.
    virtual void setCriticalLed(bool asserted) = 0;
};

// libsorrel and the default system bus.
class SorrelSlotWarningSink : public SlotWarningSink
{
  public:
    int getSummary(WarningSummary& out) override;
    void addSummary(unsigned char action) override;
    void addEventRecord(CompBookEvent_T& record) override;
    void setCriticalLed(bool asserted) override;
};

inline constexpr unsigned backplaneSlotTexts = 24;
inline constexpr unsigned char backplaneSummaryEntry = bmc::warning::backplaneSlotsEntry;

// "Front HardDisk BP slot N, DiskBPN offline\n" (or " online\n") for slots
// 0 to 23; empty for any other slot.
std::string backplaneSlotText(unsigned slot, bool offline);

// Bit n of the word set: slot n offline.
class BackplaneSlotFlags
{
  public:
    explicit BackplaneSlotFlags(SlotWarningSink& sink) : sink_(sink) {}

    // A slot's new CPLD state: offline for states 0 and 3.
    void update(unsigned index, bool offline);

    uint32_t word() const noexcept { return word_; }

  private:
    bool summaryEntryZero(const WarningSummary& s) const;
    void report(uint32_t oldWord, uint32_t newWord);
    void applyStatusLed(uint32_t oldWord, uint32_t newWord);

    SlotWarningSink& sink_;
    uint32_t word_ = 0;
};

// The process-wide word on libsorrel.
BackplaneSlotFlags& processBackplaneSlotFlags();
void updateBackplaneSlotFlags(unsigned index, bool offline);

} // namespace dravik::nvme
