// The tables' cache period waited out once: a change on the bus shows at the
// first request more than 60 seconds after the load, not before.

#include "agent_fixture.hpp"

#include <chrono>
#include <thread>

using namespace fenwra::test;

TEST(CacheTimeout, ABusChangeShowsOnlyAfterTheCachePeriod)
{
    Platform p;
    p.start("tables.json");
    const std::string flag = E("1.1.1.8.1.1.8.1");
    auto load = std::chrono::steady_clock::now();
    ASSERT_EQ(only(p.agent->get({flag})).value, "0");
    ASSERT_TRUE(
        busSet("xyz.openbmc_project.Smbios.MDR_V2",
               "/xyz/openbmc_project/inventory/system/chassis/motherboard/nic0/NetworkPorts/p0",
               "xyz.openbmc_project.Inventory.Item.NetworkPort", "LldpEnabled", "b true"));
    std::this_thread::sleep_until(load + std::chrono::seconds(55));
    EXPECT_EQ(only(p.agent->get({flag})).value, "0") << "still the cached row";
    std::this_thread::sleep_until(load + std::chrono::seconds(62));
    EXPECT_EQ(only(p.agent->get({flag})).value, "1");
    p.stop();
}
