/*
 * Turns raw RAID library records into texts and numbers. PCI ids become "0x%04x" texts,
 * fixed-width character fields lose all whitespace, a drive's vendor, model and serial are joined
 * into one name, a drive's size is given in GiB and a logical drive's member ids are listed.
 * Numeric fields are read through raid::field at byte offsets within each record.
 */
#include <vantic/raid_records.hpp>

#include <cctype>
#include <cstdio>

namespace vantic::raid
{

std::string pciIdText(uint16_t id)
{
    // Eight bytes hold "0x", four hex digits and the NUL; 0xab becomes "0x00ab".
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", static_cast<unsigned>(id));
    return buf;
}

std::string withoutSpace(const char* field, std::size_t width)
{
    std::string out;
    // Stops at width or at the first NUL, so an unterminated fixed-size field is not read past its
    // end; inner whitespace is dropped too, so " AB C " gives "ABC".
    for (std::size_t i = 0; i < width && field[i] != '\0'; ++i)
        if (!std::isspace(static_cast<unsigned char>(field[i])))
            out += field[i];
    return out;
}

DriveName driveName(const PhyDevInfo_T& drive)
{
    DriveName n;
    n.vendor = withoutSpace(drive.vendor, sizeof drive.vendor);
    n.model = withoutSpace(drive.model, sizeof drive.model);
    // The serial goes through text() rather than withoutSpace, so its spaces are not stripped
    // here.
    n.serial = text(drive.serial);
    n.joined = n.vendor + "-" + n.model + "-" + n.serial;
    return n;
}

int32_t driveSizeGiB(const PhyDevInfo_T& drive)
{
    auto blocks = field<uint64_t>(drive, offsetof(PhyDevInfo_T, blocks));
    auto blockSize = field<uint32_t>(drive, offsetof(PhyDevInfo_T, blockSize));
    // Bytes shifted right by 30 are whole GiB, rounded down: 1953525168 blocks of 512 bytes are
    // 1000204886016 bytes, which gives 931.
    return static_cast<int32_t>(static_cast<uint32_t>((blocks * blockSize) >> 30));
}

std::vector<uint16_t> memberDrives(const LogicalDevInfo_T& logicalDrive)
{
    std::vector<uint16_t> ids;
    ids.reserve(logicalDrive.memberCount);
    for (std::size_t m = 0; m < logicalDrive.memberCount; ++m)
        ids.push_back(field<uint16_t>(logicalDrive, offsetof(LogicalDevInfo_T, members) + 3 * m));
    return ids;
}

} // namespace vantic::raid
