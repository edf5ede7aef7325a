#pragma once

// The SMBus reads of the poll: a backplane CPLD's slot state and an NVMe
// drive's NVMe-MI basic management data. Failures are logged once per bus
// until a complete group of reads on that bus succeeds.

#include "device_access.hpp"
#include "drive_config.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace dravik::nvme
{

using BusErrorLogged = std::unordered_map<int, bool>;

// Lower-case hex without leading zeros: 0x00 "0", 0x0f "f", 0xff "ff".
std::string byteToHex(uint8_t byte);

// "Intel" for "80 86", "Samsung" for "14 4d"; the id text otherwise.
std::string vendorName(const std::string& idText);

// The bytes 0x21 to 0x7e of a field, in order.
std::string printableText(const uint8_t* bytes, std::size_t length);

inline constexpr int initialSlotsPerCpld = 8;

// The slot's state (low two bits of its state register), or nothing when
// the CPLD cannot be read; a failed register read costs a 2 s wait.
// `slotsPerCpld` carries the CPLD's slot count from one slot to the next;
// a count of 0 is refused like a failed read and the previous one stays.
std::optional<uint8_t> readCpldSlotState(DeviceAccess& devices, int cpldBus, int slot,
                                         int& slotsPerCpld, BusErrorLogged& busErrorLogged);

// Reads status, identification and VPD model into `data` (which starts as
// NvmeDriveData::readStart()); stops at the first failure, keeping what
// the earlier reads filled. True when every read succeeded.
bool readNvmeDrive(DeviceAccess& devices, int bus, NvmeDriveData& data,
                   BusErrorLogged& busErrorLogged);

} // namespace dravik::nvme
