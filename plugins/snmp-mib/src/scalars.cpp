// The 46 scalar handlers, the group arrays and the scalars' names.

#include <fenwra/fenwra.hpp>
#include "scalar_groups.hpp"
#include "scalar_helpers.hpp"

#include <bmc/export.h>
#include <vantic.h>

#include <array>
#include <cstddef>
#include <iterator>

using namespace fenwra;

extern "C" {

// Each type entry must agree with the kind of source its handler passes: in every group 4 stands
// where a text() source is given and 2 where a number() source is, as in timePropType {2, 2, 4, 2}
// against number, number, text, number.
BMC_EXPORT extern const int bmcPropType[5] = {4, 4, 4, 4, 4};
// Access codes serve both as the registration's access mode and as dispatchScalar's access
// argument; 3 appears exactly where a setter is given, as in systemPriv[4..6] for asset tag, host
// name and conf model.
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

// Exported with C linkage; the BIOS handlers use these strings as their labels, and
// initBiosHandler passes them as registration names in place of slots in scalarHandlerName.
BMC_EXPORT extern const char* const biosHandlerName[11] = {
    "BIOSFirmwareVersion", "BIOSReleaseDate", "BIOSVendor",         "BIOSBootType",
    "BIOSIPV4Support",     "BIOSIPV6Support", "BIOSBootOrder0",     "BIOSBootOrder1",
    "BIOSBootOrder2",      "BIOSBootOrder3",  "BIOSHyperThreading",
};

} // extern "C"

namespace fenwra
{

// BIOS and chassis have no type arrays because their handlers call the FIXED_* helpers directly,
// but registration still needs an access mode for each scalar.
const int biosPriv[11] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const int chassisPriv[3] = {1, 1, 1};

// Every per-group array is as long as its group.
template <typename T, std::size_t N>
constexpr bool sized(const T (&)[N], ScalarGroupId group)
{
    // Compares the array's declared length N with the group's size, so the static_asserts below
    // turn a mismatch into a compile error; adding an eighth system scalar to systemPriv without
    // growing systemGroup fails to build.
    return N == static_cast<std::size_t>(scalarGroupSize[group]);
}
static_assert(sized(bmcPropType, bmcGroup) && sized(bmcPriv, bmcGroup));
static_assert(sized(productPropType, productGroup) && sized(productPriv, productGroup));
static_assert(sized(systemPropType, systemGroup) && sized(systemPriv, systemGroup));
static_assert(sized(biosHandlerName, biosGroup) && sized(biosPriv, biosGroup));
static_assert(sized(chassisPriv, chassisGroup));
static_assert(sized(boardPropType, boardGroup) && sized(boardPriv, boardGroup));
static_assert(sized(timePropType, timeGroup) && sized(timePriv, timeGroup));
static_assert(sized(powerPropType, powerGroup) && sized(powerPriv, powerGroup));

namespace
{

// Fills only the string slots and leaves the integer ones null; when no setter is given, the
// source has a getter only.
ScalarSource text(StrGetter get, StrSetter set = nullptr)
{
    return {get, set, nullptr, nullptr};
}

// The integer counterpart of text(): only the number slots are set and the string slots stay null.
ScalarSource number(IntGetter get, IntSetter set = nullptr)
{
    return {nullptr, nullptr, get, set};
}

} // namespace
} // namespace fenwra

// Only reqinfo and requests are named, because the handler bodies below use nothing else; the
// handler and registration parameters stay unnamed.
#define HANDLER_ARGS                                                                               \
    netsnmp_mib_handler *, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,    \
        netsnmp_request_info *requests

// Scalar `i` of a group with type and access arrays.
#define GROUP_SCALAR(handler, group, i, source)                                                    \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return dispatchScalar(group##PropType[i], group##Priv[i],                                  \
                              scalarHandlerName[nameAt(group##Group) + i], source, reqinfo,        \
                              requests);                                                           \
    }

// Bypasses dispatchScalar and the group arrays: the label and getter are fixed, and the mode is
// taken from reqinfo, which suits scalars with no type or access entries.
#define FIXED_TEXT(handler, label, getter)                                                         \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return scalarStrRoHelper(reqinfo->mode, requests, label, getter);                          \
    }

// The integer version of FIXED_TEXT, which the BIOS boot and support values use.
#define FIXED_NUMBER(handler, label, getter)                                                       \
    BMC_EXPORT int handle_##handler(HANDLER_ARGS)                                                  \
    {                                                                                              \
        return scalarIntRoHelper(reqinfo->mode, requests, label, getter);                          \
    }

