// The 46 scalar handlers, the group arrays and the scalars' names.

#include <fenwra/fenwra.hpp>
#include "scalar_groups.hpp"
#include "scalar_helpers.hpp"

#include <bmc/export.h>
#include <vantic.h>

using namespace fenwra;

extern "C" {

BMC_EXPORT extern const int bmcPropType[5] = {4, 4, 4, 4, 4};
BMC_EXPORT extern const int bmcPriv[5] = {1, 1, 1, 1, 1};
BMC_EXPORT extern const int productPropType[6] = {4, 4, 4, 4, 4, 4};
BMC_EXPORT extern const int productPriv[6] = {1, 1, 1, 1, 1, 1};
BMC_EXPORT extern const int systemPropType[7] = {4, 4, 4, 4, 4, 4, 4};
BMC_EXPORT extern const int systemPriv[7] = {1, 1, 1, 1, 3, 3, 3};
BMC_EXPORT extern const int boardPropType[5] = {4, 4, 4, 4, 4};
BMC_EXPORT extern const int boardPriv[5] = {1, 1, 1, 1, 1};
BMC_EXPORT extern const int timePropType[4] = {2, 2, 4, 2};
BMC_EXPORT extern const int timePriv[4] = {3, 1, 3, 3};
BMC_EXPORT extern const int powerPropType[3] = {4, 2, 4};
BMC_EXPORT extern const int powerPriv[3] = {1, 3, 3};

BMC_EXPORT extern const char* const biosHandlerName[11] = {
    "BIOSFirmwareVersion", "BIOSReleaseDate", "BIOSVendor",         "BIOSBootType",
    "BIOSIPV4Support",     "BIOSIPV6Support", "BIOSBootOrder0",     "BIOSBootOrder1",
    "BIOSBootOrder2",      "BIOSBootOrder3",  "BIOSHyperThreading",
};

} // extern "C"

namespace fenwra
{

const char* const scalarHandlerName[33] = {
    // BMC
    "BMCFirmwareVersion",
    "BMCManufacturer",
    "BMCModel",
    "BMCSerialNumber",
    "BMCPartNumber",
    // Product
    "ProductAssetTag",
    "ProductManufacturer",
    "ProductPartNumber",
    "ProductPrettyName",
    "ProductSerialNumber",
    "ProductVersion",
    // System
    "SystemManufacturer",
    "SystemModel",
    "SystemSerialNumber",
    "SystemUUID",
    "SystemAssetTag",
    "SystemHostName",
    "SystemConfModel",
    // Chassis
    "ChassisPartNumber",
    "ChassisPrettyName",
    "ChassisSerialNumber",
    // Board
    "BoardBuildDate",
    "BoardManufacturer",
    "BoardPartNumber",
    "BoardPrettyName",
    "BoardSerialNumber",
    // Time
    "BmcTimestamp",
    "BmcUTCOffset",
    "BmcNTPPreferredServer",
    "BmcNTPServerStatus",
    // Power
    "SystemPowerState",
    "SystemPowerControl",
    "SystemPowerRestorePolicy",
};

const int biosPriv[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const int chassisPriv[3] = {1, 1, 1};

namespace
{

constexpr int bmcNames = 0, productNames = 5, systemNames = 11, chassisNames = 18, boardNames = 21,
              timeNames = 26, powerNames = 30;

ScalarSource text(StrGetter get, StrSetter set = nullptr)
{
    return {get, set, nullptr, nullptr};
}

ScalarSource number(IntGetter get, IntSetter set = nullptr)
{
    return {nullptr, nullptr, get, set};
}

} // namespace
} // namespace fenwra

#define HANDLER_ARGS                                                                               \
    netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,    \
        netsnmp_request_info *requests

// A scalar of a group with type and access arrays.
#define GROUP_SCALAR(handler, group, first, i, source)                                             \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return dispatchScalar(group##PropType[i], group##Priv[i], scalarHandlerName[first + i],    \
                              source, reqinfo, requests);                                          \
    }

#define FIXED_TEXT(handler, label, getter)                                                         \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return scalarStrRoHelper(reqinfo->mode, requests, label, getter);                          \
    }

#define FIXED_NUMBER(handler, label, getter)                                                       \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return scalarIntRoHelper(reqinfo->mode, requests, label, getter);                          \
    }

