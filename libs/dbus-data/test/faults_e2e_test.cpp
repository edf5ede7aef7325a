// Peers that are absent or answer errors, a process without a bus, a
// forked child and a closed connection.

#include "test_util.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

using namespace vtest;

namespace
{

constexpr const char* mdr = "xyz.openbmc_project.Smbios.MDR_V2";
constexpr const char* bios = "/xyz/openbmc_project/inventory/system/chassis/motherboard/bios";

// One fake service: its bus name and the objects it serves.
sim::Json service(const std::string& name, sim::Json objects)
{
    return {{"name", name}, {"objects", std::move(objects)}};
}

// One fake object; the fault entry is added only when given, so objects without it answer
// normally.
sim::Json object(const std::string& path, sim::Json interfaces, sim::Json fault = nullptr)
{
    sim::Json o = {{"path", path}, {"interfaces", std::move(interfaces)}};
    if (!fault.is_null())
        o["fault"] = std::move(fault);
    return o;
}

// A single interface with one writable string property, enough for the get and set tests below.
sim::Json stringProperty(const std::string& iface, const std::string& name,
                         const std::string& value)
{
    return sim::Json::array(
        {{{"name", iface},
          {"properties",
           {{{"name", name}, {"type", "s"}, {"value", value}, {"writable", true}}}}}});
}

// Runs this test binary again with only `filter`, `var`=1 and the extra
// environment; its exit status (0 when the tests passed).
int runSelf(const std::string& filter, const char* var,
            const std::vector<std::pair<const char*, const char*>>& env = {})
{
    // The child sets the variables before exec, so only the new process sees them and the parent's
    // environment stays as it was.
    pid_t pid = fork();
    if (pid == 0)
    {
        setenv(var, "1", 1);
        for (auto [k, v] : env)
            setenv(k, v, 1);
        std::string arg = "--gtest_filter=" + filter;
        // /proc/self/exe is this test binary, started again with a gtest filter that selects the
        // child tests.
        execl("/proc/self/exe", "self", arg.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the copied gtest and atexit state, and 127
        // makes the status nonzero.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports 128, which also counts as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The child tests run only when the parent set their variable, so a normal run skips them.
bool inChild(const char* var)
{
    return std::getenv(var) != nullptr;
}

} // namespace

// Without the mapper, every lookup fails with -1 and leaves the null pointer and zero count as
// they were.
TEST(NoMapper, QueriesFailAndOutputsStay)
{
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", false},
         {"services",
          {service("xyz.openbmc_project.Network",
                   {object("/xyz/openbmc_project/network/eth0",
                           sim::Json::array({{{"name", "xyz.openbmc_project.Network."
                                                       "EthernetInterface"},
                                              {"properties",
                                               {{{"name", "NTPServers"},
                                                 {"type", "as"},
                                                 {"value", {"1.1.1.1"}},
                                                 {"writable", true}}}}}}))})}}},
        "nomapper");
    char** paths = nullptr;
    int count = 0;
    EXPECT_EQ(getDbusInterface("", "/",
                               "xyz.openbmc_project.Network."
                               "EthernetInterface",
                               &paths, &count),
              -1);
    EXPECT_EQ(paths, nullptr);
    EXPECT_EQ(count, 0);
    char*** rows = nullptr;
    const char* const names[] = {"Name"};
    EXPECT_EQ(getDbusTableData("/",
                               "xyz.openbmc_project.Network."
                               "EthernetInterface",
                               names, 1, &rows, &count),
              -1);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);

    // Not asking the mapper is no success.
    const char* const list[] = {"2.2.2.2", nullptr};
    EXPECT_EQ(setDbusPropertyVectorStringWithoutPath(
                  "xyz.openbmc_project.Network", "xyz.openbmc_project.Network.EthernetInterface",
                  "NTPServers", list),
              -1);
    EXPECT_EQ(setNtpServerIP("2.2.2.2"), -1);
    EXPECT_TRUE(fake.calls("Set").empty());

