/*
 * Mirrors, byte for byte, the packed little-endian records exchanged with the component manager,
 * plus the RAID, SAS-IT and repository records carried in their data bytes. The request and the
 * answer share a 10-byte header followed by compMngrDataSize data bytes. The other records are
 * laid over those data bytes or over a parameter's request data. Each layout is pinned by static
 * assertions on its size and on the offsets that matter, so a changed field breaks the build
 * instead of silently shifting every later byte.
 */
#pragma once

// Fixed-layout records of libtoskar: the component-manager request and
// answer and the RAID and SAS-IT records that answers fill. Little-endian,
// packed; fields are reached with memcpy at their offsets.

#include <cstddef>
#include <cstdint>

// Stringizing the names makes a failed assertion name the record and the field. Both macros are
// undefined at the end so they do not leak into files that include this one.
#define TOSKAR_CHECK(T, size) static_assert(sizeof(T) == (size), #T " size")
#define TOSKAR_AT(T, field, offset) static_assert(offsetof(T, field) == (offset), #T "." #field)

// Data capacity of both the request and the answer. Request::bytes refuses bytes past it, and
// Reply::length caps a larger claimed length to it.
constexpr unsigned compMngrDataSize = 1026;

// The header is 2 + 1 + 5 + 2 = 10 bytes, then the data, 1036 bytes in all.
struct __attribute__((packed)) CompMngrReq_T
{
    uint16_t command;
    uint8_t compType; // 9, 12, or 0 for the repository commands
    uint8_t reserved[5];
    // The count of data bytes that follow. Request keeps it equal to the bytes appended unless
    // Request::dataLength sets it to something else.
    uint16_t dataLength;
    uint8_t data[compMngrDataSize];
};
TOSKAR_CHECK(CompMngrReq_T, 1036);
TOSKAR_AT(CompMngrReq_T, compType, 2);
TOSKAR_AT(CompMngrReq_T, dataLength, 8);
TOSKAR_AT(CompMngrReq_T, data, 10);

// Same 10-byte header size as the request, with status taking the place of compType and the
// reserved bytes.
struct __attribute__((packed)) CompMngrRes_T
{
    uint16_t command; // echoed
    uint8_t unused[2];
    // When non-zero, ask skips filling the output and returns it, whole or cut to its low 8 bits
    // for the byte-wide failure kinds.
    int32_t status;
    // May claim more than 1026. Reply::length uses the smaller of the two, while claimedLength
    // keeps the raw value.
    uint16_t dataLength;
    uint8_t data[compMngrDataSize];
};
TOSKAR_CHECK(CompMngrRes_T, 1036);
TOSKAR_AT(CompMngrRes_T, status, 4);
TOSKAR_AT(CompMngrRes_T, dataLength, 8);
TOSKAR_AT(CompMngrRes_T, data, 10);

// Controller record.
struct __attribute__((packed)) RAIDInfo_T
{
    uint32_t ctrlId;
    char name[80];
    char text2[48];
    char text3[32];
    char text4[160];
    // After the 4-byte id, the texts take 80 + 48 + 32 + 160 bytes, which puts the four PCI ids at
    // 324 to 331.
    uint16_t pciVendorId;
    uint16_t pciDeviceId;
    uint16_t pciSubVendorId;
    uint16_t pciSubId;
    uint16_t number;
    uint8_t reserved334;
    // Sits at byte 335, past one reserved byte, so the record ends at 336 + 62 = 398.
    uint8_t number8;
    uint8_t rest[62];
};
TOSKAR_CHECK(RAIDInfo_T, 398);
TOSKAR_AT(RAIDInfo_T, name, 4);
TOSKAR_AT(RAIDInfo_T, text2, 84);
TOSKAR_AT(RAIDInfo_T, text3, 132);
TOSKAR_AT(RAIDInfo_T, text4, 164);
TOSKAR_AT(RAIDInfo_T, pciVendorId, 324);
TOSKAR_AT(RAIDInfo_T, pciSubId, 330);
TOSKAR_AT(RAIDInfo_T, number, 332);
TOSKAR_AT(RAIDInfo_T, number8, 335);

// Physical drive record: the request's ids, then answer bytes 6 to 211.
struct __attribute__((packed)) PhyDevInfo_T
{
    uint32_t ctrlId;
    uint16_t driveId;
    uint8_t mediaType;
    uint8_t state;
    char vendor[8];
    char model[16];
    char serial[48];
    char text80[8];
    uint8_t interfaceType;
    uint8_t reserved89;
    uint8_t speed;
    // An unaligned u64 at offset 91, so it has to be read with memcpy; blockSize follows at 99.
    uint64_t sizeBlocks;
    uint32_t blockSize;
    uint8_t reserved103[2];
    uint8_t temperature;
    uint8_t reserved106[12];
    uint8_t usage;
    // Pads the record to 212 bytes: usage at 118, plus 1, plus 93.
    uint8_t rest[93];
};
TOSKAR_CHECK(PhyDevInfo_T, 212);
TOSKAR_AT(PhyDevInfo_T, driveId, 4);
TOSKAR_AT(PhyDevInfo_T, mediaType, 6);
TOSKAR_AT(PhyDevInfo_T, vendor, 8);
TOSKAR_AT(PhyDevInfo_T, model, 16);
TOSKAR_AT(PhyDevInfo_T, serial, 32);
TOSKAR_AT(PhyDevInfo_T, text80, 80);
TOSKAR_AT(PhyDevInfo_T, interfaceType, 88);
TOSKAR_AT(PhyDevInfo_T, speed, 90);
TOSKAR_AT(PhyDevInfo_T, sizeBlocks, 91);
TOSKAR_AT(PhyDevInfo_T, blockSize, 99);
TOSKAR_AT(PhyDevInfo_T, temperature, 105);
TOSKAR_AT(PhyDevInfo_T, usage, 118);

