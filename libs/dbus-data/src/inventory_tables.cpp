// CPU, memory, PCIe slot, power supply and GPU tables.

#include <vantic/dbus_value.hpp>
#include "names.hpp"
#include "table_getter.hpp"
#include <vantic.h>

using namespace vantic;

namespace
{

// Column names handed to the table reader for CPU objects; their order must match CpuColumn,
// because the filler indexes each row by those enumerators.
constexpr const char* cpuNames[] = {
    "LocationCode", "Manufacturer",  "Version",       "PartNumber", "SerialNumber",
    "Architecture", "CurSpeedInMhz", "MaxSpeedInMhz", "CoreCount",  "ThreadCount",
    "L1CacheKiB",   "L2CacheKiB",    "L3CacheKiB",    "Present"};
// Positions in cpuNames, with cpuColumns as the count; the static_assert compares it to the array,
// so adding a name without an enumerator, or the reverse, fails to compile.
enum CpuColumn
{
    cpuLocation,
    cpuManufacturer,
    cpuVersion,
    cpuPart,
    cpuSerial,
    cpuArchitecture,
    cpuCurSpeed,
    cpuMaxSpeed,
    cpuCores,
    cpuThreads,
    cpuL1,
    cpuL2,
    cpuL3,
    cpuPresent,
    cpuColumns
};
static_assert(std::size(cpuNames) == cpuColumns);

// DIMM column names; MemColumn gives their positions, so reordering one without the other would
// swap fields such as memType and memFormFactor.
constexpr const char* memNames[] = {
    "Name",       "Manufacturer",        "PartNumber",     "SerialNumber",
    "MemoryType", "FormFactor",          "BankLocator",    "MemoryDeviceLocator",
    "ECC",        "MaxMemorySpeedInMhz", "MemorySizeInKB", "MemoryDataWidth",
    "Present"};
enum MemColumn
{
    memName,
    memManufacturer,
    memPart,
    memSerial,
    memType,
    memFormFactor,
    memBank,
    memDevice,
    memEcc,
    memSpeed,
    memSize,
    memWidth,
    memPresent,
    memColumns
};
static_assert(std::size(memNames) == memColumns);

// The PCIe, PSU and GPU tables index rows with plain numbers 0 to n-1, so their fill lambdas must
// follow these arrays' order, with no compile-time check.
constexpr const char* pcieNames[] = {"PrettyName", "Manufacturer", "LocationCode", "Present"};

constexpr const char* psuNames[] = {"Name", "Manufacturer", "PartNumber", "SerialNumber",
                                    "FirmwareVersion"};

constexpr const char* gpuNames[] = {"CardName",    "Manufacturer", "PartNumber", "SerialNumber",
                                    "TotalMemory", "Temperature",  "FanLevel",   "CurrentPower"};

// A CPU's display name is "CPU" followed by its LocationCode, so a location of "0" gives "CPU0"
// and a missing one gives just "CPU".
char* cpuName(const Cell& location)
{
    return copyTextOrThrow("CPU" + location.value_or(""));
}

// getLastStr of an enumeration text; an absent one counts as empty.
char* enumTail(const Cell& text)
{
    // An absent cell thus becomes "Unknown", since the empty text has no dot, while "a.b.C" gives
    // "C".
    return copyTextOrThrow(getLastStr(text.value_or("")));
}

} // namespace

// Releases the text fields of one entry and ignores a null row; every char* field the filler sets
// must be listed here or its text is never released.
extern "C" BMC_EXPORT void freeCpuInfoEntry(CpuInfoEntry* row)
{
    if (row)
        releaseTexts(row->name, row->manufacturer, row->version, row->partNumber, row->serialNumber,
                     row->architecture);
}

// Searches the whole tree from "/" for Cpu objects and builds one CpuInfoEntry per object through
// the lambda; freeCpuInfoEntry is passed along as the release for these rows.
extern "C" BMC_EXPORT int getCpuTableInfo(CpuInfoEntry** rows, int* count)
{
    return readRecords(
        {"/", names::cpuInterface, cpuNames}, rows, count,
        [](CpuInfoEntry& r, const TextRow& t) {
            r.name = cpuName(t[cpuLocation]);
            r.manufacturer = textField(t[cpuManufacturer]);
            r.version = textField(t[cpuVersion]);
            r.partNumber = textField(t[cpuPart]);
            r.serialNumber = textField(t[cpuSerial]);
            r.architecture = textField(t[cpuArchitecture]);
            r.curSpeedMhz = numberField(t[cpuCurSpeed]);
            r.maxSpeedMhz = numberField(t[cpuMaxSpeed]);
            r.coreCount = numberField(t[cpuCores]);
            r.threadCount = numberField(t[cpuThreads]);
            r.l1CacheKiB = numberField(t[cpuL1]);
            // l1CacheKiB2 repeats the L1 value; no separate property is read for it.
            r.l1CacheKiB2 = r.l1CacheKiB;
            r.l2CacheKiB = numberField(t[cpuL2]);
            r.l3CacheKiB = numberField(t[cpuL3]);
            // Present is converted by numberField like the sizes, so the row holds it as a number,
            // not text.
            r.present = numberField(t[cpuPresent]);
        },
        freeCpuInfoEntry);
}

