// libkelsor against the fake RADIUS settings service.

#include "kelsor.hpp"

#include <sim/testlib.hpp>

#include <chrono>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using sim::Json;
using namespace std::chrono_literals;

const std::string root = "/xyz/openbmc_project/user/radius";

Json enable(const std::string& path, Json enabled, const std::string& type = "b")
{
    return {{"path", path},
            {"interfaces",
             {{{"name", "xyz.openbmc_project.Object.Enable"},
               {"properties", {{{"name", "Enabled"}, {"type", type}, {"value", enabled}}}}}}}};
}

Json mapping(const std::string& path, Json props)
{
    return {{"path", path},
            {"interfaces",
             {{{"name", "xyz.openbmc_project.User.PrivilegeMapperEntry"}, {"properties", props}}}}};
}

Json prop(const char* name, const std::string& value)
{
    return {{"name", name}, {"type", "s"}, {"value", value}};
}

sim::FakeServices start(Json objects, Json managerFault = nullptr, const char* name = "kelsor")
{
    Json om = root;
    if (!managerFault.is_null())
        om = {{"path", root}, {"fault", managerFault}};
    Json fx = {{"mapper", false},
               {"services",
                {{{"name", "xyz.openbmc_project.Radius.Config"},
                  {"objectManagers", {om}},
                  {"objects", objects}}}}};
    return sim::FakeServices::fromJson(fx, name);
}

int lookup(const std::string& text, std::string& group, std::string& priv)
{
    char g[128] = {};
    char p[128] = {};
    std::strcpy(g, text.c_str());
    int r = getRadiusDbusGroupname(g, p);
    group = g;
    priv = p;
    return r;
}

TEST(Kelsor, EnableFlagAndItsFailures)
{
    {
        auto s = start({enable(root + "/Radius", false)});
        bool on = true;
        EXPECT_EQ(getRadiusEnableDbusProperty(&on), 0);
        EXPECT_FALSE(on);
    }
    {
        auto s = start({enable(root + "/Radius", true)}, nullptr, "kelsor2");
        bool on = false;
        EXPECT_EQ(getRadiusEnableDbusProperty(&on), 0);
        EXPECT_TRUE(on);
    }
    {
        auto s = start({enable(root + "/Radius", 3, "i")}, nullptr, "kelsor3");
        bool on = true;
        EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1);
        EXPECT_TRUE(on);
    }
    {
        // A child of a process that looked the flag up asks on a bus of its
        // own, whatever bus type the environment names.
        auto s = start({enable(root + "/Radius", true)}, nullptr, "kelsor5");
        bool on = false;
        ASSERT_EQ(getRadiusEnableDbusProperty(&on), 0);
        pid_t child = fork();
        if (child == 0)
        {
            setenv("DBUS_STARTER_BUS_TYPE", "user", 1);
            bool childOn = false;
            _exit(getRadiusEnableDbusProperty(&childOn) == 0 && childOn ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Json stalled = enable(root + "/Radius", true);
    stalled["fault"] = {{"delayMs", 3000}};
    {
        auto s = start({stalled}, nullptr, "kelsor4");
        bool on = false;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
        EXPECT_FALSE(on);
    }
    bool on = false;
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1); // no service
    auto entry = sim::waitForJournalMessage(
        "Fail to getRadiusEnableProperty, Error while accessing variant");
    ASSERT_TRUE(entry.contains("TRANSACTION_ID"));
    EXPECT_NE(entry["TRANSACTION_ID"].get<std::string>(), "0");
    EXPECT_TRUE(entry.contains("WHAT"));
}

TEST(Kelsor, GroupOfTheEnabledConfigurationInBothPropertyOrders)
{
    auto s = start({
        enable(root + "/Radius", false),
        mapping(root + "/Radius/m1",
                {prop("GroupName", "admins"), prop("Privilege", "priv-first")}),
        enable(root + "/Radius2", true),
        mapping(root + "/Radius2/m1",
                {prop("Privilege", "priv-admin"), prop("GroupName", "admins")}),
        mapping(root + "/Radius2/m2", {prop("GroupName", "ops"), prop("Privilege", "")}),
        mapping(root + "/Radius2/m3",
                {prop("GroupName", "users"), prop("Privilege", std::string(68, 'p'))}),
        mapping(root + "/Radius2/m4",
                {prop("GroupName", "operators"), prop("Privilege", "priv-operator")}),
        mapping(root + "/Radius22/m1",
                {prop("GroupName", "guests"), prop("Privilege", "priv-guest")}),
    });
    std::string g, p;
    EXPECT_EQ(lookup("Class=admins;x", g, p), 0);
    EXPECT_EQ(g, "admins");
    EXPECT_EQ(p, "priv-admin");

    for (const char* text : {"sysadmins", "ops", "users", "guests", "nothing"})
    {
        EXPECT_EQ(lookup(text, g, p), -1) << text;
        EXPECT_EQ(g, text); // unchanged
        EXPECT_EQ(p, "");
    }
    EXPECT_EQ(lookup("group operators", g, p), 0);
    EXPECT_EQ(p, "priv-operator");
}

TEST(Kelsor, GroupLookupFailures)
{
    std::string g, p;
    {
        auto s = start({enable(root + "/Radius", false),
                        mapping(root + "/Radius/m1",
                                {prop("GroupName", "admins"), prop("Privilege", "priv-admin")})});
        EXPECT_EQ(lookup("admins", g, p), -1); // nothing enabled
    }
    {
        auto s = start({enable(root + "/Radius", 1, "i")}, nullptr, "kelsor5");
        EXPECT_EQ(lookup("admins", g, p), -1);
        EXPECT_EQ(g, ""); // cleared on a bad type
        EXPECT_TRUE(
            sim::waitForJournalMessage("getRadiusDbusGroupname, Error while accessing variant")
                .contains("WHAT"));
    }
    {
        auto s = start({enable(root + "/Radius", true)},
                       {{"error", "org.freedesktop.DBus.Error.Failed"}}, "kelsor6");
        EXPECT_EQ(lookup("admins", g, p), -1);
        EXPECT_EQ(g, "admins");
        EXPECT_THROW(getPrivilegeMapperObject(), std::exception);
        auto e = sim::waitForJournalMessage("Failed to excute method");
        EXPECT_EQ(e["METHOD"], "GetManagedObjects");
        EXPECT_EQ(e["PATH"], root);
    }
}

} // namespace
