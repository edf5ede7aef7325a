// Registration of the scalar groups.

#include <fenwra/fenwra.hpp>
#include "oid_tree.hpp"
#include "scalar_groups.hpp"

#include <bmc/export.h>

extern "C" {
// These two scalars belong to no group, so they are registered one by one in init_calvex_scalar,
// and their handlers are declared here with C linkage so that their addresses can be taken.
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
    // A null registration means the agent could not allocate one; the scalar is only logged and
    // stays unanswered, and registration of the other scalars goes on.
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(name, handler, id.data(), id.size(), access);
    if (!reg)
    {
        snmp_log(LOG_ERR, "fenwra: %s not registered (out of memory)\n", name);
        return;
    }
    // Any code other than MIB_REGISTERED_OK, such as a duplicate OID when the module is loaded
    // twice, is logged as a number and nothing else is done; there is no retry.
    int result = netsnmp_register_scalar(reg);
    if (result != MIB_REGISTERED_OK)
        snmp_log(LOG_ERR, "fenwra: %s not registered (%d)\n", name, result);
}

// A group of `count` scalars at E.1.1.1.1.group.1 and following.
void registerInventoryGroup(oid group, const char* const* names,
                            Netsnmp_Node_Handler* const* handlers, const int* access, int count)
{
    // Index i takes the last arc i + 1, so a group of five scalars takes arcs 1 to 5; names,
    // handlers and access must each hold at least count entries.
    for (int i = 0; i < count; ++i)
        registerScalar(names[i], handlers[i], inventoryScalarOid(group, static_cast<oid>(i + 1)),
                       access[i]);
}

// Setting groups are addressed by a two-arc branch rather than one group arc; the scalars still
// take the last arcs 1 to count in array order.
void registerSettingGroup(const oid (&branch)[2], const char* const* names,
                          Netsnmp_Node_Handler* const* handlers, const int* access, int count)
{
    for (int i = 0; i < count; ++i)
        registerScalar(names[i], handlers[i],
                       settingScalarOid(branch[0], branch[1], static_cast<oid>(i + 1)), access[i]);
}

// Registers the inventory group `id` of the layout at its arc `arc`.
void registerInventoryGroup(oid arc, ScalarGroupId id, const char* const* names, const int* access)
{
    // funcAt(id) is the group's first slot in scalarHandlerFunc and scalarGroupSize[id] is its
    // length; scalars.cpp checks at compile time that scalarTable follows this layout.
    registerInventoryGroup(arc, names, scalarHandlerFunc.data() + funcAt(id), access,
                           scalarGroupSize[id]);
}

// Takes the names from the group's slice of scalarHandlerName; BIOS instead calls the overload
// above with its own biosHandlerName.
void registerInventoryGroup(oid arc, ScalarGroupId id, const int* access)
{
    registerInventoryGroup(arc, id, scalarHandlerName.data() + nameAt(id), access);
}

// The names and the handlers both come from the group's slices in the shared arrays, as with the
// inventory groups.
void registerSettingGroup(const oid (&branch)[2], ScalarGroupId id, const int* access)
{
    registerSettingGroup(branch, scalarHandlerName.data() + nameAt(id),
                         scalarHandlerFunc.data() + funcAt(id), access, scalarGroupSize[id]);
}

} // namespace
} // namespace fenwra

using namespace fenwra;

extern "C" {

BMC_EXPORT void initBMCHandler(void)
{
    registerInventoryGroup(group::bmc, bmcGroup, bmcPriv);
}

BMC_EXPORT void initBiosHandler(void)
{
    registerInventoryGroup(group::bios, biosGroup, biosHandlerName, biosPriv);
}

BMC_EXPORT void initProductHandler(void)
{
    registerInventoryGroup(group::product, productGroup, productPriv);
}

BMC_EXPORT void initChassisHandler(void)
{
    registerInventoryGroup(group::chassis, chassisGroup, chassisPriv);
}

BMC_EXPORT void initBoardHandler(void)
{
    registerInventoryGroup(group::board, boardGroup, boardPriv);
}

BMC_EXPORT void initSystemHandler(void)
{
    registerInventoryGroup(group::system, systemGroup, systemPriv);
}

BMC_EXPORT void initTimeHandler(void)
{
    registerSettingGroup(timeBranch, timeGroup, timePriv);
}

BMC_EXPORT void initPowerHandler(void)
{
    registerSettingGroup(powerBranch, powerGroup, powerPriv);
}

// The two stand-alone scalars are registered first and each group follows; a failure at any step
// is only logged, so one refused OID does not stop the later registrations.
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
