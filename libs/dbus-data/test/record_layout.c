/* Word offsets of every table record, as C sees the public header: 4 bytes
 * per word with 32-bit pointers, the natural layout of int32_t and pointer
 * words with wider ones. */
#include <vantic.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Expands to two arguments: a compound-literal array of the offsets and its element count. This
   lets one macro argument list feed both checkRecord's offsets and its count; sizeof does not
   evaluate the second copy of the array. */
#define WORDS(...)                                                                                 \
    (const size_t[]){__VA_ARGS__}, sizeof((const size_t[]){__VA_ARGS__}) / sizeof(size_t)

/* Expected offset of each word of `kinds` ('i' int32, 'p' pointer). */
static int checkRecord(const char* name, const char* kinds, size_t size, const size_t* offsets,
                       size_t count, char* message, size_t length)
{
    /* at is the offset where the next word would start. align is the record's alignment; it starts
       at 4, so a record of only int32 words still has a size that is a multiple of 4. */
    size_t at = 0;
    size_t align = 4;
    /* The kinds string and the offset list must have one entry per field. A mismatch is reported
       as, for example, "CpuInfoEntry: 18 words listed, 17 offsets" before any offset is compared. */
    if (strlen(kinds) != count)
    {
        snprintf(message, length, "%s: %zu words listed, %zu offsets", name, strlen(kinds), count);
        return 0;
    }
    for (size_t k = 0; k < count; ++k)
    {
        /* Only 'p' takes the pointer width; any other letter is counted as an int32 word. */
        size_t width = kinds[k] == 'p' ? sizeof(void*) : sizeof(int32_t);
        /* Rounds at up to a multiple of the word's width. After an int32 at 0, at is 4; a
           following pointer on a 64-bit build gives (4+7)/8*8 = 8, while with 4-byte pointers at
           stays 4. */
        at = (at + width - 1) / width * width;
        /* The record aligns to its widest word, so a pointer raises align to 8 on 64-bit builds. */
        if (width > align)
            align = width;
        /* Stops at the first word out of place and reports its index counted from 0, the actual
           offset and the expected one. */
        if (offsets[k] != at)
        {
            snprintf(message, length, "%s: word %zu at %zu, expected %zu", name, k, offsets[k], at);
            return 0;
        }
        at += width;
    }
    /* Adds tail padding. For PcieInfoEntry "ipppiip" on a 64-bit build, the words sit at 0, 8, 16,
       24, 32, 36, 40 and at reaches 48, already a multiple of 8. With 4-byte pointers the size is
       28. */
    at = (at + align - 1) / align * align;
    if (size != at)
    {
        snprintf(message, length, "%s: size %zu, expected %zu", name, size, at);
        return 0;
    }
    return 1;
}

/* Stringifies the type name for the message and passes its sizeof along with the offsets. On a
   failed check it returns 0 from the enclosing function, so it only works inside a function
   returning int that has message and length in scope. */
