// Every scalar and table registered at its place of the tree, in the
// agent library's own registry (the agent's oid type, whatever its size).

#include <fenwra/agent.hpp>
#include <fenwra/fenwra.hpp>

#include <gtest/gtest.h>

#include <iterator>

#include <sstream>
#include <string>
#include <vector>

extern "C" {
// These handler names are declared with C linkage so their addresses can be compared with the
// access methods the registry holds.
FENWRA_HANDLER(handle_BMCFirmwareVersion);
FENWRA_HANDLER(handle_BMCManufacturer);
FENWRA_HANDLER(handle_BMCModel);
FENWRA_HANDLER(handle_BMCSerialNumber);
FENWRA_HANDLER(handle_BMCPartNumber);
FENWRA_HANDLER(handle_BMCDeviceUUID);
FENWRA_HANDLER(handle_BIOSFirmwareVersion);
FENWRA_HANDLER(handle_BIOSReleaseDate);
FENWRA_HANDLER(handle_BIOSVendor);
FENWRA_HANDLER(handle_BIOSBootType);
FENWRA_HANDLER(handle_BIOSIPV4Support);
FENWRA_HANDLER(handle_BIOSIPV6Support);
FENWRA_HANDLER(handle_BIOSBootOrder0);
FENWRA_HANDLER(handle_BIOSBootOrder1);
FENWRA_HANDLER(handle_BIOSBootOrder2);
FENWRA_HANDLER(handle_BIOSBootOrder3);
FENWRA_HANDLER(handle_BIOSHyperThreading);
FENWRA_HANDLER(handle_CPLDFirmwareVersion);
FENWRA_HANDLER(handle_ProductAssetTag);
FENWRA_HANDLER(handle_ProductManufacturer);
FENWRA_HANDLER(handle_ProductPartNumber);
FENWRA_HANDLER(handle_ProductPrettyName);
FENWRA_HANDLER(handle_ProductSerialNumber);
FENWRA_HANDLER(handle_ProductVersion);
FENWRA_HANDLER(handle_ChassisPartNumber);
FENWRA_HANDLER(handle_ChassisPrettyName);
FENWRA_HANDLER(handle_ChassisSerialNumber);
FENWRA_HANDLER(handle_BoardBuildDate);
FENWRA_HANDLER(handle_BoardManufacturer);
FENWRA_HANDLER(handle_BoardPartNumber);
FENWRA_HANDLER(handle_BoardPrettyName);
FENWRA_HANDLER(handle_BoardSerialNumber);
FENWRA_HANDLER(handle_SystemManufacturer);
FENWRA_HANDLER(handle_SystemModel);
FENWRA_HANDLER(handle_SystemSerialNumber);
FENWRA_HANDLER(handle_SystemUUID);
FENWRA_HANDLER(handle_SystemAssetTag);
FENWRA_HANDLER(handle_SystemHostName);
FENWRA_HANDLER(handle_SystemConfModel);
FENWRA_HANDLER(handle_bmcTimestamp);
FENWRA_HANDLER(handle_bmcUTCOffset);
FENWRA_HANDLER(handle_bmcNTPPreferredServer);
FENWRA_HANDLER(handle_bmcNTPServerStatus);
FENWRA_HANDLER(handle_systemPowerState);
FENWRA_HANDLER(handle_systemPowerControl);
FENWRA_HANDLER(handle_powerRestorePolicy);
}

namespace
{

// Prefixes rest with 1.3.6.1.4.1 and FENWRA_ENTERPRISE_NUMBER. For example, E({1, 3, 1, 1}) yields
// 1.3.6.1.4.1, the enterprise number, then 1.3.1.1.
std::vector<oid> E(std::initializer_list<oid> rest)
{
    std::vector<oid> id{1, 3, 6, 1, 4, 1, FENWRA_ENTERPRISE_NUMBER};
    id.insert(id.end(), rest);
    return id;
}

class OidTree : public ::testing::Test
{
  protected:
    // This runs once for the whole suite, so every test reads the same registrations made by
    // init_fenwra. Both settings are made before init_agent. DONT_PERSIST_STATE keeps the library
    // from writing persistent state files during the test.
    static void SetUpTestSuite()
    {
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        init_agent("fenwra-test");
        init_fenwra();
    }

    // Name of the registration that serves `id`, or "".
    static std::string servedBy(const std::vector<oid>& id)
    {
        // netsnmp_subtree_find in the default context "" returns the subtree that covers id, which
        // may be registered at a prefix of id. That is why S.0 is found through the registration
        // made at S.
        netsnmp_subtree* tree = netsnmp_subtree_find(id.data(), id.size(), nullptr, "");
        return tree && tree->reginfo ? tree->reginfo->handlerName : "";
    }