extern "C" {

// The index must be the scalar's position in its group, because it selects type, access and name
// alike; BMCModel at 2 reads bmcPropType[2], bmcPriv[2] and scalarHandlerName[nameAt(bmcGroup) +
// 2].
GROUP_SCALAR(BMCFirmwareVersion, bmc, 0, text(getBMCFirmwareVersion))
GROUP_SCALAR(BMCManufacturer, bmc, 1, text(getBMCManufacturer))
GROUP_SCALAR(BMCModel, bmc, 2, text(getBMCModel))
GROUP_SCALAR(BMCSerialNumber, bmc, 3, text(getBMCSerialNumber))
GROUP_SCALAR(BMCPartNumber, bmc, 4, text(getBMCPartNumber))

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

GROUP_SCALAR(ProductAssetTag, product, 0, text(getProductAssetTag))
GROUP_SCALAR(ProductManufacturer, product, 1, text(getProductManufacturer))
GROUP_SCALAR(ProductPartNumber, product, 2, text(getProductPartNum))
GROUP_SCALAR(ProductPrettyName, product, 3, text(getProductPrettyName))
GROUP_SCALAR(ProductSerialNumber, product, 4, text(getProductSerialNum))
GROUP_SCALAR(ProductVersion, product, 5, text(getProductVersion))

FIXED_TEXT(ChassisPartNumber, scalarHandlerName[nameAt(chassisGroup) + 0], getChassisPartNum)
FIXED_TEXT(ChassisPrettyName, scalarHandlerName[nameAt(chassisGroup) + 1], getChassisPrettyName)
FIXED_TEXT(ChassisSerialNumber, scalarHandlerName[nameAt(chassisGroup) + 2], getChassisSerialNum)

GROUP_SCALAR(BoardBuildDate, board, 0, text(getBoardBuildDate))
GROUP_SCALAR(BoardManufacturer, board, 1, text(getBoardManufacturer))
GROUP_SCALAR(BoardPartNumber, board, 2, text(getBoardPartNum))
GROUP_SCALAR(BoardPrettyName, board, 3, text(getBoardPrettyName))
GROUP_SCALAR(BoardSerialNumber, board, 4, text(getBoardSerialNum))

GROUP_SCALAR(SystemManufacturer, system, 0, text(getSystemManufacturer))
GROUP_SCALAR(SystemModel, system, 1, text(getSystemModel))
GROUP_SCALAR(SystemSerialNumber, system, 2, text(getSystemSerialNumber))
GROUP_SCALAR(SystemUUID, system, 3, text(getSystemUUID))
GROUP_SCALAR(SystemAssetTag, system, 4, text(getSystemAssetTag, setSystemAssetTag))
GROUP_SCALAR(SystemHostName, system, 5, text(getSystemHostName, setSystemHostName))
GROUP_SCALAR(SystemConfModel, system, 6, text(getSystemConfModel, setSystemConfModel))

GROUP_SCALAR(bmcTimestamp, time, 0, number(getTimeStamp, setTimeStamp))
GROUP_SCALAR(bmcUTCOffset, time, 1, number(getTimeZone))
GROUP_SCALAR(bmcNTPPreferredServer, time, 2, text(getNtpPreferServer, setNtpServerIP))
GROUP_SCALAR(bmcNTPServerStatus, time, 3, number(getNtpServerStatus, setNtpServerStatus))

GROUP_SCALAR(systemPowerState, power, 0, text(getSystemPowerState))
GROUP_SCALAR(systemPowerControl, power, 1, number(getSystemPowerCtl, setSystemPowerCtl))
GROUP_SCALAR(powerRestorePolicy, power, 2, text(getPowerRestorePolicy, setPowerRestorePolicy))

} // extern "C"

