#ifndef VANTIC_H
#define VANTIC_H

/*
 * libvantic: inventory, sensor, network, time, power and settings data of the
 * BMC's D-Bus services as C strings and table records.
 *
 * Results: 0 success, -1 D-Bus failure or unusable value, -2 allocation
 * failure, -3 argument refused by a setter, -4 RAID library failure.
 *
 * Ownership: a string result is malloc'd and released by the caller with
 * free(); a getter with nothing to hand out leaves *out unchanged, so preset
 * it to NULL. A list of strings is one malloc'd array of *count malloc'd
 * strings (no NULL terminator). Functions that count into *count add to it,
 * so preset it to 0. A table getter hands out one calloc'd array of records;
 * release it by calling the table's row-freeing function on every record and
 * then free() once on the array.
 *
 * Not safe for concurrent use from several threads.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Generic property access. */
int setDbusPropertyBool(const char* service, const char* path, const char* interface,
                        const char* property, bool value);
int setDbusPropertyUint64(const char* service, const char* path, const char* interface,
                          const char* property, uint64_t value);
int setDbusPropertyString(const char* service, const char* path, const char* interface,
                          const char* property, const char* value);
/* `list` ends at its first NULL entry. */
int setDbusPropertyVectorString(const char* service, const char* path, const char* interface,
                                const char* property, const char* const* list);

/* Texts of 1 to 199 bytes only; other lengths leave *out unchanged. */
int getDbusPropertyString(const char* service, const char* path, const char* interface,
                          const char* property, char** out);
int getDbusPropertyVectorString(const char* service, const char* path, const char* interface,
                                const char* property, char*** out, int* count);
int getDbusPropertyUint8(const char* service, const char* path, const char* interface,
                         const char* property, uint8_t* out);
int getDbusPropertyBool(const char* service, const char* path, const char* interface,
                        const char* property, bool* out);

/* Object mapper queries. */
int getDbusInterface(const char* service, const char* root, const char* interface, char*** paths,
                     int* count);
int setDbusPropertyVectorStringWithoutPath(const char* service, const char* interface,
                                           const char* property, const char* const* list);

/* One row per object under `root` carrying `interface`, one cell per name:
 * the property as text, or NULL when absent (the last path element for
 * names beginning with "Name"). Free every cell, every row, then *rows. */
int getDbusTableData(const char* root, const char* interface, const char* const* names, int count,
                     char**** rows, int* rowCount);

/* Firmware versions. */
int getBMCFirmwareVersion(char** out);
int getBiosFirmwareVersion(char** out);

/* BMC asset. */
int getBMCProperty(const char* property, char** out);
int getBMCManufacturer(char** out);
int getBMCModel(char** out);
int getBMCSerialNumber(char** out);
int getBMCPartNumber(char** out);

/* BIOS, system, product, chassis and board data. */
int getBiosBuildDate(char** out);
int getBiosVendor(char** out);
int getCpldFirmwareVersion(char** out);
int getSystemManufacturer(char** out);
int getSystemModel(char** out);
int getSystemSerialNumber(char** out);
int getSystemUUID(char** out);
int getSystemAssetTag(char** out);
int getSystemHostName(char** out);
int getSystemConfModel(char** out);
int getProductAssetTag(char** out);
int getProductManufacturer(char** out);
int getProductPartNum(char** out);
int getProductPrettyName(char** out);
int getProductSerialNum(char** out);
int getProductVersion(char** out);
int getChassisPartNum(char** out);
int getChassisPrettyName(char** out);
int getChassisSerialNum(char** out);
int getBoardBuildDate(char** out);
int getBoardManufacturer(char** out);
int getBoardPartNum(char** out);
int getBoardPrettyName(char** out);
int getBoardSerialNum(char** out);

/* BIOS configuration values; *out is 0 when the read fails. */
int getBiosBootType(int* out);
int getBiosIPV4Support(int* out);
int getBiosIPV6Support(int* out);
int getBiosBootOrder0(int* out);
int getBiosBootOrder1(int* out);
int getBiosBootOrder2(int* out);
int getBiosBootOrder3(int* out);
int getBiosHyperThreading(int* out);

int setSystemAssetTag(const char* value);
int setSystemHostName(const char* value);
int setSystemConfModel(const char* value);

/* The BMC's stable UUID (36 characters), or "" when the machine id cannot
 * be read; always 0. */
int getBMCDeviceUUID(char** out);

/* Host power, time and NTP. */
int getPowerRestorePolicy(char** out);
int setPowerRestorePolicy(const char* value);
int getSystemPowerState(char** out);
int getSystemPowerCtl(int* out);
int setSystemPowerCtl(int value);
int getNtpServerStatus(int* out);
int setNtpServerStatus(int value);
int getTimeStamp(int* out);
int setTimeStamp(int seconds);
int getTimeZone(int* out);
int setNtpServerIP(const char* list);
int getNtpPreferServer(char** out);

