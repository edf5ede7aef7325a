#pragma once

#include <sorrel/warning_summary.hpp>

namespace tamric
{

// What the summary after a record asks of the critical LED, given entry 9
// as seen after the previous record (updated here).
struct LedChange
{
    bool assert = false;   // entry 9 began counting
    bool deassert = false; // the whole summary is zero
};
LedChange ledChange(const WarningSummary& summary, int& oldRaidState);

// How often the FIFO's path is compared with the open FIFO.
constexpr int fifoCheckIntervalMs = 2000;

// Reads records from the open FIFO until a read fails or `path` no longer
// names it (checked every fifoCheckIntervalMs; what is left is read first).
// Each record is sent to the SEL and followed by the LED. A read of another
// length than one record prints its length, and what waits is dropped.
void readRecords(int fd, const char* path);

// The daemon: prepares the FIFO, resets entry 9's second counter and reads
// for ever; a FIFO that is gone or cannot be opened is made anew, tried
// again every second while the path cannot be taken.
int run();

} // namespace tamric