    Text t;
    EXPECT_EQ(getBMCFirmwareVersion(t.out()), -1);
    EXPECT_EQ(getBMCManufacturer(t.out()), -1);
    EXPECT_EQ(getNtpPreferServer(t.out()), -1);
    EXPECT_TRUE(t.empty());
}

// The mapper answers but no object matches, so the getters succeed without writing any text and
// setNtpServerIP succeeds without a Set.
TEST(EmptyPlatform, NothingToReadIsNoFailure)
{
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", true},
         {"services",
          {service("xyz.openbmc_project.Test",
                   {object("/xyz/openbmc_project/test/x",
                           stringProperty("xyz.openbmc_project.Test.X", "A", "a"))})}}},
        "empty");
    Text t;
    EXPECT_EQ(getBMCFirmwareVersion(t.out()), 0);
    EXPECT_EQ(getBiosFirmwareVersion(t.out()), 0);
    EXPECT_EQ(getBMCManufacturer(t.out()), 0);
    EXPECT_EQ(getNtpPreferServer(t.out()), 0);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(setNtpServerIP("3.3.3.3"), 0);
    EXPECT_TRUE(fake.calls("Set").empty());
}

// The service is marked absent, so each call fails. getBiosBootOrder2 and getBiosHyperThreading
// reset their outputs from 7 to 0, while getSystemPowerCtl and getNtpServerStatus leave 9 in
// place.
TEST(AbsentService, GettersFailSettersFail)
{
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", true},
         {"services",
          {{{"name", mdr},
            {"absent", true},
            {"objects",
             {object(bios, stringProperty("xyz.openbmc_project.BIOSConfig."
                                          "BiosConf",
                                          "CpldVersion", "v"))}}}}}},
        "absent");
    int order = 7;
    EXPECT_EQ(getBiosBootOrder2(&order), -1);
    EXPECT_EQ(order, 0);
    int flag = 7;
    EXPECT_EQ(getBiosHyperThreading(&flag), -1);
    EXPECT_EQ(flag, 0);
    Text t;
    EXPECT_EQ(getCpldFirmwareVersion(t.out()), -1);
    EXPECT_EQ(getPowerRestorePolicy(t.out()), -1);
    EXPECT_EQ(getSystemPowerState(t.out()), -1);
    EXPECT_TRUE(t.empty());
    int n = 9;
    EXPECT_EQ(getSystemPowerCtl(&n), -1);
    EXPECT_EQ(getNtpServerStatus(&n), -1);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(setSystemHostName("h"), -1);
    EXPECT_EQ(setSystemPowerCtl(1), -1);
    EXPECT_EQ(setTimeStamp(5), -1);
    EXPECT_EQ(setPowerRestorePolicy("AlwaysOn"), -1);
}

// The object answers every call with an error. The get fails with no text, and the set fails after
// one Set call has reached the service.
TEST(ErrorReplies, FailWithOutputsUnchanged)
{
    sim::Json fault = {{"error", "xyz.openbmc_project.Common.Error.InternalFailure"},
                       {"message", "injected"}};
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", true},
         {"services",
          {service(mdr, {object(bios,
                                stringProperty("xyz.openbmc_project.Inventory."
                                               "Item.System",
                                               "HostName", "h1"),
                                fault)})}}},
        "errors");
    Text t;
    EXPECT_EQ(getSystemHostName(t.out()), -1);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(setSystemHostName("h2"), -1);
    EXPECT_EQ(fake.calls("Set").size(), 1u);
}

// The parent has already opened its connection. The child must open its own to read "h1", and the
// parent's connection must still work afterwards.
TEST(Connection, ForkedChildOpensItsOwn)
{
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", true},
         {"services",
          {service(mdr, {object(bios, stringProperty("xyz.openbmc_project."
                                                     "Inventory.Item.System",
                                                     "HostName", "h1"))})}}},
        "fork");
    Text before;
    ASSERT_EQ(getSystemHostName(before.out()), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        char* out = nullptr;
        int r = getSystemHostName(&out);
        bool ok = r == 0 && out && std::string(out) == "h1";
        std::free(out);
        // _exit ends the child without running gtest teardown a second time; its status carries
        // the result.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Text after;
    EXPECT_EQ(getSystemHostName(after.out()), 0);
    EXPECT_EQ(after.str(), "h1");
}

