// libkelsor against the fake RADIUS settings service, with its companion
// at its fixed path.

#include <kelsor/kelsor.hpp>

#include <dbus/error.hpp>
#include <systemd/sd-bus.h>

#include "kelsor_fixture.hpp"

#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using sim::Json;
using namespace kelsor_test;
using namespace std::chrono_literals;

// Before any test runs, the companion built for the tests is copied to its fixed path, replacing
// whatever is there.
class CompanionInPlace : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        std::filesystem::copy_file(MAPPER_BUILD_PATH, "/usr/lib/libkelsor-mapper.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};
// Registering while statics are set up puts the environment in place before RUN_ALL_TESTS starts.
const auto* const companion = ::testing::AddGlobalTestEnvironment(new CompanionInPlace);

// The sandbox's own bus daemon.
pid_t busDaemon()
{
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr)
    {
        std::string comm;
        // A /proc entry that is not a process has no comm file, so comm stays empty and is
        // skipped. If several processes match, the last one read wins.
        std::ifstream(std::string("/proc/") + e->d_name + "/comm") >> comm;
        if (comm == "dbus-daemon")
            found = std::atoi(e->d_name);
    }
    if (d)
        closedir(d);
    return found;
}

// Journal entries with `message` after the first `skip` entries.
size_t countAfter(size_t skip, const std::string& message)
{
    auto all = sim::journal();
    size_t n = 0;
    for (size_t i = skip; i < all.size(); ++i)
        n += all[i].contains("MESSAGE") && all[i]["MESSAGE"] == message;
    return n;
}

const char* enableFailure = "Fail to getRadiusEnableProperty, Error while accessing variant";

// One enable check that must fail within the 1 s deadline and journal it.
void expectBoundedFailure()
{
    // Only entries after this count are checked, so earlier failures of the same kind are not
    // counted. Exactly one new entry must appear within 5 s.
    size_t before = sim::journal().size();
    bool on = false;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 3s);
    // The check took at least 900 ms and under 3 s, so it waited out its deadline and did not
    // block on the stopped peer.
    EXPECT_GE(took, 900ms); // it waited for its deadline, not less
    EXPECT_FALSE(on);
    EXPECT_TRUE(sim::waitUntil([&] { return countAfter(before, enableFailure) == 1; }, 5s));
}

// The text is copied into a 128-byte buffer that getRadiusDbusGroupname may rewrite; strcpy needs
// text shorter than 128 bytes.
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
        // An Enabled property of type "i" instead of a bool makes the check return -1. The flag
        // keeps the value it had before the call.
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
        // The child's check must still succeed after the fork, even with DBUS_STARTER_BUS_TYPE set
        // to "user".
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
    // The service holds its reply for 3000 ms, but the check gives up with -1 in under 2 s.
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
    // With no service at all the check fails. Its journal entry must carry a TRANSACTION_ID other
    // than "0", a WHAT field, and the source file and line of the sd_journal_send call.
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1); // no service
    auto entry = sim::waitForJournalMessage(
        "Fail to getRadiusEnableProperty, Error while accessing variant");
    ASSERT_TRUE(entry.contains("TRANSACTION_ID"));
    EXPECT_NE(entry["TRANSACTION_ID"].get<std::string>(), "0");
    EXPECT_TRUE(entry.contains("WHAT"));
    EXPECT_EQ(entry.value("CODE_FILE", ""), "radius/kelsor/enable_check.c");
    EXPECT_THAT(sim::loggedSourceLine(entry), testing::HasSubstr("sd_journal_send("))
        << entry.dump();
}

TEST(Kelsor, EnableCheckWithTheBusDaemonStoppedEndsWithinItsDeadline)
{
    auto s = start({enable(root + "/Radius", true)}, nullptr, "kelsor-stop");
    pid_t daemon = busDaemon();
    ASSERT_GT(daemon, 0);
    // While the bus daemon is stopped, the check must fail within its deadline. After SIGCONT the
    // same call succeeds again.
    ASSERT_EQ(kill(daemon, SIGSTOP), 0);
    expectBoundedFailure();
    ASSERT_EQ(kill(daemon, SIGCONT), 0);
    bool on = false;
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), 0);
    EXPECT_TRUE(on);
}

