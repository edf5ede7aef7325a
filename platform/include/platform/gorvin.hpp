#pragma once

// Interface of libgorvin, the platform's closed RAID data library: the
// functions and the parts of its three records that libvantic uses. A BMC
// build may put the platform's own header in this one's place.
//
// Records are packed and little-endian; fields at odd offsets are read with
// memcpy. Texts end at their first NUL or at the end of their field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)

// Controller record.
struct RAIDInfo_T
{
    uint32_t controllerId;
    char name[80];
    char secondText[48];
    char thirdText[32];
    char fourthText[160];
    uint16_t pciVendorId;
    uint16_t pciDeviceId;
    uint16_t pciSubVendorId;
    uint16_t pciSubsystemId;
    uint16_t number17;
    uint8_t reserved334;
    uint8_t number16;
    uint8_t reserved336[63];
};

// Physical drive record.
struct PhyDevInfo_T
{
    uint32_t controllerId;
    uint16_t driveId;
    uint8_t mediaType;
    uint8_t state;
    char vendor[8];
    char model[16];
    char serial[48];
    char driveText[8];
    uint8_t interfaceType;
    uint8_t reserved89;
    uint8_t speed;
    uint64_t blocks;
    uint32_t blockSize;
    uint8_t reserved103[2];
    uint8_t temperature;
    uint8_t reserved106[12];
    uint8_t usage;
    uint8_t reserved119[94];
};

// Logical drive record; members are 3 bytes each, a u16 drive id first.
struct LogicalDevInfo_T
{
    uint32_t controllerId;
    uint16_t logicalDriveId;
    uint8_t reserved6[66];
    uint8_t raidLevel;
    uint8_t reserved73[22];
    uint8_t memberCount;
    uint8_t members[837];
};

#pragma pack(pop)

static_assert(sizeof(RAIDInfo_T) == 399);
static_assert(offsetof(RAIDInfo_T, name) == 4);
static_assert(offsetof(RAIDInfo_T, secondText) == 84);
static_assert(offsetof(RAIDInfo_T, thirdText) == 132);
static_assert(offsetof(RAIDInfo_T, fourthText) == 164);
static_assert(offsetof(RAIDInfo_T, pciVendorId) == 324);
static_assert(offsetof(RAIDInfo_T, pciDeviceId) == 326);
static_assert(offsetof(RAIDInfo_T, pciSubVendorId) == 328);
static_assert(offsetof(RAIDInfo_T, pciSubsystemId) == 330);
static_assert(offsetof(RAIDInfo_T, number17) == 332);
static_assert(offsetof(RAIDInfo_T, number16) == 335);

static_assert(sizeof(PhyDevInfo_T) == 213);
static_assert(offsetof(PhyDevInfo_T, driveId) == 4);
static_assert(offsetof(PhyDevInfo_T, mediaType) == 6);
static_assert(offsetof(PhyDevInfo_T, state) == 7);
static_assert(offsetof(PhyDevInfo_T, vendor) == 8);
static_assert(offsetof(PhyDevInfo_T, model) == 16);
static_assert(offsetof(PhyDevInfo_T, serial) == 32);
static_assert(offsetof(PhyDevInfo_T, driveText) == 80);
static_assert(offsetof(PhyDevInfo_T, interfaceType) == 88);
static_assert(offsetof(PhyDevInfo_T, speed) == 90);
static_assert(offsetof(PhyDevInfo_T, blocks) == 91);
static_assert(offsetof(PhyDevInfo_T, blockSize) == 99);
static_assert(offsetof(PhyDevInfo_T, temperature) == 105);
static_assert(offsetof(PhyDevInfo_T, usage) == 118);

static_assert(sizeof(LogicalDevInfo_T) == 933);
static_assert(offsetof(LogicalDevInfo_T, logicalDriveId) == 4);
static_assert(offsetof(LogicalDevInfo_T, raidLevel) == 72);
static_assert(offsetof(LogicalDevInfo_T, memberCount) == 95);
static_assert(offsetof(LogicalDevInfo_T, members) == 96);
static_assert(sizeof(LogicalDevInfo_T::members) >= 3 * 255);

namespace gorvin
{

// `selector` is always 0 from libvantic. int results: 0 success.
bool checkRaidMgrExist();
int getRaidIdList(unsigned char selector, std::vector<unsigned int>& ids);
int getRaidInfoById(unsigned char selector, unsigned int controller, RAIDInfo_T* info);
int getPhyDevIdList(unsigned char selector, unsigned int controller,
                    std::vector<unsigned short>& ids);
int getPhyDevInfoById(unsigned char selector, unsigned int controller, unsigned short drive,
                      PhyDevInfo_T* info);
int getLogDevIdList(unsigned char selector, unsigned int controller,
                    std::vector<unsigned short>& ids);
int getLogDevInfoById(unsigned char selector, unsigned int controller, unsigned short logicalDrive,
                      LogicalDevInfo_T* info);
std::string getSupportRaidLevels(unsigned char selector, unsigned int controller);
// Non-zero when a configuration entry matches the four PCI ids ("0x" and
// four lowercase hex digits); the four outputs are then set.
int getRaidConf(std::string vendorId, std::string deviceId, std::string subVendorId,
                std::string subsystemId, std::string& out1, std::string& out2, std::string& out3,
                std::string& out4);
std::string getRaidLevelStr(unsigned char level);
std::string getPhyDevStateStr(unsigned char state);
std::string getDriveMediaType(unsigned char mediaType);
std::string getDriveInterfaceType(unsigned char interfaceType);
// The speed as a number without unit.
std::string getDriveSpeed(unsigned char speed);

} // namespace gorvin
