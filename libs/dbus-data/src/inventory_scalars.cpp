// SMBIOS system and BIOS data, product, chassis and board FRU data, BIOS
// configuration values and the three SMBIOS setters.

#include "c_result.hpp"
#include "names.hpp"
#include <vantic.h>

#include <bmc/export.h>

using namespace vantic::names;

// Expands to one exported getter that passes its fixed service, object, interface and property to
// getDbusPropertyString, which writes the text to *out; each VANTIC_STRING_GETTER line below
// defines one such function.
#define VANTIC_STRING_GETTER(function, service, object, interface, property)                       \
    BMC_EXPORT int function(char** out)                                                            \
    {                                                                                              \
        return getDbusPropertyString(service, object, interface, property, out);                   \
    }

// Setters take only an interface and property: every one of them writes to the bios object of the
// SMBIOS service, so the three setters below change properties of that one object.
#define VANTIC_STRING_SETTER(function, interface, property)                                        \
    BMC_EXPORT int function(const char* value)                                                     \
    {                                                                                              \
        return setDbusPropertyString(smbiosService, biosObject, interface, property, value);       \
    }

namespace
{

// Reads a one-byte BiosConf property of the bios object and widens it to int; the four
// BootTypeOrder slots and BootType all come through here.
int biosByte(const char* property, int* out)
{
    // A null out is refused with resultBusFailure before the bus is touched.
    if (!out)
        return vantic::resultBusFailure;
    // *out is written whatever the read returns, so if getDbusPropertyUint8 fails without storing
    // a value the caller still gets this 0.
    uint8_t value = 0;
    int r = getDbusPropertyUint8(smbiosService, biosObject, biosConfInterface, property, &value);
    *out = value;
    return r;
}

// Boolean BiosConf properties: true becomes 1 and false 0.
int biosFlag(const char* property, int* out)
{
    if (!out)
        return vantic::resultBusFailure;
    bool value = false;
    // As in biosByte, *out is set even when the read returns an error, from the false default if
    // nothing was stored.
    int r = getDbusPropertyBool(smbiosService, biosObject, biosConfInterface, property, &value);
    *out = value ? 1 : 0;
    return r;
}

} // namespace

extern "C" {

// clang-format off
VANTIC_STRING_GETTER(getBiosBuildDate, smbiosService, biosObject, systemInterface, "Date")
VANTIC_STRING_GETTER(getBiosVendor, smbiosService, biosObject, systemInterface, "Manufacturer")
VANTIC_STRING_GETTER(getCpldFirmwareVersion, smbiosService, biosObject, biosConfInterface, "CpldVersion")
VANTIC_STRING_GETTER(getSystemManufacturer, smbiosService, biosObject, systemInterface, "Manufacturer")
VANTIC_STRING_GETTER(getSystemModel, smbiosService, biosObject, systemInterface, "Model")
VANTIC_STRING_GETTER(getSystemSerialNumber, smbiosService, biosObject, systemInterface, "SerialNumber")
VANTIC_STRING_GETTER(getSystemUUID, smbiosService, biosObject, systemInterface, "UUID")
VANTIC_STRING_GETTER(getSystemAssetTag, smbiosService, biosObject, assetTagInterface, "AssetTag")
VANTIC_STRING_GETTER(getSystemHostName, smbiosService, biosObject, systemInterface, "HostName")
VANTIC_STRING_GETTER(getSystemConfModel, smbiosService, biosObject, systemInterface, "ConfModel")
VANTIC_STRING_GETTER(getProductAssetTag, inventoryService, productObject, assetTagInterface, "AssetTag")
VANTIC_STRING_GETTER(getProductManufacturer, inventoryService, productObject, inventoryAssetInterface, "Manufacturer")
VANTIC_STRING_GETTER(getProductPartNum, inventoryService, productObject, inventoryAssetInterface, "PartNumber")
VANTIC_STRING_GETTER(getProductPrettyName, inventoryService, productObject, inventoryItemInterface, "PrettyName")
VANTIC_STRING_GETTER(getProductSerialNum, inventoryService, productObject, inventoryAssetInterface, "SerialNumber")
VANTIC_STRING_GETTER(getProductVersion, inventoryService, productObject, revisionInterface, "Version")
VANTIC_STRING_GETTER(getChassisPartNum, inventoryService, chassisObject, inventoryAssetInterface, "ChassisPartNumber")
VANTIC_STRING_GETTER(getChassisPrettyName, inventoryService, chassisObject, inventoryItemInterface, "PrettyName")
VANTIC_STRING_GETTER(getChassisSerialNum, inventoryService, chassisObject, inventoryAssetInterface, "ChassisSerialNumber")
VANTIC_STRING_GETTER(getBoardBuildDate, inventoryService, boardObject, inventoryAssetInterface, "BoardManufactureDate")
VANTIC_STRING_GETTER(getBoardManufacturer, inventoryService, boardObject, inventoryAssetInterface, "BoardManufacturer")
VANTIC_STRING_GETTER(getBoardPartNum, inventoryService, boardObject, inventoryAssetInterface, "BoardPartNumber")
VANTIC_STRING_GETTER(getBoardPrettyName, inventoryService, boardObject, inventoryItemInterface, "BoardName")
VANTIC_STRING_GETTER(getBoardSerialNum, inventoryService, boardObject, inventoryAssetInterface, "BoardSerialNumber")

VANTIC_STRING_SETTER(setSystemAssetTag, assetTagInterface, "AssetTag")
VANTIC_STRING_SETTER(setSystemHostName, systemInterface, "HostName")
VANTIC_STRING_SETTER(setSystemConfModel, systemInterface, "ConfModel")
// clang-format on

BMC_EXPORT int getBiosBootType(int* out)
{
    // The byte comes back as its raw number, so a stored 3 gives *out == 3; no mapping to names
    // happens here.
    return biosByte("BootType", out);
}
// The PXE support flags are booleans, so they are reported as 0 or 1 through biosFlag.
BMC_EXPORT int getBiosIPV4Support(int* out)
{
    return biosFlag("IPv4PXESupport", out);
}
BMC_EXPORT int getBiosIPV6Support(int* out)
{
    return biosFlag("IPv6PXESupport", out);
}
// Boot order slots 0 to 3 are separate byte properties of the same BiosConf interface, one getter
// per slot.
BMC_EXPORT int getBiosBootOrder0(int* out)
{
    return biosByte("BootTypeOrder0", out);
}
BMC_EXPORT int getBiosBootOrder1(int* out)
{
    return biosByte("BootTypeOrder1", out);
}
BMC_EXPORT int getBiosBootOrder2(int* out)
{
    return biosByte("BootTypeOrder2", out);
}
BMC_EXPORT int getBiosBootOrder3(int* out)
{
    return biosByte("BootTypeOrder3", out);
}
// ProcessorHyperThreading is a boolean property, so it goes through biosFlag rather than biosByte.
BMC_EXPORT int getBiosHyperThreading(int* out)
{
    return biosFlag("ProcessorHyperThreading", out);
}

} // extern "C"