namespace fenwra
{

namespace
{

// Ties each grouped handler to its group so that the layout can be checked and the exported name
// and handler arrays can be built from one list.
struct ScalarEntry
{
    ScalarGroupId group;
    const char* name; // BIOS: named by biosHandlerName
    // Stored in C linkage form so that handlersOfTable can copy it straight into
    // scalarHandlerFunc.
    Netsnmp_Node_Handler* handler;
};

// Every grouped scalar in the order of its group and, within it, of its OID.
constexpr ScalarEntry scalarTable[] = {
    {bmcGroup, "BMCFirmwareVersion", handle_BMCFirmwareVersion},
    {bmcGroup, "BMCManufacturer", handle_BMCManufacturer},
    {bmcGroup, "BMCModel", handle_BMCModel},
    {bmcGroup, "BMCSerialNumber", handle_BMCSerialNumber},
    {bmcGroup, "BMCPartNumber", handle_BMCPartNumber},
    {productGroup, "ProductAssetTag", handle_ProductAssetTag},
    {productGroup, "ProductManufacturer", handle_ProductManufacturer},
    {productGroup, "ProductPartNumber", handle_ProductPartNumber},
    {productGroup, "ProductPrettyName", handle_ProductPrettyName},
    {productGroup, "ProductSerialNumber", handle_ProductSerialNumber},
    {productGroup, "ProductVersion", handle_ProductVersion},
    {systemGroup, "SystemManufacturer", handle_SystemManufacturer},
    {systemGroup, "SystemModel", handle_SystemModel},
    {systemGroup, "SystemSerialNumber", handle_SystemSerialNumber},
    {systemGroup, "SystemUUID", handle_SystemUUID},
    {systemGroup, "SystemAssetTag", handle_SystemAssetTag},
    {systemGroup, "SystemHostName", handle_SystemHostName},
    {systemGroup, "SystemConfModel", handle_SystemConfModel},
    {biosGroup, nullptr, handle_BIOSFirmwareVersion},
    {biosGroup, nullptr, handle_BIOSReleaseDate},
    {biosGroup, nullptr, handle_BIOSVendor},
    {biosGroup, nullptr, handle_BIOSBootType},
    {biosGroup, nullptr, handle_BIOSIPV4Support},
    {biosGroup, nullptr, handle_BIOSIPV6Support},
    {biosGroup, nullptr, handle_BIOSBootOrder0},
    {biosGroup, nullptr, handle_BIOSBootOrder1},
    {biosGroup, nullptr, handle_BIOSBootOrder2},
    {biosGroup, nullptr, handle_BIOSBootOrder3},
    {biosGroup, nullptr, handle_BIOSHyperThreading},
    {chassisGroup, "ChassisPartNumber", handle_ChassisPartNumber},
    {chassisGroup, "ChassisPrettyName", handle_ChassisPrettyName},
    {chassisGroup, "ChassisSerialNumber", handle_ChassisSerialNumber},
    {boardGroup, "BoardBuildDate", handle_BoardBuildDate},
    {boardGroup, "BoardManufacturer", handle_BoardManufacturer},
    {boardGroup, "BoardPartNumber", handle_BoardPartNumber},
    {boardGroup, "BoardPrettyName", handle_BoardPrettyName},
    {boardGroup, "BoardSerialNumber", handle_BoardSerialNumber},
    {timeGroup, "BmcTimestamp", handle_bmcTimestamp},
    {timeGroup, "BmcUTCOffset", handle_bmcUTCOffset},
    {timeGroup, "BmcNTPPreferredServer", handle_bmcNTPPreferredServer},
    {timeGroup, "BmcNTPServerStatus", handle_bmcNTPServerStatus},
    {powerGroup, "SystemPowerState", handle_systemPowerState},
    {powerGroup, "SystemPowerControl", handle_systemPowerControl},
    {powerGroup, "SystemPowerRestorePolicy", handle_powerRestorePolicy},
};

// Checks that the table's length equals scalarFuncCount and that every slot from funcAt(g) over
// scalarGroupSize[g] entries holds group g; moving one product row into the system slice makes the
// check fail at that index.
constexpr bool followsTheLayout()
{
    // The length has to be checked first, since the loop below indexes the table by funcAt and
    // would otherwise read beyond its end.
    if (std::size(scalarTable) != static_cast<std::size_t>(scalarFuncCount))
        return false;
    for (int g = 0; g < scalarGroupCount; ++g)
        for (int i = 0; i < scalarGroupSize[g]; ++i)
            if (scalarTable[funcAt(g) + i].group != g)
                return false;
    return true;
}
// Evaluated at compile time, so a table out of step with scalarGroupSize stops the build.
static_assert(followsTheLayout(), "scalarTable's groups differ from scalarGroupSize");

// Copies the names of the entries whose group inNameArray accepts, packed in table order with no
// gaps; n counts only those entries, so a group that is skipped takes no slot.
constexpr std::array<const char*, scalarNameCount> namesOfTable()
{
    std::array<const char*, scalarNameCount> names{};
    std::size_t n = 0;
    for (const ScalarEntry& e : scalarTable)
        if (inNameArray(e.group))
            names[n++] = e.name;
    return names;
}

// Copies by position, which relies on the table length equal to scalarFuncCount that
// followsTheLayout asserts; funcAt(g) + i therefore names the handler of scalar i in group g.
constexpr std::array<Netsnmp_Node_Handler*, scalarFuncCount> handlersOfTable()
{
    std::array<Netsnmp_Node_Handler*, scalarFuncCount> handlers{};
    for (std::size_t i = 0; i < handlers.size(); ++i)
        handlers[i] = scalarTable[i].handler;
    return handlers;
}

} // namespace

// Both exported arrays are built from scalarTable, so a scalar added there reaches names and
// handlers together.
const std::array<const char*, scalarNameCount> scalarHandlerName = namesOfTable();
const std::array<Netsnmp_Node_Handler*, scalarFuncCount> scalarHandlerFunc = handlersOfTable();

} // namespace fenwra