/*
 * Table records: 32-bit words on the target. Word 0 (index), the valid flag
 * and the next pointer are the caller's; the library fills the columns.
 */

typedef struct CpuInfoEntry
{
    int32_t index;
    char* name; /* "CPU" followed by the location code */
    char* manufacturer;
    char* version;
    char* partNumber;
    char* serialNumber;
    char* architecture;
    int32_t curSpeedMhz;
    int32_t maxSpeedMhz;
    int32_t coreCount;
    int32_t threadCount;
    int32_t l1CacheKiB;
    int32_t l1CacheKiB2; /* the L1 size again */
    int32_t l2CacheKiB;
    int32_t l3CacheKiB;
    int32_t present;
    int32_t valid;
    struct CpuInfoEntry* next;
} CpuInfoEntry;

typedef struct MemInfoEntry
{
    int32_t index;
    char* name;
    char* manufacturer;
    char* partNumber;
    char* serialNumber;
    char* memoryType;
    char* formFactor;
    char* bankLocator;
    char* deviceLocator;
    char* ecc;
    int32_t maxSpeedMhz;
    int32_t sizeKB;
    int32_t dataWidth;
    int32_t present;
    int32_t valid;
    struct MemInfoEntry* next;
} MemInfoEntry;

typedef struct PcieInfoEntry
{
    int32_t index;
    char* prettyName;
    char* manufacturer;
    char* locationCode;
    int32_t present;
    int32_t valid;
    struct PcieInfoEntry* next;
} PcieInfoEntry;

typedef struct PsuInfoEntry
{
    int32_t index;
    char* name;
    char* manufacturer;
    char* partNumber;
    char* serialNumber;
    char* ratedPower; /* "800" */
    char* firmwareVersion;
    int32_t valid;
    struct PsuInfoEntry* next;
} PsuInfoEntry;

typedef struct GpuInfoEntry
{
    int32_t index;
    char* cardName;
    char* manufacturer;
    char* partNumber;
    char* serialNumber;
    int32_t totalMemory;
    int32_t temperature;
    int32_t fanLevel;
    int32_t currentPower;
    int32_t valid;
    struct GpuInfoEntry* next;
} GpuInfoEntry;

typedef struct BmcSensorEntry
{
    int32_t index;
    char* name;
    char* value;
    int32_t criticalAlarmHigh;
    int32_t criticalAlarmLow;
    char* criticalHigh;
    char* criticalLow;
    int32_t warningAlarmHigh;
    int32_t warningAlarmLow;
    char* warningHigh;
    char* warningLow;
    char* minValue;
    char* maxValue;
    char* unit;
    int32_t valid;
    struct BmcSensorEntry* next;
} BmcSensorEntry;

typedef struct BmcNetworkInfoEntry
{
    int32_t index;
    char* interfaceName;
    char* macAddress;
    char* ipAddress;
    char* defaultGateway;
    char* netmask;
    int32_t addressOrigin; /* 1 static, 2 other, 3 no address */
    int32_t nicEnabled;
    int32_t reserved; /* always 0 */
    int32_t valid;
    struct BmcNetworkInfoEntry* next;
} BmcNetworkInfoEntry;

typedef struct adapter_entry
{
    int32_t index;
    char* name;
    char* manufacturer;
    char* model;
    char* subModel;
    char* networkTech;
    int32_t portNum;
    int32_t valid;
    struct adapter_entry* next;
} adapter_entry;

typedef struct port_entry
{
    int32_t index;
    char* adapterName;
    char* name;
    char* macAddress;
    char* rootBdf;
    char* portType;
    int32_t maxSpeedGbps;
    int32_t lldpEnabled;
    int32_t phyLink;
    char* dropRate;
    int32_t valid;
    struct port_entry* next;
} port_entry;

typedef struct RaidControllerEntry
{
    int32_t index;
    char* name;
    char* text2;
    char* conf1; /* the four configuration texts, or "unknown" */
    char* conf2;
    char* conf3;
    char* conf4;
    char* text7;
    char* text8;
    char* pciVendorId; /* "0x" and four lowercase hex digits */
    char* pciDeviceId;
    char* pciSubVendorId;
    char* pciSubsystemId;
    char* interfaces; /* "SAS, SATA" */
    char* raidLevels;
    char* hostInterface; /* "PCIE" */
    int32_t number16;
    int32_t number17;
    int32_t valid;
    struct RaidControllerEntry* next;
} RaidControllerEntry;