extern "C" BMC_EXPORT void freeMemInfoEntry(MemInfoEntry* row)
{
    if (row)
        releaseTexts(row->name, row->manufacturer, row->partNumber, row->serialNumber,
                     row->memoryType, row->formFactor, row->bankLocator, row->deviceLocator,
                     row->ecc);
}

extern "C" BMC_EXPORT int getMemoryTableInfo(MemInfoEntry** rows, int* count)
{
    return readRecords(
        {"/", names::dimmInterface, memNames}, rows, count,
        [](MemInfoEntry& r, const TextRow& t) {
            r.name = textField(t[memName]);
            r.manufacturer = textField(t[memManufacturer]);
            r.partNumber = textField(t[memPart]);
            r.serialNumber = textField(t[memSerial]);
            // MemoryType, FormFactor and ECC are enumeration texts; only the part after the last
            // dot is kept.
            r.memoryType = enumTail(t[memType]);
            r.formFactor = enumTail(t[memFormFactor]);
            r.bankLocator = textField(t[memBank]);
            r.deviceLocator = textField(t[memDevice]);
            r.ecc = enumTail(t[memEcc]);
            r.maxSpeedMhz = numberField(t[memSpeed]);
            r.sizeKB = numberField(t[memSize]);
            r.dataWidth = numberField(t[memWidth]);
            r.present = numberField(t[memPresent]);
        },
        freeMemInfoEntry);
}

extern "C" BMC_EXPORT void freePcieInfoEntry(PcieInfoEntry* row)
{
    if (row)
        releaseTexts(row->prettyName, row->manufacturer, row->locationCode);
}

extern "C" BMC_EXPORT int getPcieTableInfo(PcieInfoEntry** rows, int* count)
{
    return readRecords(
        {"/", names::pcieSlotInterface, pcieNames}, rows, count,
        [](PcieInfoEntry& r, const TextRow& t) {
            // Indices follow pcieNames: 0 PrettyName, 1 Manufacturer, 2 LocationCode, 3 Present.
            r.prettyName = textField(t[0]);
            r.manufacturer = textField(t[1]);
            r.locationCode = textField(t[2]);
            r.present = numberField(t[3]);
        },
        freePcieInfoEntry);
}

extern "C" BMC_EXPORT void freePsuInfoEntry(PsuInfoEntry* row)
{
    if (row)
        releaseTexts(row->name, row->manufacturer, row->partNumber, row->serialNumber,
                     row->ratedPower, row->firmwareVersion);
}

extern "C" BMC_EXPORT int getPsuTableInfo(PsuInfoEntry** rows, int* count)
{
    // Supplies are looked for only below powerSupplyRoot, not from "/".
    return readRecords(
        {names::powerSupplyRoot, names::powerSupplyInterface, psuNames}, rows, count,
        [](PsuInfoEntry& r, const TextRow& t) {
            r.name = textField(t[0]);
            r.manufacturer = textField(t[1]);
            r.partNumber = textField(t[2]);
            r.serialNumber = textField(t[3]);
            // ratedPower is the fixed text "800" for every supply, not a read property; it still
            // gets its own copy so freePsuInfoEntry can release it like the other texts.
            r.ratedPower = copyTextOrThrow("800");
            r.firmwareVersion = textField(t[4]);
        },
        freePsuInfoEntry);
}

extern "C" BMC_EXPORT void freeGpuInfoEntry(GpuInfoEntry* row)
{
    if (row)
        releaseTexts(row->cardName, row->manufacturer, row->partNumber, row->serialNumber);
}

extern "C" BMC_EXPORT int getGpuInfoEntry(GpuInfoEntry** rows, int* count)
{
    // GPU objects are searched only below the motherboard object, not from "/" as the CPU and DIMM
    // tables are.
    return readRecords(
        {names::motherboardObject, names::gpuInterface, gpuNames}, rows, count,
        [](GpuInfoEntry& r, const TextRow& t) {
            r.cardName = textField(t[0]);
            r.manufacturer = textField(t[1]);
            r.partNumber = textField(t[2]);
            r.serialNumber = textField(t[3]);
            // The last four GPU columns are numbers, not copied texts, which is why
            // freeGpuInfoEntry releases only the first four fields.
            r.totalMemory = numberField(t[4]);
            r.temperature = numberField(t[5]);
            r.fanLevel = numberField(t[6]);
            r.currentPower = numberField(t[7]);
        },
        freeGpuInfoEntry);
}
