#include <tamric/reader.hpp>

#include <sorrel/sel_warning.hpp>
#include <tamric/tamric.hpp>
#include <tamric/warn_fifo.hpp>

#include <locking/unixlib.hpp>
#include <bmc/warning_numbers.hpp>

#include <bmc/critical_led.hpp>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// Drops what the FIFO holds now without waiting for more: after a read out
// of step with the records, what follows would be slices of records.
void discardWaiting(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return;
    unsigned char sink[4096];
    for (;;)
    {
        ssize_t n = read(fd, sink, sizeof sink);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    fcntl(fd, F_SETFL, flags);
}

bool holdsOneRecord(const unsigned char* buf)
{
    uint32_t length;
    std::memcpy(&length, buf + offsetof(CompBookEvent_T, recordLength), sizeof length);
    return length == compBookEventSize;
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
        int n = sigwrap_read(fd, buf, sizeof buf);
        if (n != static_cast<int>(sizeof buf))
        {
            if (n == 0)
                return;
            printf("read error, buflen=[%d]\n", n);
            discardWaiting(fd);
            // The pipe stays open: closing it could drop what a writer
            // puts into it meanwhile. Only a failed read opens it again.
            if (n < 0)
                return;
            continue;
        }
        if (!holdsOneRecord(buf))
        {
            discardWaiting(fd);
            continue;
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
