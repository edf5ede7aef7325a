#include "reader.h"

#include "sel_warning.h"
#include "tamric.h"
#include "warn_fifo.h"

#include "common/warning_numbers.hpp"

#include <critical_led.hpp>

#include <cstdio>
#include <cstring>
#include <unistd.h>

const char* fifoPath = "/tmp/warn-event";
int old_raid_state = 0;

namespace tamric
{

namespace
{

constexpr unsigned char comp = bmc::warning::component;
constexpr unsigned char raidEntry = bmc::warning::raidEntry;

void followSummary()
{
    WarningSummary summary;
    if (Get_Summary(comp, &summary) != 0)
        return;
    LedChange change = ledChange(summary, old_raid_state);
    if (change.assert)
        bmc::setCriticalLed(true);
    if (change.deassert)
        bmc::setCriticalLed(false);
}

} // namespace

LedChange ledChange(const WarningSummary& summary, int& oldRaidState)
{
    const SummaryEntry& raid = summary.entry[raidEntry];
    int word = static_cast<int>(raid.first | (static_cast<uint32_t>(raid.second) << 16));
    LedChange change;
    change.assert = word != 0 && oldRaidState == 0;
    oldRaidState = word;
    static const WarningSummary zero{};
    change.deassert = std::memcmp(&summary, &zero, sizeof summary) == 0;
    return change;
}

void readRecords(int fd)
{
    for (;;)
    {
        // One record per read, so records that wait together all arrive.
        unsigned char buf[compBookEventSize] = {};
        ssize_t n = read(fd, buf, sizeof buf);
        if (n != static_cast<ssize_t>(sizeof buf))
        {
            if (n != 0)
                printf("read error, buflen=[%d]\n", static_cast<int>(n));
            return;
        }
        unsigned char copy[compBookEventSize];
        std::memcpy(copy, buf, sizeof copy);
        Add_CompBook_Event_Record(comp, copy);
        followSummary();
    }
}

int run()
{
    prepareFifo(fifoPath);
    Add_Summary(comp, raidEntry, bmc::warning::secondCounter, bmc::warning::setZero);
    for (;;)
    {
        int fd = openFifo(fifoPath);
        if (fd < 0)
        {
            printf("open fifo error \n");
            return 1;
        }
        readRecords(fd);
        close(fd);
    }
}

} // namespace tamric
