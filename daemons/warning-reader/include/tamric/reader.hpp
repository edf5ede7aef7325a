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

// Reads records from the open FIFO until a read fails or finds no writer;
// each is sent to the SEL and followed by the LED. A read of another
// length than one record prints its length, and what waits is dropped.
void readRecords(int fd);

// The daemon: prepares the FIFO, resets entry 9's second counter and reads
// until the FIFO cannot be opened (result 1).
int run();

} // namespace tamric
