// Registrations that snmpd refuses: the module loaded a second time, by a
// reload through UCD-DLMOD-MIB or a second dlmod line. The agent keeps
// answering, the first registrations serve, and each refused one is named
// in the agent's log. snmpd runs with its freed memory overwritten: a use of
// a refused registration, which snmpd has freed, crashes it.

#include "agent_fixture.hpp"

#include <signal.h>

using namespace fenwra::test;

namespace
{

// UCD-DLMOD-MIB dlmodStatus of the module loaded first.
const std::string dlmodStatus = "1.3.6.1.4.1.2021.13.14.2.1.5.1";
enum DlmodStatus
{
    loaded = 1,
    unloaded = 2,
    load = 4,
    unload = 5,
};

// The tree without the time scalar, whose value moves.
std::vector<Varbind> walk(const SnmpAgent& agent)
{
    std::vector<Varbind> out;
    for (auto& v : agent.run("snmpwalk", {E("1")}).varbinds)
        if (v.oid != E("1.2.2.1.0"))
            out.push_back(v);
    return out;
}

void expectSameTree(const std::vector<Varbind>& before, const std::vector<Varbind>& after)
{
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(after[i].oid, before[i].oid);
        EXPECT_EQ(after[i].type, before[i].type) << before[i].oid;
        EXPECT_EQ(after[i].value, before[i].value) << before[i].oid;
    }
}

// A table and a scalar of each kind of registration, named in the log.
void expectRefusalsLogged(const std::string& log)
{
    for (const char* name :
         {"serverCpuInfo", "serverBmcPwmControlSensor", "serverGpuInfo", "BMCDeviceUUID",
          "BMCFirmwareVersion", "BIOSHyperThreading", "SystemPowerRestorePolicy"})
        EXPECT_NE(log.find(std::string("fenwra: ") + name + " not registered"), std::string::npos)
            << name << "\n"
            << log;
}

bool alive(const SnmpAgent& agent)
{
    return agent.pid() > 0 && ::kill(agent.pid(), 0) == 0;
}

TEST(Registration, UnloadAndLoadAgainThroughTheDlmodTable)
{
    Platform p;
    p.start("tables.json", true);
    auto before = walk(*p.agent);
    ASSERT_GT(before.size(), 100u);

    for (DlmodStatus step : {unload, load})
    {
        auto r = p.agent->run("snmpset", {dlmodStatus, "i", std::to_string(step)});
        EXPECT_EQ(r.status, 0) << r.output;
        ASSERT_TRUE(alive(*p.agent)) << p.agent->log();
    }
    EXPECT_EQ(only(p.agent->get({dlmodStatus})).value, std::to_string(loaded)) << p.agent->log();

    // Unloaded, the first registrations stay; loaded again, they serve as
    // before and the new ones are refused.
    expectSameTree(before, walk(*p.agent));
    EXPECT_EQ(only(p.agent->get({E("1.1.1.2.1.1.2.2")})).value, hexOctets("CPUP1"));
    ASSERT_TRUE(alive(*p.agent)) << p.agent->log();
    expectRefusalsLogged(p.agent->log());

    // Once more: a second reload is refused the same way.
    p.agent->run("snmpset", {dlmodStatus, "i", std::to_string(unload)});
    p.agent->run("snmpset", {dlmodStatus, "i", std::to_string(load)});
    expectSameTree(before, walk(*p.agent));
    ASSERT_TRUE(alive(*p.agent)) << p.agent->log();
    p.stop();
}

TEST(Registration, TwoDlmodLinesForTheModule)
{
    sim::FakeServices services(std::string(FENWRA_FIXTURES) + "/tables.json",
                               "/run/systemd/sim/registration.log");
    SnmpAgent agent(FENWRA_MODULE, 16100, std::string("dlmod fenwra ") + FENWRA_MODULE + "\n",
                    true);
    ASSERT_TRUE(alive(agent)) << agent.log();
    EXPECT_EQ(only(agent.get({"1.3.6.1.4.1.2021.13.14.2.1.5.2"})).value, std::to_string(loaded));
    EXPECT_EQ(only(agent.get({E("1.1.1.2.1.1.2.2")})).value, hexOctets("CPUP1"));
    EXPECT_EQ(only(agent.get({E("1.1.1.1.1.1.0")})).type, "Hex-STRING");
    auto tree = walk(agent);
    EXPECT_GT(tree.size(), 100u);
    ASSERT_TRUE(alive(agent)) << agent.log();
    expectRefusalsLogged(agent.log());
    int status = agent.stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

} // namespace
