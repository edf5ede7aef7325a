#pragma once

#include <cstdint>

#include <bmc/export.h>

// One entry of the shared warning summary: two little-endian counters.
struct SummaryEntry
{
    uint16_t first;  // changed by type 1 updates
    uint16_t second; // changed by type 2 updates
};

// The record stored raw in "/var/compbook/summary.dat".
struct WarningSummary
{
    SummaryEntry entry[19];
};
static_assert(sizeof(SummaryEntry) == 4);
static_assert(sizeof(WarningSummary) == 76);

constexpr unsigned summaryEntries = 19;

// comp only selects the per-component lock file; there is one summary.
BMC_EXPORT int Add_Summary(unsigned char comp, unsigned char index, unsigned char type,
                           unsigned char action);
BMC_EXPORT int Get_Summary(unsigned char comp, WarningSummary* out);
BMC_EXPORT int Clear_Summary(unsigned char comp);

namespace sorrel
{
// The file operations without the component lock, on a given path.
int addSummaryAt(const char* path, unsigned char index, unsigned char type, unsigned char action);
int getSummaryAt(const char* path, WarningSummary* out);
int clearSummaryAt(const char* path);
} // namespace sorrel
