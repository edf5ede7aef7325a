#pragma once

// Codes that libtoskar and the component manager agree on.

#include <cstdint>

namespace toskar
{

// Component types of requests: RAID controllers of type 0 and SAS-IT
// adapters, and RAID controllers of type 1 and arrays.
inline constexpr uint8_t compTypeRaid = 9;
inline constexpr uint8_t compTypeArray = 12;

// Components of the event repository that the component manager's
// repository commands and the repository parameters name.
inline constexpr uint8_t repoComponentRaid = 9;
inline constexpr uint8_t repoComponentRaidType1 = 12;
inline constexpr uint8_t repoComponentSasit = 15;

// Command codes of Send_Command, by the parameters that send them. Each
// carries the u32 value; sendValueOnly then the 16-bit value alone,
// sendSubOnly the sub-code alone, the others the sub-code and the 16-bit
// value.
namespace send
{
inline constexpr unsigned short ctrlValue12 = 0x20; // parameters 12, 13
inline constexpr unsigned short ctrlValue14 = 0x21; // parameters 14, 15
inline constexpr unsigned short ctrlDrives = 0x22;  // 16, 17, 28, hot spares
inline constexpr unsigned short subOnly = 0x23;     // parameters 18, 19
inline constexpr unsigned short valueOnly = 0x24;   // parameter 20
inline constexpr unsigned short valueExtra = 0x25;  // parameter 24
inline constexpr unsigned short valueSub = 0x26;    // parameter 25
inline constexpr unsigned short subNoValue = 0x27;  // parameter 26
} // namespace send

// Sub-codes of those commands.
namespace sub
{
inline constexpr unsigned char createConfig = 0x60; // parameter 19
inline constexpr unsigned char param18 = 0x61;
inline constexpr unsigned char dedicatedHotspare = 0x64;
inline constexpr unsigned char param17 = 0x65;
inline constexpr unsigned char param16 = 0x66;
inline constexpr unsigned char driveList = 0x67; // parameter 28
inline constexpr unsigned char param13 = 0x68;
inline constexpr unsigned char param12 = 0x69;
inline constexpr unsigned char param14 = 0x6A;
inline constexpr unsigned char param15 = 0x6B;
} // namespace sub

} // namespace toskar