extern "C" {

GROUP_SCALAR(BMCFirmwareVersion, bmc, bmcNames, 0, text(getBMCFirmwareVersion))
GROUP_SCALAR(BMCManufacturer, bmc, bmcNames, 1, text(getBMCManufacturer))
GROUP_SCALAR(BMCModel, bmc, bmcNames, 2, text(getBMCModel))
GROUP_SCALAR(BMCSerialNumber, bmc, bmcNames, 3, text(getBMCSerialNumber))
GROUP_SCALAR(BMCPartNumber, bmc, bmcNames, 4, text(getBMCPartNumber))

FIXED_TEXT(BMCDeviceUUID, "BMC UUID", getBMCDeviceUUID)

FIXED_TEXT(BIOSFirmwareVersion, biosHandlerName[0], getBiosFirmwareVersion)
FIXED_TEXT(BIOSReleaseDate, biosHandlerName[1], getBiosBuildDate)
FIXED_TEXT(BIOSVendor, biosHandlerName[2], getBiosVendor)
FIXED_NUMBER(BIOSBootType, biosHandlerName[3], getBiosBootType)
FIXED_NUMBER(BIOSIPV4Support, biosHandlerName[4], getBiosIPV4Support)
FIXED_NUMBER(BIOSIPV6Support, biosHandlerName[5], getBiosIPV6Support)
FIXED_NUMBER(BIOSBootOrder0, biosHandlerName[6], getBiosBootOrder0)
FIXED_NUMBER(BIOSBootOrder1, biosHandlerName[7], getBiosBootOrder1)
FIXED_NUMBER(BIOSBootOrder2, biosHandlerName[8], getBiosBootOrder2)
FIXED_NUMBER(BIOSBootOrder3, biosHandlerName[9], getBiosBootOrder3)
FIXED_NUMBER(BIOSHyperThreading, biosHandlerName[10], getBiosHyperThreading)

FIXED_TEXT(CPLDFirmwareVersion, "CPLDFwVersion", getCpldFirmwareVersion)

GROUP_SCALAR(ProductAssetTag, product, productNames, 0, text(getProductAssetTag))
GROUP_SCALAR(ProductManufacturer, product, productNames, 1, text(getProductManufacturer))
GROUP_SCALAR(ProductPartNumber, product, productNames, 2, text(getProductPartNum))
GROUP_SCALAR(ProductPrettyName, product, productNames, 3, text(getProductPrettyName))
GROUP_SCALAR(ProductSerialNumber, product, productNames, 4, text(getProductSerialNum))
GROUP_SCALAR(ProductVersion, product, productNames, 5, text(getProductVersion))

FIXED_TEXT(ChassisPartNumber, scalarHandlerName[chassisNames + 0], getChassisPartNum)
FIXED_TEXT(ChassisPrettyName, scalarHandlerName[chassisNames + 1], getChassisPrettyName)
FIXED_TEXT(ChassisSerialNumber, scalarHandlerName[chassisNames + 2], getChassisSerialNum)

GROUP_SCALAR(BoardBuildDate, board, boardNames, 0, text(getBoardBuildDate))
GROUP_SCALAR(BoardManufacturer, board, boardNames, 1, text(getBoardManufacturer))
GROUP_SCALAR(BoardPartNumber, board, boardNames, 2, text(getBoardPartNum))
GROUP_SCALAR(BoardPrettyName, board, boardNames, 3, text(getBoardPrettyName))
GROUP_SCALAR(BoardSerialNumber, board, boardNames, 4, text(getBoardSerialNum))

GROUP_SCALAR(SystemManufacturer, system, systemNames, 0, text(getSystemManufacturer))
GROUP_SCALAR(SystemModel, system, systemNames, 1, text(getSystemModel))
GROUP_SCALAR(SystemSerialNumber, system, systemNames, 2, text(getSystemSerialNumber))
GROUP_SCALAR(SystemUUID, system, systemNames, 3, text(getSystemUUID))
GROUP_SCALAR(SystemAssetTag, system, systemNames, 4, text(getSystemAssetTag, setSystemAssetTag))
GROUP_SCALAR(SystemHostName, system, systemNames, 5, text(getSystemHostName, setSystemHostName))
GROUP_SCALAR(SystemConfModel, system, systemNames, 6, text(getSystemConfModel, setSystemConfModel))

GROUP_SCALAR(bmcTimestamp, time, timeNames, 0, number(getTimeStamp, setTimeStamp))
GROUP_SCALAR(bmcUTCOffset, time, timeNames, 1, number(getTimeZone))
GROUP_SCALAR(bmcNTPPreferredServer, time, timeNames, 2, text(getNtpPreferServer, setNtpServerIP))
GROUP_SCALAR(bmcNTPServerStatus, time, timeNames, 3, number(getNtpServerStatus, setNtpServerStatus))

GROUP_SCALAR(systemPowerState, power, powerNames, 0, text(getSystemPowerState))
GROUP_SCALAR(systemPowerControl, power, powerNames, 1, number(getSystemPowerCtl, setSystemPowerCtl))
GROUP_SCALAR(powerRestorePolicy, power, powerNames, 2,
             text(getPowerRestorePolicy, setPowerRestorePolicy))

} // extern "C"

namespace fenwra
{

Netsnmp_Node_Handler* const scalarHandlerFunc[44] = {
    // BMC
    handle_BMCFirmwareVersion,
    handle_BMCManufacturer,
    handle_BMCModel,
    handle_BMCSerialNumber,
    handle_BMCPartNumber,
    // Product
    handle_ProductAssetTag,
    handle_ProductManufacturer,
    handle_ProductPartNumber,
    handle_ProductPrettyName,
    handle_ProductSerialNumber,
    handle_ProductVersion,
    // System
    handle_SystemManufacturer,
    handle_SystemModel,
    handle_SystemSerialNumber,
    handle_SystemUUID,
    handle_SystemAssetTag,
    handle_SystemHostName,
    handle_SystemConfModel,
    // BIOS
    handle_BIOSFirmwareVersion,
    handle_BIOSReleaseDate,
    handle_BIOSVendor,
    handle_BIOSBootType,
    handle_BIOSIPV4Support,
    handle_BIOSIPV6Support,
    handle_BIOSBootOrder0,
    handle_BIOSBootOrder1,
    handle_BIOSBootOrder2,
    handle_BIOSBootOrder3,
    handle_BIOSHyperThreading,
    // Chassis
    handle_ChassisPartNumber,
    handle_ChassisPrettyName,
    handle_ChassisSerialNumber,
    // Board
    handle_BoardBuildDate,
    handle_BoardManufacturer,
    handle_BoardPartNumber,
    handle_BoardPrettyName,
    handle_BoardSerialNumber,
    // Time
    handle_bmcTimestamp,
    handle_bmcUTCOffset,
    handle_bmcNTPPreferredServer,
    handle_bmcNTPServerStatus,
    // Power
    handle_systemPowerState,
    handle_systemPowerControl,
    handle_powerRestorePolicy,
};

} // namespace fenwra
