#include <tamric/reader.hpp>

#include <sorrel/sel_warning.hpp>
#include <tamric/tamric.hpp>
#include <tamric/warn_fifo.hpp>

#include <locking/unixlib.hpp>
#include <bmc/warning_numbers.hpp>

#include <bmc/critical_led.hpp>
#include <bmc/sys.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
        if (BMC_EINTR_RETRY(read(fd, sink, sizeof sink)) > 0)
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

namespace
{

enum class Read
{
    record, // a read, whole record or not, was dealt with
    none,   // nothing to read without waiting
    failed,
};

Read readOne(int fd)
{
    // One record per read, so records that wait together all arrive.
    unsigned char buf[compBookEventSize] = {};
    int n = sigwrap_read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Read::none;
    if (n != static_cast<int>(sizeof buf))
    {
        if (n == 0)
            return Read::failed;
        printf("read error, buflen=[%d]\n", n);
        discardWaiting(fd);
        // The pipe stays open: closing it could drop what a writer puts
        // into it meanwhile. Only a failed read opens it again.
        return n < 0 ? Read::failed : Read::record;
    }
    if (!holdsOneRecord(buf))
    {
        discardWaiting(fd);
        return Read::record;
    }
    unsigned char copy[compBookEventSize];
    std::memcpy(copy, buf, sizeof copy);
    Add_CompBook_Event_Record(comp, copy);
    followSummary();
    return Read::record;
}

// What writers put into a FIFO that no longer has the path.
void readWhatIsLeft(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return;
    while (readOne(fd) == Read::record)
    {}
}

// Opens the FIFO at path, taking the path anew when it holds none of ours;
// when it cannot, says so once and tries again every second.
int openReader(const char* path)
{
    for (bool said = false;; sleep(1))
    {
        int fd = openFifo(path);
        if (fd < 0 && takeFifoPath(path))
            fd = openFifo(path);
        if (fd >= 0)
            return fd;
        if (!said)
            printf("open fifo error \n");
        said = true;
    }
}

} // namespace

void readRecords(int fd, const char* path)
{
    auto checked = std::chrono::steady_clock::now();
    for (;;)
    {
        struct pollfd ready = {fd, POLLIN, 0};
        int n = poll(&ready, 1, fifoCheckIntervalMs);
        if (n < 0 && errno != EINTR)
            return;
        // Checked also while records keep coming, at the same interval.
        auto now = std::chrono::steady_clock::now();
        if (n == 0 || now - checked >= std::chrono::milliseconds(fifoCheckIntervalMs))
        {
            checked = now;
            if (!namesFifo(path, fd))
            {
                readWhatIsLeft(fd);
                return;
            }
        }
        if (n > 0 && readOne(fd) == Read::failed)
            return;
    }
}

int run()
{
    prepareFifo(fifoPath);
    Add_Summary(comp, raidEntry, bmc::warning::secondCounter, bmc::warning::setZero);
    for (;;)
    {
        int fd = openReader(fifoPath);
        readRecords(fd, fifoPath);
        close(fd);
    }
}

} // namespace tamric