// Three bytes with no padding, so member k starts at byte 96 + 3k of a logical drive record.
struct __attribute__((packed)) LogicalDevMember_T
{
    uint16_t driveId;
    uint8_t info;
};
TOSKAR_CHECK(LogicalDevMember_T, 3);

// Logical drive record: the request's ids, then answer bytes 6 to 932.
struct __attribute__((packed)) LogicalDevInfo_T
{
    uint32_t ctrlId;
    uint16_t ldId;
    uint8_t reserved6[66];
    uint8_t raidLevel;
    uint8_t reserved73[22];
    // A u8, so at most 255 of the 279 member slots can be counted; 96 + 279 * 3 = 933.
    uint8_t memberCount;
    LogicalDevMember_T members[279];
};
TOSKAR_CHECK(LogicalDevInfo_T, 933);
TOSKAR_AT(LogicalDevInfo_T, raidLevel, 72);
TOSKAR_AT(LogicalDevInfo_T, memberCount, 95);
TOSKAR_AT(LogicalDevInfo_T, members, 96);

struct __attribute__((packed)) BBUInfo_T
{
    uint32_t ctrlId;
    uint32_t value1;
    uint32_t value2;
    uint8_t value3;
};
TOSKAR_CHECK(BBUInfo_T, 13);
TOSKAR_AT(BBUInfo_T, value3, 12);

struct __attribute__((packed)) RL_Strip_Info_T
{
    uint32_t ctrlId;
    uint32_t value1;
    uint16_t value2;
};
TOSKAR_CHECK(RL_Strip_Info_T, 10);

struct __attribute__((packed)) CtrlHealth_T
{
    uint8_t data[32];
};
TOSKAR_CHECK(CtrlHealth_T, 32);

// action sits at offset 4 and the ten property bytes start at 5, 15 bytes in all.
struct __attribute__((packed)) SetControlerProps_T
{
    uint32_t ctrlId;
    uint8_t action; // 0 get, 1 set
    uint8_t properties[10];
};
TOSKAR_CHECK(SetControlerProps_T, 15);
TOSKAR_AT(SetControlerProps_T, properties, 5);

struct __attribute__((packed)) GetControllerProps_T
{
    uint32_t ctrlId;
    uint32_t value1;
    uint16_t value2;
    uint8_t value3[4];
};
TOSKAR_CHECK(GetControllerProps_T, 14);
TOSKAR_AT(GetControllerProps_T, value2, 8);
TOSKAR_AT(GetControllerProps_T, value3, 10);

struct __attribute__((packed)) PatrolReadPropertiesReq_T
{
    uint32_t ctrlId;
    uint8_t action;
    uint8_t value;
};
TOSKAR_CHECK(PatrolReadPropertiesReq_T, 6);

struct __attribute__((packed)) PatrolReadPropertiesRes_T
{
    uint32_t ctrlId;
    uint16_t value1;
    // Unaligned at offset 6 because it follows a u16.
    uint32_t value2;
};
TOSKAR_CHECK(PatrolReadPropertiesRes_T, 10);
TOSKAR_AT(PatrolReadPropertiesRes_T, value2, 6);

struct __attribute__((packed)) LocateDevice_T
{
    uint32_t ctrlId;
    uint16_t driveId;
    uint8_t option1;
    uint8_t option2;
    uint8_t option3;
};
TOSKAR_CHECK(LocateDevice_T, 9);
TOSKAR_AT(LocateDevice_T, option1, 6);

struct __attribute__((packed)) SetPDState_T
{
    uint32_t ctrlId;
    uint16_t driveId;
    uint8_t state;
};
TOSKAR_CHECK(SetPDState_T, 7);

struct __attribute__((packed)) LDProgressReq_T
{
    uint32_t ctrlId;
    uint16_t ldId;
};
TOSKAR_CHECK(LDProgressReq_T, 6);

struct __attribute__((packed)) LDProgressRes_T
{
    uint32_t ctrlId;
    uint16_t ldId;
    uint8_t progress[5];
};
TOSKAR_CHECK(LDProgressRes_T, 11);
TOSKAR_AT(LDProgressRes_T, progress, 6);