    // The module's own handler (last of the chain) of the registration made
    // exactly at `id`, or null.
    static Netsnmp_Node_Handler* handlerAt(const std::vector<oid>& id)
    {
        netsnmp_subtree* tree = netsnmp_subtree_find(id.data(), id.size(), nullptr, "");
        // Because the lookup also matches OIDs below a registration, the root OID is compared with
        // id. A non-zero result means the registration was made elsewhere, and null is returned.
        if (!tree || !tree->reginfo || !tree->reginfo->handler ||
            netsnmp_oid_equals(tree->reginfo->rootoid, tree->reginfo->rootoid_len, id.data(),
                               id.size()) != 0)
            return nullptr;
        // The loop follows next until it reaches the handler with no successor; that handler's
        // access_method is what gets compared.
        netsnmp_mib_handler* handler = tree->reginfo->handler;
        while (handler->next)
            handler = handler->next;
        return handler->access_method;
    }

    // Name of the registration made exactly at `id`, or "".
    static std::string registeredAt(const std::vector<oid>& id)
    {
        // This is the same exact-root test as handlerAt, but it only needs reginfo, not a handler
        // chain.
        netsnmp_subtree* tree = netsnmp_subtree_find(id.data(), id.size(), nullptr, "");
        if (!tree || !tree->reginfo ||
            netsnmp_oid_equals(tree->reginfo->rootoid, tree->reginfo->rootoid_len, id.data(),
                               id.size()) != 0)
            return "";
        return tree->reginfo->handlerName;
    }
};

// Each of the 46 scalars: its name and its handler registered at its OID.
TEST_F(OidTree, Scalars)
{
    // Each case holds a scalar's OID without the .0 instance, the handlerName its registration
    // must carry, and the function that must be its last handler.
    struct Case
    {
        std::vector<oid> id;
        const char* name;
        Netsnmp_Node_Handler* handler;
    };
    const Case cases[] = {
        {E({1, 1, 1, 1, 1, 1}), "BMCFirmwareVersion", handle_BMCFirmwareVersion},
        {E({1, 1, 1, 1, 1, 2}), "BMCManufacturer", handle_BMCManufacturer},
        {E({1, 1, 1, 1, 1, 3}), "BMCModel", handle_BMCModel},
        {E({1, 1, 1, 1, 1, 4}), "BMCSerialNumber", handle_BMCSerialNumber},
        {E({1, 1, 1, 1, 1, 5}), "BMCPartNumber", handle_BMCPartNumber},
        {E({1, 1, 1, 1, 2, 1}), "BMCDeviceUUID", handle_BMCDeviceUUID},
        {E({1, 1, 1, 1, 3, 1}), "BIOSFirmwareVersion", handle_BIOSFirmwareVersion},
        {E({1, 1, 1, 1, 3, 2}), "BIOSReleaseDate", handle_BIOSReleaseDate},
        {E({1, 1, 1, 1, 3, 3}), "BIOSVendor", handle_BIOSVendor},
        {E({1, 1, 1, 1, 3, 4}), "BIOSBootType", handle_BIOSBootType},
        {E({1, 1, 1, 1, 3, 5}), "BIOSIPV4Support", handle_BIOSIPV4Support},
        {E({1, 1, 1, 1, 3, 6}), "BIOSIPV6Support", handle_BIOSIPV6Support},
        {E({1, 1, 1, 1, 3, 7}), "BIOSBootOrder0", handle_BIOSBootOrder0},
        {E({1, 1, 1, 1, 3, 8}), "BIOSBootOrder1", handle_BIOSBootOrder1},
        {E({1, 1, 1, 1, 3, 9}), "BIOSBootOrder2", handle_BIOSBootOrder2},
        {E({1, 1, 1, 1, 3, 10}), "BIOSBootOrder3", handle_BIOSBootOrder3},
        {E({1, 1, 1, 1, 3, 11}), "BIOSHyperThreading", handle_BIOSHyperThreading},
        {E({1, 1, 1, 1, 4, 1}), "CPLDFirmwareVersion", handle_CPLDFirmwareVersion},
        {E({1, 1, 1, 1, 5, 1}), "ProductAssetTag", handle_ProductAssetTag},
        {E({1, 1, 1, 1, 5, 2}), "ProductManufacturer", handle_ProductManufacturer},
        {E({1, 1, 1, 1, 5, 3}), "ProductPartNumber", handle_ProductPartNumber},
        {E({1, 1, 1, 1, 5, 4}), "ProductPrettyName", handle_ProductPrettyName},
        {E({1, 1, 1, 1, 5, 5}), "ProductSerialNumber", handle_ProductSerialNumber},
        {E({1, 1, 1, 1, 5, 6}), "ProductVersion", handle_ProductVersion},
        {E({1, 1, 1, 1, 6, 1}), "ChassisPartNumber", handle_ChassisPartNumber},
        {E({1, 1, 1, 1, 6, 2}), "ChassisPrettyName", handle_ChassisPrettyName},
        {E({1, 1, 1, 1, 6, 3}), "ChassisSerialNumber", handle_ChassisSerialNumber},
        {E({1, 1, 1, 1, 7, 1}), "BoardBuildDate", handle_BoardBuildDate},
        {E({1, 1, 1, 1, 7, 2}), "BoardManufacturer", handle_BoardManufacturer},
        {E({1, 1, 1, 1, 7, 3}), "BoardPartNumber", handle_BoardPartNumber},
        {E({1, 1, 1, 1, 7, 4}), "BoardPrettyName", handle_BoardPrettyName},
        {E({1, 1, 1, 1, 7, 5}), "BoardSerialNumber", handle_BoardSerialNumber},
        {E({1, 1, 1, 1, 8, 1}), "SystemManufacturer", handle_SystemManufacturer},
        {E({1, 1, 1, 1, 8, 2}), "SystemModel", handle_SystemModel},
        {E({1, 1, 1, 1, 8, 3}), "SystemSerialNumber", handle_SystemSerialNumber},
        {E({1, 1, 1, 1, 8, 4}), "SystemUUID", handle_SystemUUID},
        {E({1, 1, 1, 1, 8, 5}), "SystemAssetTag", handle_SystemAssetTag},
        {E({1, 1, 1, 1, 8, 6}), "SystemHostName", handle_SystemHostName},
        {E({1, 1, 1, 1, 8, 7}), "SystemConfModel", handle_SystemConfModel},
        {E({1, 2, 2, 1}), "BmcTimestamp", handle_bmcTimestamp},
        {E({1, 2, 2, 2}), "BmcUTCOffset", handle_bmcUTCOffset},
        {E({1, 2, 2, 3}), "BmcNTPPreferredServer", handle_bmcNTPPreferredServer},
        {E({1, 2, 2, 4}), "BmcNTPServerStatus", handle_bmcNTPServerStatus},
        {E({1, 3, 1, 1}), "SystemPowerState", handle_systemPowerState},
        {E({1, 3, 1, 2}), "SystemPowerControl", handle_systemPowerControl},
        {E({1, 3, 1, 3}), "SystemPowerRestorePolicy", handle_powerRestorePolicy},
    };
    // Pins the table at 46 entries so that a dropped or duplicated line fails here instead of
    // passing silently.
    ASSERT_EQ(std::size(cases), 46u);
    // Each scalar is checked three ways: its instance is served by the name, a registration with
    // that name exists exactly at the OID, and that registration ends in the expected function.
    for (const Case& c : cases)
    {
        // A scalar's registration serves its instance S.0.
        std::vector<oid> instance = c.id;
        // For example, E({1, 3, 1, 1}) becomes ...1.3.1.1.0, which servedBy must resolve to
        // SystemPowerState.
        instance.push_back(0);
        EXPECT_EQ(servedBy(instance), c.name) << c.name;
        EXPECT_EQ(registeredAt(c.id), c.name) << c.name;
        EXPECT_EQ(handlerAt(c.id), c.handler) << c.name;
    }
}

TEST_F(OidTree, Tables)
{
    struct Case
    {
        std::vector<oid> id;
        const char* name;
    };
    const Case cases[] = {
        {E({1, 1, 1, 2, 1}), "serverCpuInfo"},
        {E({1, 1, 1, 3, 1}), "serverMemInfo"},
        {E({1, 1, 1, 4, 1}), "serverPcieInfo"},
        {E({1, 1, 1, 5, 1}), "serverHddInfo"},
        {E({1, 1, 1, 6, 1}), "serverPsuInfo"},
        {E({1, 1, 1, 7, 1}), "serverNetAdapterTable"},
        {E({1, 1, 1, 8, 1}), "serverNetPortTable"},
        {E({1, 1, 1, 9, 1}), "serverRaidHddTable"},
        {E({1, 1, 1, 10, 1}), "serverRaidController"},
        {E({1, 1, 1, 11, 1}), "serverGpuInfo"},
        {E({1, 1, 2, 1, 1}), "serverBmcTempSensor"},
        {E({1, 1, 2, 2, 1}), "serverBmcFanSensor"},
        {E({1, 1, 2, 3, 1}), "serverBmcVoltageSensor"},
        {E({1, 1, 2, 4, 1}), "serverBmcCurrentSensor"},
        {E({1, 1, 2, 5, 1}), "serverBmcPowerSensor"},
        {E({1, 2, 1, 1}), "serverBmcNetworkInfo"},
        {E({1, 3, 2, 1}), "serverBmcPwmControlSensor"},
    };
    // registeredAt returns an empty string on any mismatch, so a table registered one arc higher
    // or lower fails with its name in the message.
    for (const Case& c : cases)
        EXPECT_EQ(registeredAt(c.id), c.name) << c.name;
}

} // namespace
