#pragma once

// Decoding of the RAID library's records into the texts and numbers of the
// RAID and drive tables.

#include <platform/gorvin.hpp>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

namespace vantic::raid
{

// The field of type T at `offset` of a packed record, whatever its alignment.
template <typename T, typename Record>
T field(const Record& record, std::size_t offset)
{
    static_assert(std::is_trivially_copyable_v<Record>);
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof v);
    return v;
}

// A text field: up to its first NUL, at most the field's width.
template <std::size_t N>
std::string text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// "0x" and four lowercase hexadecimal digits.
std::string pciIdText(uint16_t id);

// A fixed-width drive field up to its first NUL, without white space.
std::string withoutSpace(const char* field, std::size_t width);

struct DriveName
{
    std::string vendor;
    std::string model;
    std::string serial;
    std::string joined; // vendor-model-serial
};
DriveName driveName(const PhyDevInfo_T& drive);

// Size in blocks times block size, in GiB, truncated to 32 bits.
int32_t driveSizeGiB(const PhyDevInfo_T& drive);

// The drive ids of a logical drive's members, in order.
std::vector<uint16_t> memberDrives(const LogicalDevInfo_T& logicalDrive);

} // namespace vantic::raid