struct __attribute__((packed)) LDpropertiesReq_T
{
    uint32_t ctrlId;
    uint16_t ldId;
    uint8_t action;
    uint8_t properties[6];
};
TOSKAR_CHECK(LDpropertiesReq_T, 13);
// A one-byte action at 6 puts the six property bytes at 7, ending at 13.
TOSKAR_AT(LDpropertiesReq_T, action, 6);
TOSKAR_AT(LDpropertiesReq_T, properties, 7);

struct __attribute__((packed)) LDpropertiesRes_T
{
    uint32_t ctrlId;
    uint16_t ldId;
    uint32_t value1;
    uint16_t value2;
};
TOSKAR_CHECK(LDpropertiesRes_T, 12);
TOSKAR_AT(LDpropertiesRes_T, value2, 10);

struct __attribute__((packed)) SetCtrlPersonality_T
{
    uint32_t ctrlId;
    uint8_t action;
    uint8_t personality;
};
TOSKAR_CHECK(SetCtrlPersonality_T, 6);

struct __attribute__((packed)) CtrlPersonality_T
{
    uint32_t ctrlId;
    uint16_t value1;
    uint8_t value2;
};
TOSKAR_CHECK(CtrlPersonality_T, 7);

// 7 + 2n bytes are filled and answered.
struct __attribute__((packed)) DedicatedHotspare_T
{
    uint32_t value1;
    uint16_t value2;
    // A u8 count, so 255 ids is the most it can name: 7 + 2 * 255 = 517. With 3 drives, 7 + 6 = 13
    // bytes are used.
    uint8_t count;
    uint16_t driveIds[255];
};
TOSKAR_CHECK(DedicatedHotspare_T, 517);
TOSKAR_AT(DedicatedHotspare_T, count, 6);
TOSKAR_AT(DedicatedHotspare_T, driveIds, 7);

struct __attribute__((packed)) ArrayInfo_T
{
    uint32_t ctrlId;
    uint16_t arrayId;
    uint8_t data[224];
};
TOSKAR_CHECK(ArrayInfo_T, 230);

struct __attribute__((packed)) SetControllerArray_T
{
    uint8_t data[72];
};
TOSKAR_CHECK(SetControllerArray_T, 72);

struct __attribute__((packed)) SetControllerSpare_T
{
    uint32_t value1;
    uint32_t value2;
    uint16_t value3;
};
TOSKAR_CHECK(SetControllerSpare_T, 10);

// SAS-IT host-bus adapters.
struct __attribute__((packed)) HBAInfo_T
{
    // A 4-byte id, then 202 bytes kept opaque.
    uint32_t ctrlId;
    uint8_t data[202];
};
TOSKAR_CHECK(HBAInfo_T, 206);

struct __attribute__((packed)) HBAPhyDevInfo_T
{
    uint32_t ctrlId;
    uint16_t deviceId;
    uint8_t data[97];
};
TOSKAR_CHECK(HBAPhyDevInfo_T, 103);

struct __attribute__((packed)) TopologyEntry_T
{
    uint8_t data[18];
};
TOSKAR_CHECK(TopologyEntry_T, 18);

// 2 + 18n bytes, as many entries as one answer can carry.
struct __attribute__((packed)) Topology_T
{
    uint16_t count;
    // (1026 - 2) / 18 = 56 whole entries, so the record is 2 + 56 * 18 = 1010 bytes and never
    // covers the last 16 data bytes of an answer.
    TopologyEntry_T entries[(compMngrDataSize - 2) / 18];
};
TOSKAR_CHECK(Topology_T, 1010);

// As many bytes as the answer had.
struct __attribute__((packed)) EnclosureInfo_T
{
    // Spans the whole answer data, so any answer length fits.
    uint8_t data[compMngrDataSize];
};
TOSKAR_CHECK(EnclosureInfo_T, 1026);

struct __attribute__((packed)) TempSensorInfo_T
{
    uint32_t value1;
    uint32_t value2;
    uint16_t value3;
    uint8_t value4;
};
TOSKAR_CHECK(TempSensorInfo_T, 11);
// Three fields of 4 + 4 + 2 bytes put the one-byte value4 at offset 10, for 11 bytes in all.
TOSKAR_AT(TempSensorInfo_T, value4, 10);

struct __attribute__((packed)) PSConfig_T
{
    uint8_t data[8];
};
TOSKAR_CHECK(PSConfig_T, 8);

struct __attribute__((packed)) CoolingConfig_T
{
    uint8_t data[8];
};
TOSKAR_CHECK(CoolingConfig_T, 8);

struct __attribute__((packed)) AlarmConfig_T
{
    uint8_t data[8];
};
TOSKAR_CHECK(AlarmConfig_T, 8);

struct __attribute__((packed)) SetTempSenConfig_T
{
    uint8_t data[11];
};
TOSKAR_CHECK(SetTempSenConfig_T, 11);

// Repository information as the component manager sends it.
struct __attribute__((packed)) RAIDRepos_T
{
    uint8_t data[10];
};
TOSKAR_CHECK(RAIDRepos_T, 10);

#undef TOSKAR_CHECK
#undef TOSKAR_AT