TEST(Kelsor, EnableCheckOnTheThreadsOwnConnectionDispatchesNothingOfTheProgram)
{
    auto s = start({enable(root + "/Radius", true)}, nullptr, "kelsor-own");
    // The program's own connection, up and with a filter of its own.
    sd_bus* own = nullptr;
    ASSERT_GE(sd_bus_default_system(&own), 0);
    // The GetId call makes sure the default connection is really connected before the filter is
    // added. The filter counts every message processed on that connection.
    ASSERT_GE(sd_bus_call_method(own, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "GetId", nullptr, nullptr, ""),
              0);
    int seen = 0;
    auto count = [](sd_bus_message*, void* n, sd_bus_error*) {
        ++*static_cast<int*>(n);
        return 0;
    };
    ASSERT_GE(sd_bus_add_filter(own, nullptr, count, &seen), 0);
    // A signal for it arrives before the check's reply.
    const char* unique = nullptr;
    ASSERT_GE(sd_bus_get_unique_name(own, &unique), 0);
    // A second connection sends a signal addressed to the default connection's unique name. It is
    // flushed, so the signal is already on its way before the check is made.
    sd_bus* other = nullptr;
    ASSERT_GE(sd_bus_open_system(&other), 0);
    sd_bus_message* signal = nullptr;
    ASSERT_GE(sd_bus_message_new_signal(other, &signal, "/kelsor/test", "kelsor.Test", "Ping"), 0);
    ASSERT_GE(sd_bus_message_set_destination(signal, unique), 0);
    ASSERT_GE(sd_bus_send(other, signal, nullptr), 0);
    ASSERT_GE(sd_bus_flush(other), 0);

    bool on = false;
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), 0);
    EXPECT_TRUE(on);
    // A count of zero shows that the check did not process the default connection's messages or
    // run its filter.
    EXPECT_EQ(seen, 0); // nothing of the program ran inside the check
    // The program's own loop gets what came.
    auto until = std::chrono::steady_clock::now() + 5s;
    // Messages are processed until the filter has seen one, waiting 100 ms at a time, for at most
    // 5 s.
    while (seen == 0 && std::chrono::steady_clock::now() < until)
        if (sd_bus_process(own, nullptr) == 0)
            sd_bus_wait(own, 100'000);
    EXPECT_GT(seen, 0);
    sd_bus_message_unref(signal);
    sd_bus_flush_close_unref(other);
    sd_bus_unref(own);
}

TEST(Kelsor, GroupOfTheEnabledConfigurationInBothPropertyOrders)
{
    // /Radius is disabled and /Radius2 is enabled. /Radius22 only shares the prefix, so it is not
    // under /Radius2.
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
    // The whole subtree, in path order, each entry's properties in reply order.
    ManagedObjectType objects = getPrivilegeMapperObject();
    // 8 objects: three enables (/Radius, /Radius2 and /Radius22's parent being absent leaves only
    // these two enables plus none) are not all present; the count is 2 enables and 6 mappings,
    // each an object of its own.
    ASSERT_EQ(objects.size(), 8u);
    const auto& m1 = objects.at(dbus::ObjectPath(root + "/Radius2/m1"))
                         .at("xyz.openbmc_project.User.PrivilegeMapperEntry");
    ASSERT_EQ(m1.size(), 2u);
    // Privilege comes before GroupName in the reply for /Radius2/m1, and the object keeps that
    // order.
    EXPECT_EQ(m1[0].first, "Privilege");
    EXPECT_EQ(std::get<std::string>(m1[0].second), "priv-admin");
    // The first object in path order is /Radius with its disabled Enable flag.
    EXPECT_EQ(std::get<bool>(
                  objects.begin()->second.at("xyz.openbmc_project.Object.Enable").front().second),
              false);

    std::string g, p;
    // The answer comes from the enabled /Radius2 ("priv-admin"), not from /Radius ("priv-first").
    EXPECT_EQ(lookup("Class=admins;x", g, p), 0);
    EXPECT_EQ(g, "admins");
    EXPECT_EQ(p, "priv-admin");

    // Each text fails in its own way: "sysadmins" is not a whole word, "ops" has an empty
    // privilege, "users" has a 68-character privilege, and "guests" lies outside the enabled
    // configuration. On each failure the text is left as it was and the privilege stays empty.
    for (const char* text : {"sysadmins", "ops", "users", "guests", "nothing"})
    {
        EXPECT_EQ(lookup(text, g, p), -1) << text;
        EXPECT_EQ(g, text); // unchanged
        EXPECT_EQ(p, "");
    }
    // "operators" matches as a whole word. The shorter "ops" mapping does not match inside it.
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
        // Unlike the other failures, an Enabled value of the wrong type clears the caller's group
        // text.
        EXPECT_EQ(g, ""); // cleared on a bad type
        EXPECT_TRUE(
            sim::waitForJournalMessage("getRadiusDbusGroupname, Error while accessing variant")
                .contains("WHAT"));
    }
    {
        // The service answers with an error reply. The lookup fails and leaves the group text
        // unchanged.
        auto s = start({enable(root + "/Radius", true)},
                       {{"error", "org.freedesktop.DBus.Error.Failed"}}, "kelsor6");
        EXPECT_EQ(lookup("admins", g, p), -1);
        EXPECT_EQ(g, "admins");
        // The companion's exception reaches the caller as the binding's own.
        try
        {
            getPrivilegeMapperObject();
            ADD_FAILURE() << "no exception";
        }
        catch (const dbus::Error& e)
        {
            EXPECT_NE(std::string(e.what()).find("org.freedesktop.DBus.Error.Failed"),
                      std::string::npos)
                << e.what();
        }
        // The companion's failure is journaled with the method, the root path it called and its
        // own source file and line.
        auto e = sim::waitForJournalMessage("Failed to excute method");
        EXPECT_EQ(e["METHOD"], "GetManagedObjects");
        EXPECT_EQ(e["PATH"], root);
        EXPECT_EQ(e.value("CODE_FILE", ""), "radius/kelsor/mapper.cpp");
        EXPECT_THAT(sim::loggedSourceLine(e), testing::HasSubstr("\"Failed to excute method\""))
            << e.dump();
    }
}

} // namespace
