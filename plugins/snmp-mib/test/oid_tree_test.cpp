// Every scalar and table registered at its place of the tree, in the
// agent library's own registry (the agent's oid type, whatever its size).

#include <fenwra/agent.hpp>
#include <fenwra/fenwra.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

std::vector<oid> E(std::initializer_list<oid> rest)
{
    std::vector<oid> id{1, 3, 6, 1, 4, 1, FENWRA_ENTERPRISE_NUMBER};
    id.insert(id.end(), rest);
    return id;
}

class OidTree : public ::testing::Test
{
  protected:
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
        netsnmp_subtree* tree = netsnmp_subtree_find(id.data(), id.size(), nullptr, "");
        return tree && tree->reginfo ? tree->reginfo->handlerName : "";
    }

    // Name of the registration made exactly at `id`, or "".
    static std::string registeredAt(const std::vector<oid>& id)
    {
        netsnmp_subtree* tree = netsnmp_subtree_find(id.data(), id.size(), nullptr, "");
        if (!tree || !tree->reginfo ||
            netsnmp_oid_equals(tree->reginfo->rootoid, tree->reginfo->rootoid_len, id.data(),
                               id.size()) != 0)
            return "";
        return tree->reginfo->handlerName;
    }
};

TEST_F(OidTree, Scalars)
{
    struct Case
    {
        std::vector<oid> id;
        const char* name;
    };
    const Case cases[] = {
        {E({1, 1, 1, 1, 1, 1}), "BMCFirmwareVersion"},
        {E({1, 1, 1, 1, 1, 5}), "BMCPartNumber"},
        {E({1, 1, 1, 1, 2, 1}), "BMCDeviceUUID"},
        {E({1, 1, 1, 1, 3, 1}), "BIOSFirmwareVersion"},
        {E({1, 1, 1, 1, 3, 11}), "BIOSHyperThreading"},
        {E({1, 1, 1, 1, 4, 1}), "CPLDFirmwareVersion"},
        {E({1, 1, 1, 1, 5, 6}), "ProductVersion"},
        {E({1, 1, 1, 1, 6, 3}), "ChassisSerialNumber"},
        {E({1, 1, 1, 1, 7, 1}), "BoardBuildDate"},
        {E({1, 1, 1, 1, 8, 7}), "SystemConfModel"},
        {E({1, 2, 2, 1}), "BmcTimestamp"},
        {E({1, 2, 2, 4}), "BmcNTPServerStatus"},
        {E({1, 3, 1, 1}), "SystemPowerState"},
        {E({1, 3, 1, 3}), "SystemPowerRestorePolicy"},
    };
    for (const Case& c : cases)
    {
        // A scalar's registration serves its instance S.0.
        std::vector<oid> instance = c.id;
        instance.push_back(0);
        EXPECT_EQ(servedBy(instance), c.name) << c.name;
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
    for (const Case& c : cases)
        EXPECT_EQ(registeredAt(c.id), c.name) << c.name;
}

} // namespace
