#pragma once

// Numbers of the shared warning summary and repository that the daemons use.

namespace bmc::warning
{

// Component whose lock guards the daemons' summary updates and under which
// their records go to the repository.
inline constexpr unsigned char component = 9;

// Summary entries.
inline constexpr unsigned char backplaneSlotsEntry = 5; // offline front backplane slots
inline constexpr unsigned char raidEntry = 9;           // RAID warnings

// Add_Summary counter types and actions.
inline constexpr unsigned char firstCounter = 1;
inline constexpr unsigned char secondCounter = 2;
inline constexpr unsigned char countUp = 0;
inline constexpr unsigned char countDown = 1;
inline constexpr unsigned char setZero = 2;

} // namespace bmc::warning
