// libkelsor whose companion is missing or no library (a broken install): the
// enable check still works, the mapping calls fail softly, and work once it
// is in place.

#include <kelsor/kelsor.hpp>
#include "kelsor_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

namespace
{

using namespace kelsor_test;
using namespace std::chrono_literals;

// A FIFO at the companion's path is not opened, so no call waits for a
// writer. (Runs first: once the companion is loaded it stays.)
TEST(KelsorWithoutCompanion, AFifoAtTheCompanionsPathFailsAtOnce)
{
    const char* path = "/usr/lib/libkelsor-mapper.so";
    ASSERT_EQ(::mkfifo(path, 0644), 0);
    auto calls = std::async(std::launch::async, [] {
        char group[32] = "Class=admins";
        char privilege[32] = "";
        int result = getRadiusDbusGroupname(group, privilege);
        return std::make_pair(result, getPrivilegeMapperObject().size());
    });
    bool ended = calls.wait_for(3s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the mapping calls waited on the FIFO";
    // Releases each call held in the open: it then reads an empty file.
    while (calls.wait_for(10ms) != std::future_status::ready)
        ::close(::open(path, O_WRONLY | O_NONBLOCK));
    EXPECT_EQ(calls.get(), std::make_pair(-1, std::size_t{0}));
    ::unlink(path);
}

TEST(KelsorWithoutCompanion, MappingCallsFailSoftlyUntilTheCompanionIsInPlace)
{
    ASSERT_NE(access("/usr/lib/libkelsor-mapper.so", F_OK), 0);
    auto s = start({enable(root + "/Radius", true),
                    mapping(root + "/Radius/m1",
                            {prop("GroupName", "admins"), prop("Privilege", "priv-admin")})});
    bool on = false;
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), 0);
    EXPECT_TRUE(on);

    char group[32] = "Class=admins";
    char privilege[32] = "";
    EXPECT_EQ(getRadiusDbusGroupname(group, privilege), -1);
    EXPECT_STREQ(group, "Class=admins");
    EXPECT_STREQ(privilege, "");

    ManagedObjectType objects;
    EXPECT_NO_THROW(objects = getPrivilegeMapperObject());
    EXPECT_TRUE(objects.empty());
    auto entry = sim::waitForJournalMessage("Failed to excute method");
    ASSERT_TRUE(entry.contains("WHAT")) << entry.dump();
    EXPECT_NE(entry["WHAT"].get<std::string>().find("libkelsor-mapper.so"), std::string::npos)
        << entry.dump();
    EXPECT_EQ(entry["METHOD"], "GetManagedObjects");
    EXPECT_EQ(entry["PRIORITY"], "3");

    // Loaded on the first call that finds it.
    std::filesystem::copy_file(MAPPER_BUILD_PATH, "/usr/lib/libkelsor-mapper.so");
    EXPECT_EQ(getRadiusDbusGroupname(group, privilege), 0);
    EXPECT_STREQ(group, "admins");
    EXPECT_STREQ(privilege, "priv-admin");
    EXPECT_EQ(getPrivilegeMapperObject().size(), 2u);
}

} // namespace
