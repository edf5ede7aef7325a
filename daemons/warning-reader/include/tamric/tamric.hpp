#pragma once

// The warning reader's exported names.

#include <bmc/compbook_event.hpp>
#include <bmc/export.h>

#include <string>

// Path of the warning pipe.
extern BMC_EXPORT const char* fifoPath;
// Summary entry 9 (both counters as one word, first counter in the low half)
// as seen after the previous record.
extern BMC_EXPORT int old_raid_state;

// A warning record as producers build it: zeros, length 151, category, flag
// and at most 128 bytes of text (no terminator when the text fills them).
BMC_EXPORT CompBookEvent_T getLogData(unsigned char category, unsigned char flag, std::string text);