#define CHECK(type, kinds, ...)                                                                    \
    if (!checkRecord(#type, kinds, sizeof(type), WORDS(__VA_ARGS__), message, length))             \
        return 0;

#define O(type, field) offsetof(type, field)

/* Returns 1 when every listed record matches the layout its kinds string predicts. Otherwise it
   returns 0 and leaves in message, cut to length by snprintf, the first mismatch found; the
   records are checked in the order written. */
int vanticRecordLayoutsHold(char* message, size_t length)
{
    /* Each letter stands for one field, in the order the offsets are listed. On a 64-bit build:
       index at 0, six pointers from 8 to 48, ten int32 words from 56 to 92, next at 96, size 104.
       Adding a field means adding both a letter and an offset. */
    CHECK(CpuInfoEntry, "ippppppiiiiiiiiiip", O(CpuInfoEntry, index), O(CpuInfoEntry, name),
          O(CpuInfoEntry, manufacturer), O(CpuInfoEntry, version), O(CpuInfoEntry, partNumber),
          O(CpuInfoEntry, serialNumber), O(CpuInfoEntry, architecture),
          O(CpuInfoEntry, curSpeedMhz), O(CpuInfoEntry, maxSpeedMhz), O(CpuInfoEntry, coreCount),
          O(CpuInfoEntry, threadCount), O(CpuInfoEntry, l1CacheKiB), O(CpuInfoEntry, l1CacheKiB2),
          O(CpuInfoEntry, l2CacheKiB), O(CpuInfoEntry, l3CacheKiB), O(CpuInfoEntry, present),
          O(CpuInfoEntry, valid), O(CpuInfoEntry, next));
    CHECK(MemInfoEntry, "ipppppppppiiiiip", O(MemInfoEntry, index), O(MemInfoEntry, name),
          O(MemInfoEntry, manufacturer), O(MemInfoEntry, partNumber), O(MemInfoEntry, serialNumber),
          O(MemInfoEntry, memoryType), O(MemInfoEntry, formFactor), O(MemInfoEntry, bankLocator),
          O(MemInfoEntry, deviceLocator), O(MemInfoEntry, ecc), O(MemInfoEntry, maxSpeedMhz),
          O(MemInfoEntry, sizeKB), O(MemInfoEntry, dataWidth), O(MemInfoEntry, present),
          O(MemInfoEntry, valid), O(MemInfoEntry, next));
    CHECK(PcieInfoEntry, "ipppiip", O(PcieInfoEntry, index), O(PcieInfoEntry, prettyName),
          O(PcieInfoEntry, manufacturer), O(PcieInfoEntry, locationCode), O(PcieInfoEntry, present),
          O(PcieInfoEntry, valid), O(PcieInfoEntry, next));
    CHECK(PsuInfoEntry, "ippppppip", O(PsuInfoEntry, index), O(PsuInfoEntry, name),
          O(PsuInfoEntry, manufacturer), O(PsuInfoEntry, partNumber), O(PsuInfoEntry, serialNumber),
          O(PsuInfoEntry, ratedPower), O(PsuInfoEntry, firmwareVersion), O(PsuInfoEntry, valid),
          O(PsuInfoEntry, next));
    CHECK(GpuInfoEntry, "ippppiiiiip", O(GpuInfoEntry, index), O(GpuInfoEntry, cardName),
          O(GpuInfoEntry, manufacturer), O(GpuInfoEntry, partNumber), O(GpuInfoEntry, serialNumber),
          O(GpuInfoEntry, totalMemory), O(GpuInfoEntry, temperature), O(GpuInfoEntry, fanLevel),
          O(GpuInfoEntry, currentPower), O(GpuInfoEntry, valid), O(GpuInfoEntry, next));
    /* In this record the alarm flags are int32 words, while value, the thresholds, minValue,
       maxValue and unit are pointer words. */
    CHECK(BmcSensorEntry, "ippiippiipppppip", O(BmcSensorEntry, index), O(BmcSensorEntry, name),
          O(BmcSensorEntry, value), O(BmcSensorEntry, criticalAlarmHigh),
          O(BmcSensorEntry, criticalAlarmLow), O(BmcSensorEntry, criticalHigh),
          O(BmcSensorEntry, criticalLow), O(BmcSensorEntry, warningAlarmHigh),
          O(BmcSensorEntry, warningAlarmLow), O(BmcSensorEntry, warningHigh),
          O(BmcSensorEntry, warningLow), O(BmcSensorEntry, minValue), O(BmcSensorEntry, maxValue),
          O(BmcSensorEntry, unit), O(BmcSensorEntry, valid), O(BmcSensorEntry, next));
    /* reserved is listed like any other field, so its slot is part of the checked layout. */
    CHECK(BmcNetworkInfoEntry, "ipppppiiiip", O(BmcNetworkInfoEntry, index),
          O(BmcNetworkInfoEntry, interfaceName), O(BmcNetworkInfoEntry, macAddress),
          O(BmcNetworkInfoEntry, ipAddress), O(BmcNetworkInfoEntry, defaultGateway),
          O(BmcNetworkInfoEntry, netmask), O(BmcNetworkInfoEntry, addressOrigin),
          O(BmcNetworkInfoEntry, nicEnabled), O(BmcNetworkInfoEntry, reserved),
          O(BmcNetworkInfoEntry, valid), O(BmcNetworkInfoEntry, next));
    CHECK(adapter_entry, "ipppppiip", O(adapter_entry, index), O(adapter_entry, name),
          O(adapter_entry, manufacturer), O(adapter_entry, model), O(adapter_entry, subModel),
          O(adapter_entry, networkTech), O(adapter_entry, portNum), O(adapter_entry, valid),
          O(adapter_entry, next));
    CHECK(port_entry, "ipppppiiipip", O(port_entry, index), O(port_entry, adapterName),
          O(port_entry, name), O(port_entry, macAddress), O(port_entry, rootBdf),
          O(port_entry, portType), O(port_entry, maxSpeedGbps), O(port_entry, lldpEnabled),
          O(port_entry, phyLink), O(port_entry, dropRate), O(port_entry, valid),
          O(port_entry, next));
    /* Here the PCI identifiers and hostInterface are pointer words. Only number16, number17 and
       valid are int32 words between index and next. */
    CHECK(RaidControllerEntry, "ipppppppppppppppiiip", O(RaidControllerEntry, index),
          O(RaidControllerEntry, name), O(RaidControllerEntry, text2),
          O(RaidControllerEntry, conf1), O(RaidControllerEntry, conf2),
          O(RaidControllerEntry, conf3), O(RaidControllerEntry, conf4),
          O(RaidControllerEntry, text7), O(RaidControllerEntry, text8),
          O(RaidControllerEntry, pciVendorId), O(RaidControllerEntry, pciDeviceId),
          O(RaidControllerEntry, pciSubVendorId), O(RaidControllerEntry, pciSubsystemId),
          O(RaidControllerEntry, interfaces), O(RaidControllerEntry, raidLevels),
          O(RaidControllerEntry, hostInterface), O(RaidControllerEntry, number16),
          O(RaidControllerEntry, number17), O(RaidControllerEntry, valid),
          O(RaidControllerEntry, next));
    CHECK(HddInfoEntry, "ipppppppppiiiip", O(HddInfoEntry, index), O(HddInfoEntry, name),
          O(HddInfoEntry, manufacturer), O(HddInfoEntry, model), O(HddInfoEntry, serialNumber),
          O(HddInfoEntry, mediaType), O(HddInfoEntry, protocol), O(HddInfoEntry, revision),
          O(HddInfoEntry, diskUsage), O(HddInfoEntry, capableSpeed), O(HddInfoEntry, temperature),
          O(HddInfoEntry, capacityGiB), O(HddInfoEntry, present), O(HddInfoEntry, valid),
          O(HddInfoEntry, next));
    CHECK(raid_hdd_entry, "ippppip", O(raid_hdd_entry, index), O(raid_hdd_entry, raidLevel),
          O(raid_hdd_entry, state), O(raid_hdd_entry, driveText), O(raid_hdd_entry, controllerName),
          O(raid_hdd_entry, valid), O(raid_hdd_entry, next));
    /* Reached only when every CHECK passed; message is then left unwritten. */
    return 1;
}