typedef struct HddInfoEntry
{
    int32_t index;
    char* name;
    char* manufacturer;
    char* model;
    char* serialNumber;
    char* mediaType;
    char* protocol;
    char* revision;
    char* diskUsage;
    char* capableSpeed; /* followed by "GB/s" */
    int32_t temperature;
    int32_t capacityGiB;
    int32_t present;
    int32_t valid;
    struct HddInfoEntry* next;
} HddInfoEntry;

typedef struct raid_hdd_entry
{
    int32_t index;
    char* raidLevel;
    char* state;
    char* driveText;
    char* controllerName;
    int32_t valid;
    struct raid_hdd_entry* next;
} raid_hdd_entry;

/*
 * RAID data from the RAID library, drives from D-Bus and the RAID library.
 * No RAID manager gives an empty RAID table with result 0. After a failure
 * *rows keeps its value (preset it to NULL); NULL rows or count give -1.
 */
int getRaidControllerInfo(RaidControllerEntry** rows, int* count);
void freeRaidControllerEntry(RaidControllerEntry* row);
/* Disk inventory objects first, then the RAID physical drives. */
int getHddTableInfo(HddInfoEntry** rows, int* count);
void freeHddInfoEntry(HddInfoEntry* row);
int getRaidHddTableInfo(raid_hdd_entry** rows, int* count);
void free_raid_hdd_entry(raid_hdd_entry* row);

#ifdef __cplusplus
#define VANTIC_ASSERT_SIZE(type, words)                                                            \
    static_assert(sizeof(void*) != 4 || sizeof(type) == 4 * (words),                               \
                  #type " is " #words " 32-bit words")
#else
#define VANTIC_ASSERT_SIZE(type, words)                                                            \
    _Static_assert(sizeof(void*) != 4 || sizeof(type) == 4 * (words),                              \
                   #type " is " #words " 32-bit words")
#endif

VANTIC_ASSERT_SIZE(CpuInfoEntry, 18);
VANTIC_ASSERT_SIZE(MemInfoEntry, 16);
VANTIC_ASSERT_SIZE(PcieInfoEntry, 7);
VANTIC_ASSERT_SIZE(PsuInfoEntry, 9);
VANTIC_ASSERT_SIZE(GpuInfoEntry, 11);
VANTIC_ASSERT_SIZE(BmcSensorEntry, 16);
VANTIC_ASSERT_SIZE(BmcNetworkInfoEntry, 11);
VANTIC_ASSERT_SIZE(adapter_entry, 9);
VANTIC_ASSERT_SIZE(port_entry, 12);
VANTIC_ASSERT_SIZE(RaidControllerEntry, 20);
VANTIC_ASSERT_SIZE(HddInfoEntry, 15);
VANTIC_ASSERT_SIZE(raid_hdd_entry, 7);

#undef VANTIC_ASSERT_SIZE

/* Inventory tables. */
int getCpuTableInfo(CpuInfoEntry** rows, int* count);
void freeCpuInfoEntry(CpuInfoEntry* row);
int getMemoryTableInfo(MemInfoEntry** rows, int* count);
void freeMemInfoEntry(MemInfoEntry* row);
int getPcieTableInfo(PcieInfoEntry** rows, int* count);
void freePcieInfoEntry(PcieInfoEntry* row);
int getPsuTableInfo(PsuInfoEntry** rows, int* count);
void freePsuInfoEntry(PsuInfoEntry* row);
int getGpuInfoEntry(GpuInfoEntry** rows, int* count);
void freeGpuInfoEntry(GpuInfoEntry* row);

/* Sensor tables: every object under `root` carrying `interface`. */
int getCommonSensorTableInfo(BmcSensorEntry** rows, int* count, const char* root,
                             const char* interface);
int getTempTableInfo(BmcSensorEntry** rows, int* count);
int getFanTableInfo(BmcSensorEntry** rows, int* count);
int getVoltageTableInfo(BmcSensorEntry** rows, int* count);
int getCurrentTableInfo(BmcSensorEntry** rows, int* count);
int getPowerTableInfo(BmcSensorEntry** rows, int* count);
int getPwmTableInfo(BmcSensorEntry** rows, int* count);
void freeBmcSensorEntry(BmcSensorEntry* row);

/* Network tables. */
int getNetworkTableInfo(BmcNetworkInfoEntry** rows, int* count);
void freeBmcNetworkInfoEntry(BmcNetworkInfoEntry* row);
int getNetAdapterTableInfo(adapter_entry** rows, int* count);
void free_adapter_entry_content(adapter_entry* row);
/* No adapter: 0 with *rows and *count untouched. */
int getNetPortTableInfo(port_entry** rows, int* count);
void free_port_entry_content(port_entry* row);
/* Switches LLDP on the one port whose port table row shows these adapter and
   port names; -1 when no port or more than one does, or the write fails. */
int setLldpEnalbed(const char* adapter, const char* port, uint8_t enable);

#ifdef __cplusplus
}
#endif

#endif /* VANTIC_H */
