// libkelsor whose companion is missing (a broken install): the enable check
// still works, the mapping calls fail softly, and work once it is in place.

#include <kelsor/kelsor.hpp>
#include "kelsor_fixture.hpp"

#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using namespace kelsor_test;
using namespace std::chrono_literals;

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
