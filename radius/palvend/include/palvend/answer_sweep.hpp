#pragma once

// The answer FIFOs that lookups killed before their end leave behind, swept
// while palvend runs.

#include <ctime>

namespace palvend
{

// Removes from the directory open as `dir` the FIFOs that `isAnswerName`
// takes by name (owned by root when `rootOnly`), unchanged for longer than
// a lookup waits for its answer before `now` (CLOCK_REALTIME) and that no
// process holds open. Anything else there stays.
void sweepAnswerFifos(int dir, bool (*isAnswerName)(const char* name), bool rootOnly,
                      const timespec& now);

// Both places of lookups' answer FIFOs: root's in "/var" and everyone
// else's in "/var/NSSRADIUSQ.d", open as `privateDir` (-1: none).
void sweepAnswerFifos(int privateDir);

} // namespace palvend