TEST(Connection, ClosedConnectionIsOpenedAgain)
{
    auto fake = sim::FakeServices::fromJson(
        {{"mapper", true},
         {"services",
          {service(mdr, {object(bios, stringProperty("xyz.openbmc_project."
                                                     "Inventory.Item.System",
                                                     "HostName", "h1"))})}}},
        "closed");
    Text first;
    ASSERT_EQ(getSystemHostName(first.out()), 0);
    // The library's connection is this thread's default bus.
    sd_bus* b = nullptr;
    ASSERT_GE(sd_bus_default(&b), 0);
    // Closes the connection behind the library's back; the next call must notice this and open a
    // new one.
    sd_bus_close(b);
    Text second;
    EXPECT_EQ(getSystemHostName(second.out()), 0);
    EXPECT_EQ(second.str(), "h1");
    // Drops the reference that sd_bus_default added.
    sd_bus_unref(b);
}

TEST(Connection, NoBusEveryCallFails)
{
    // The system bus address points at a socket that does not exist, so the child cannot reach any
    // bus.
    EXPECT_EQ(runSelf("NoBusChild.*", "VANTIC_NO_BUS_CHILD",
                      {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/systemd/sim/no-such-socket"}}),
              0);
}

TEST(NoBusChild, EveryOperationFails)
{
    if (!inChild("VANTIC_NO_BUS_CHILD"))
        GTEST_SKIP() << "runs in the child of Connection.NoBusEveryCallFails";
    Text t;
    int n = 5;
    uint8_t byte = 0;
    bool flag = false;
    char** list = nullptr;
    int count = 0;
    const char* const servers[] = {"1.1.1.1", nullptr};
    // Each generic accessor and each wrapper returns -1, and no output is written: the text, the
    // list, the count and n all keep their old values.
    EXPECT_EQ(getDbusPropertyString(mdr, bios, "a.b", "C", t.out()), -1);
    EXPECT_EQ(getDbusPropertyUint8(mdr, bios, "a.b", "C", &byte), -1);
    EXPECT_EQ(getDbusPropertyBool(mdr, bios, "a.b", "C", &flag), -1);
    EXPECT_EQ(getDbusPropertyVectorString(mdr, bios, "a.b", "C", &list, &count), -1);
    EXPECT_EQ(setDbusPropertyString(mdr, bios, "a.b", "C", "v"), -1);
    EXPECT_EQ(getDbusInterface("", "/", "a.b", &list, &count), -1);
    EXPECT_EQ(setDbusPropertyVectorStringWithoutPath(mdr, "a.b", "C", servers), -1);
    EXPECT_EQ(getBMCFirmwareVersion(t.out()), -1);
    EXPECT_EQ(getSystemModel(t.out()), -1);
    EXPECT_EQ(getPowerRestorePolicy(t.out()), -1);
    EXPECT_EQ(getSystemPowerCtl(&n), -1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(setSystemPowerCtl(0), -1);
    EXPECT_EQ(setNtpServerIP("1.1.1.1"), -1);
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
}

TEST(DeviceUuid, EmptyWithoutMachineId)
{
    // Moves the machine ID file aside for the child run. The rename back happens before the status
    // is checked, so a failing child still finds the file restored.
    ASSERT_EQ(std::rename("/etc/machine-id", "/etc/machine-id.vantic-test"), 0);
    int status = runSelf("UuidChild.*", "VANTIC_UUID_CHILD");
    std::rename("/etc/machine-id.vantic-test", "/etc/machine-id");
    EXPECT_EQ(status, 0);
}

TEST(UuidChild, EmptyText)
{
    if (!inChild("VANTIC_UUID_CHILD"))
        GTEST_SKIP() << "runs in the child of DeviceUuid.EmptyWithoutMachineId";
    Text t;
    // With no machine ID, the call succeeds and sets its output to a text that holds no
    // characters.
    EXPECT_EQ(getBMCDeviceUUID(t.out()), 0);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.str(), "");
}
