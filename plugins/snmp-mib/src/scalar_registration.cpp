// Registration of the scalar groups.

#include <fenwra/fenwra.hpp>
#include "oid_tree.hpp"
#include "scalar_groups.hpp"

#include <bmc/export.h>

extern "C" {
FENWRA_HANDLER(handle_BMCDeviceUUID);
FENWRA_HANDLER(handle_CPLDFirmwareVersion);
}

namespace fenwra
{
namespace
{

// A refused registration is freed by the agent; the scalar stays unserved.
template <std::size_t N>
void registerScalar(const char* name, Netsnmp_Node_Handler* handler, const std::array<oid, N>& id,
                    int access)
{
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(name, handler, id.data(), id.size(), access);
    if (!reg)
    {
        snmp_log(LOG_ERR, "fenwra: %s not registered (out of memory)\n", name);
        return;
    }
    int result = netsnmp_register_scalar(reg);
    if (result != MIB_REGISTERED_OK)
        snmp_log(LOG_ERR, "fenwra: %s not registered (%d)\n", name, result);
}

// A group of `count` scalars at E.1.1.1.1.group.1 and following.
void registerInventoryGroup(oid group, const char* const* names,
                            Netsnmp_Node_Handler* const* handlers, const int* access, int count)
{
    for (int i = 0; i < count; ++i)
        registerScalar(names[i], handlers[i], inventoryScalarOid(group, static_cast<oid>(i + 1)),
                       access[i]);
}

void registerSettingGroup(const oid (&branch)[2], const char* const* names,
                          Netsnmp_Node_Handler* const* handlers, const int* access, int count)
{
    for (int i = 0; i < count; ++i)
        registerScalar(names[i], handlers[i],
                       settingScalarOid(branch[0], branch[1], static_cast<oid>(i + 1)), access[i]);
}

// Offsets of the groups in scalarHandlerName and scalarHandlerFunc.
constexpr int bmcAt = 0, productAt = 5, systemAt = 11, biosFuncAt = 18, chassisAt = 18,
              chassisFuncAt = 29, boardAt = 21, boardFuncAt = 32, timeAt = 26, timeFuncAt = 37,
              powerAt = 30, powerFuncAt = 41;

} // namespace
} // namespace fenwra

using namespace fenwra;

extern "C" {

BMC_EXPORT void initBMCHandler(void)
{
    registerInventoryGroup(group::bmc, scalarHandlerName + bmcAt, scalarHandlerFunc + bmcAt,
                           bmcPriv, 5);
}

BMC_EXPORT void initBiosHandler(void)
{
    registerInventoryGroup(group::bios, biosHandlerName, scalarHandlerFunc + biosFuncAt, biosPriv,
                           11);
}

BMC_EXPORT void initProductHandler(void)
{
    registerInventoryGroup(group::product, scalarHandlerName + productAt,
                           scalarHandlerFunc + productAt, productPriv, 6);
}

BMC_EXPORT void initChassisHandler(void)
{
    registerInventoryGroup(group::chassis, scalarHandlerName + chassisAt,
                           scalarHandlerFunc + chassisFuncAt, chassisPriv, 3);
}

BMC_EXPORT void initBoardHandler(void)
{
    registerInventoryGroup(group::board, scalarHandlerName + boardAt,
                           scalarHandlerFunc + boardFuncAt, boardPriv, 5);
}

BMC_EXPORT void initSystemHandler(void)
{
    registerInventoryGroup(group::system, scalarHandlerName + systemAt,
                           scalarHandlerFunc + systemAt, systemPriv, 7);
}

BMC_EXPORT void initTimeHandler(void)
{
    registerSettingGroup(timeBranch, scalarHandlerName + timeAt, scalarHandlerFunc + timeFuncAt,
                         timePriv, 4);
}

BMC_EXPORT void initPowerHandler(void)
{
    registerSettingGroup(powerBranch, scalarHandlerName + powerAt, scalarHandlerFunc + powerFuncAt,
                         powerPriv, 3);
}

BMC_EXPORT void init_calvex_scalar(void)
{
    registerScalar("BMCDeviceUUID", handle_BMCDeviceUUID, inventoryScalarOid(group::bmcIdentity, 1),
                   HANDLER_CAN_RONLY);
    registerScalar("CPLDFirmwareVersion", handle_CPLDFirmwareVersion,
                   inventoryScalarOid(group::cpld, 1), HANDLER_CAN_RONLY);
    initBMCHandler();
    initBiosHandler();
    initProductHandler();
    initChassisHandler();
    initBoardHandler();
    initSystemHandler();
    initTimeHandler();
    initPowerHandler();
}

} // extern "C"
