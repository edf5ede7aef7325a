// The RAID tables and the drive listing against the RAID library stand-in.

#include "raid_fixture.hpp"
#include <vantic/raid_library.hpp>
#include "table_rows.hpp"
#include <vantic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vtest;
using sim::Json;

namespace
{

// One drive entry for the fixture, with a serial built from its id; keys in extra are added or
// override these.
Json drive(unsigned id, Json extra = Json::object())
{
    Json d = {{"id", id}, {"serial", "SN" + std::to_string(id)}};
    d.update(extra);
    return d;
}

// One controller entry. Its default name, Ctrl plus the id, is what the rows show when the test
// sets none.
Json controller(unsigned id, Json drives, Json extra = Json::object())
{
    Json c = {{"id", id}, {"name", "Ctrl" + std::to_string(id)}, {"drives", std::move(drives)}};
    c.update(extra);
    return c;
}

// Top-level fixture; extra adds faults, texts or configurations beside the controllers.
Json raid(Json controllers, Json extra = Json::object())
{
    Json f = {{"controllers", std::move(controllers)}};
    f.update(extra);
    return f;
}

// A fault makes the named function return 7. `where` adds keys such as controller and id that
// narrow which call fails.
Json fault(const std::string& function, Json where = Json::object())
{
    Json f = {{"function", function}, {"result", 7}};
    f.update(where);
    return f;
}

using Controllers = Rows<RaidControllerEntry, freeRaidControllerEntry>;
using RaidHdds = Rows<raid_hdd_entry, free_raid_hdd_entry>;

// (controller id, drive id) pairs in record order, used to check ordering.
std::vector<std::pair<unsigned, unsigned>> ids(const std::vector<PhyDevInfo_T>& d)
{
    std::vector<std::pair<unsigned, unsigned>> out;
    for (const auto& r : d)
        out.emplace_back(unsigned{r.controllerId}, unsigned{r.driveId});
    return out;
}

} // namespace

TEST(AllPhyDevInfo, NoRaidManagerCallsNothingElse)
{
    // A null fixture and raidManager false both mean no manager: result 0, no records, and
    // checkRaidMgrExist is the only call.
    for (Json f : {Json(), Json{{"raidManager", false}}})
    {
        RaidLibrary lib(f);
        std::vector<PhyDevInfo_T> drives;
        EXPECT_EQ(vantic::getAllPhyDevInfo(drives), 0);
        EXPECT_TRUE(drives.empty());
        EXPECT_EQ(lib.callNames(), (std::vector<std::string>{"checkRaidMgrExist()"}));
    }
}

TEST(AllPhyDevInfo, EmptyListsGiveNoDrives)
{
    // No controllers, or controllers with empty drive lists, both give 0 and no records.
    for (Json controllers :
         {Json::array(), Json::array({controller(1, Json::array()), controller(2, Json::array())})})
    {
        RaidLibrary lib(raid(controllers));
        std::vector<PhyDevInfo_T> drives;
        EXPECT_EQ(vantic::getAllPhyDevInfo(drives), 0);
        EXPECT_TRUE(drives.empty());
    }
}

TEST(AllPhyDevInfo, ControllerThenDriveOrderWithOwnControllerIds)
{
    // Records follow the id list's controller order (9 before 3) and each drive list's order.
    // Every record carries the controller it was read under, so the two drives with id 4 stay
    // apart.
    RaidLibrary lib(
        raid({controller(9, {drive(4), drive(2)}), controller(3, {drive(4), drive(1)})}));
    std::vector<PhyDevInfo_T> drives;
    ASSERT_EQ(vantic::getAllPhyDevInfo(drives), 0);
    EXPECT_EQ(ids(drives),
              (std::vector<std::pair<unsigned, unsigned>>{{9, 4}, {9, 2}, {3, 4}, {3, 1}}));
    EXPECT_EQ(lib.callNames(),
              (std::vector<std::string>{"checkRaidMgrExist()", "getRaidIdList()",
                                        "getPhyDevIdList(9)", "getPhyDevInfoById(9,4)",
                                        "getPhyDevInfoById(9,2)", "getPhyDevIdList(3)",
                                        "getPhyDevInfoById(3,4)", "getPhyDevInfoById(3,1)"}));
}

TEST(AllPhyDevInfo, FirstFailureIsReturnedWithTheRecordsSoFar)
{
    {
        // The fault on controller 1 drive 2 returns its 7 with only drive 1 kept. The log ends at
        // that call, so drive 3 and controller 2 are never read.
        RaidLibrary lib(
            raid({controller(1, {drive(1), drive(2), drive(3)}), controller(2, {drive(1)})},
                 {{"faults", {fault("getPhyDevInfoById", {{"controller", 1}, {"id", 2}})}}}));
        std::vector<PhyDevInfo_T> drives;
        EXPECT_EQ(vantic::getAllPhyDevInfo(drives), 7);
        EXPECT_EQ(ids(drives), (std::vector<std::pair<unsigned, unsigned>>{{1, 1}}));
        EXPECT_EQ(lib.calls().back()["function"], "getPhyDevInfoById");
    }
    // A failing id list or drive list returns 7 with no records.
    for (const char* f : {"getRaidIdList", "getPhyDevIdList"})
    {
        RaidLibrary lib(raid({controller(1, {drive(1)})}, {{"faults", {fault(f)}}}));
        std::vector<PhyDevInfo_T> drives;
        EXPECT_EQ(vantic::getAllPhyDevInfo(drives), 7) << f;
        EXPECT_TRUE(drives.empty());
    }
}

TEST(RaidControllerTable, EveryWordOfARow)
{
    // Every field is set, and one configuration entry's ids equal this controller's PCI ids in
    // pciIdText form, so conf1..conf4 come from its texts.
    RaidLibrary lib(raid({controller(5, Json::array(),
                                     {{"name", "MegaCtl 9560"},
                                      {"secondText", "FW 5.1"},
                                      {"thirdText", "third"},
                                      {"fourthText", "fourth"},
                                      {"pciVendorId", 0x1000},
                                      {"pciDeviceId", 0x10e2},
                                      {"pciSubVendorId", 0xAB},
                                      {"pciSubsystemId", 1},
                                      {"number17", 0xFFFE},
                                      {"number16", 200},
                                      {"raidLevels", "0,1,5"}})},
                         {{"configurations",
                           {{{"ids", {"0x1000", "0x10e2", "0x00ab", "0x0001"}},
                             {"texts", {"c1", "c2", "c3", "c4"}}}}}}));
    Controllers t;
    ASSERT_EQ(getRaidControllerInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 1);
    const auto& r = t.p[0];
    std::vector<std::string> texts{r.name,        r.text2,       r.conf1,          r.conf2,
                                   r.conf3,       r.conf4,       r.text7,          r.text8,
                                   r.pciVendorId, r.pciDeviceId, r.pciSubVendorId, r.pciSubsystemId,
                                   r.interfaces,  r.raidLevels,  r.hostInterface};
    // text7 holds fourthText and text8 holds thirdText. interfaces and hostInterface are not in
    // the fixture, yet read SAS, SATA and PCIE.
    EXPECT_EQ(texts, (std::vector<std::string>{"MegaCtl 9560", "FW 5.1", "c1", "c2", "c3", "c4",
                                               "fourth", "third", "0x1000", "0x10e2", "0x00ab",
                                               "0x0001", "SAS, SATA", "0,1,5", "PCIE"}));
    EXPECT_EQ(r.number16, 200);
    EXPECT_EQ(r.number17, 0xFFFE);
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.next, nullptr);
    // getRaidConf is asked with the four formatted PCI ids, and the levels with the controller id.
    EXPECT_EQ(lib.callNames(), (std::vector<std::string>{"checkRaidMgrExist()", "getRaidIdList()",
                                                         "getRaidInfoById(5)",
                                                         "getRaidConf(0x1000,0x10e2,0x00ab,0x0001)",
                                                         "getSupportRaidLevels(5)"}));

    // Freeing a row sets its pointers to null, which is why a second free of the same row is
    // harmless.
    freeRaidControllerEntry(&t.p[0]);
    EXPECT_EQ(t.p[0].name, nullptr);
    EXPECT_EQ(t.p[0].hostInterface, nullptr);
    freeRaidControllerEntry(&t.p[0]); // nothing left to free
}

TEST(RaidControllerTable, ConfigurationMissBesideThePciIds)
{
    // Controller 2's PCI ids match no configuration. Its four conf fields read unknown while its
    // other fields are still filled, and ids absent from the fixture read 0x0000.
    RaidLibrary lib(raid({controller(1, Json::array(), {{"pciVendorId", 0x1000}}),
                          controller(2, Json::array(), {{"pciVendorId", 0x9005}})},
                         {{"configurations",
                           {{{"ids", {"0x1000", "0x0000", "0x0000", "0x0000"}},
                             {"texts", {"a", "b", "c", "d"}}}}}}));
    Controllers t;
    ASSERT_EQ(getRaidControllerInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    EXPECT_STREQ(t.p[0].conf4, "d");
    EXPECT_STREQ(t.p[1].name, "Ctrl2");
    for (const char* c : {t.p[1].conf1, t.p[1].conf2, t.p[1].conf3, t.p[1].conf4})
        EXPECT_STREQ(c, "unknown");
    EXPECT_STREQ(t.p[1].pciVendorId, "0x9005");
    EXPECT_STREQ(t.p[1].pciSubsystemId, "0x0000");
}

TEST(RaidControllerTable, Failures)
{
    // Library faults and thrown exceptions both become -4. After a failure past the id list, count
    // still holds the number of listed controllers, while the array comes back null.
    struct Case
    {
        const char* what;
        Json fixture;
        int result;
        int count; // after the call, preset 0
    } cases[] = {
        {"no RAID manager", Json(), 0, 0},
        {"empty list", raid(Json::array()), 0, 0},
        {"id list", raid({controller(1, Json::array())}, {{"faults", {fault("getRaidIdList")}}}),
         -4, 0},
        {"third record",
         raid({controller(1, Json::array()), controller(2, Json::array()),
               controller(3, Json::array())},
              {{"faults", {fault("getRaidInfoById", {{"controller", 3}})}}}),
         -4, 3},
        {"record throws",
         raid({controller(1, Json::array())},
              {{"faults", {{{"function", "getRaidInfoById"}, {"exception", "x"}}}}}),
         -4, 1},
        {"second row's configuration throws",
         raid({controller(1, Json::array()), controller(2, Json::array(), {{"pciVendorId", 2}})},
              {{"faults", {{{"function", "getRaidConf"}, {"exception", "x"}}}}}),
         -4, 2},
        {"levels throw",
         raid({controller(1, Json::array())},
              {{"faults", {{{"function", "getSupportRaidLevels"}, {"exception", "x"}}}}}),
         -4, 1},
    };
    for (const auto& c : cases)
    {
        RaidLibrary lib(c.fixture);
        Controllers t;
        EXPECT_EQ(getRaidControllerInfo(&t.p, &t.count), c.result) << c.what;
        EXPECT_EQ(t.count, c.count) << c.what;
        if (c.result != 0)
        {
            EXPECT_EQ(t.p, nullptr) << c.what; // never a released array
            // count is reset to 0 to match the null array.
            t.count = 0;
        }
    }
    // Null output pointers return -1.
    EXPECT_EQ(getRaidControllerInfo(nullptr, nullptr), -1);
}

TEST(RaidHddTable, LevelsByControllerAndDrive)
{
    // On controller 1, drive 0 is in RAID1 and drive 1 in both RAID1 and RAID5, while logical
    // drive 2 has no members. On controller 2, drive 2 is in RAID0. Level and state texts come
    // from the fixture's texts tables.
    RaidLibrary lib(
        raid({controller(1, {drive(0, {{"state", 3}, {"driveText", "Slot0"}}), drive(1), drive(2)},
                         {{"logicalDrives",
                           {{{"id", 0}, {"raidLevel", 1}, {"members", {0, 1}}},
                            {{"id", 1}, {"raidLevel", 5}, {"members", {1}}},
                            {{"id", 2}, {"raidLevel", 6}, {"members", Json::array()}}}}}),
              controller(2, {drive(0), drive(2)},
                         {{"logicalDrives", {{{"id", 0}, {"raidLevel", 0}, {"members", {2}}}}}})},
             {{"texts",
               {{"raidLevel", {{"0", "RAID0"}, {"1", "RAID1"}, {"5", "RAID5"}, {"6", "RAID6"}}},
                {"state", {{"3", "Online"}}}}}}));
    RaidHdds t;
    ASSERT_EQ(getRaidHddTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 5);
    std::vector<std::string> levels;
    for (int i = 0; i < t.count; ++i)
        levels.push_back(t.p[i].raidLevel);
    // Drive 1 of controller 1 is in two logical drives: the later decides;
    // drive 2 of controller 1 is in none, though drive 2 of controller 2 is.
    EXPECT_EQ(levels, (std::vector<std::string>{"RAID1", "RAID5", "-", "-", "RAID0"}));
    EXPECT_STREQ(t.p[0].state, "Online");
    // A state with no text reads Unknown, and a drive without driveText reads empty.
    EXPECT_STREQ(t.p[1].state, "Unknown");
    EXPECT_STREQ(t.p[0].driveText, "Slot0");
    EXPECT_STREQ(t.p[1].driveText, "");
    EXPECT_STREQ(t.p[0].controllerName, "Ctrl1");
    EXPECT_STREQ(t.p[4].controllerName, "Ctrl2");

    auto names = lib.callNames();
    // Three manager checks in one table read. getRaidInfoById is called once per row (five), and
    // getRaidLevelStr(6) once, for the logical drive with no members.
    EXPECT_EQ(std::count(names.begin(), names.end(), "checkRaidMgrExist()"), 3);
    int infoCalls = 0;
    for (const auto& n : names)
        infoCalls += n.starts_with("getRaidInfoById(");
    EXPECT_EQ(infoCalls, 5);
    EXPECT_EQ(std::count(names.begin(), names.end(), "getRaidLevelStr(6)"), 1);

    // A freed row's pointers are null, so freeing it again releases nothing.
    free_raid_hdd_entry(&t.p[0]);
    EXPECT_EQ(t.p[0].controllerName, nullptr);
    free_raid_hdd_entry(&t.p[0]);
}

// Each gathering asks for the RAID manager again; a manager gone by then
// gives that gathering nothing, and no failure.
TEST(RaidHddTable, ARaidManagerGoneLaterGivesEmptyGatherings)
{
    // One controller whose two drives form one RAID1 logical drive.
    const Json controllers = Json::array(
        {controller(1, {drive(0), drive(1)},
                    {{"logicalDrives", {{{"id", 0}, {"raidLevel", 1}, {"members", {0, 1}}}}}})});
    // Only the call-th checkRaidMgrExist returns 1, which these cases treat as the manager being
    // gone; every other check finds it.
    auto goneAt = [&](unsigned call) {
        return raid(
            controllers,
            {{"texts", {{"raidLevel", {{"1", "RAID1"}}}}},
             {"faults", {{{"function", "checkRaidMgrExist"}, {"call", call}, {"result", 1}}}}});
    };
    {
        // Gone for the logical drives: the drives have no level.
        RaidLibrary lib(goneAt(2));
        RaidHdds t;
        ASSERT_EQ(getRaidHddTableInfo(&t.p, &t.count), 0);
        ASSERT_EQ(t.count, 2);
        EXPECT_STREQ(t.p[0].raidLevel, "-");
        EXPECT_STREQ(t.p[1].raidLevel, "-");
        EXPECT_STREQ(t.p[1].controllerName, "Ctrl1");
        auto names = lib.callNames();
        // All three manager checks come before the first id list is read.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
                  (std::vector<std::string>{"checkRaidMgrExist()", "checkRaidMgrExist()",
                                            "checkRaidMgrExist()", "getRaidIdList()"}));
        // No logical drive list is read for controller 1.
        EXPECT_EQ(std::count(names.begin(), names.end(), "getLogDevIdList(1)"), 0);
    }
    {
        // Gone for the drives: an empty table.
        RaidLibrary lib(goneAt(3));
        RaidHdds t;
        ASSERT_EQ(getRaidHddTableInfo(&t.p, &t.count), 0);
        EXPECT_EQ(t.count, 0);
        auto names = lib.callNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "getPhyDevIdList(1)"), 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "getRaidInfoById(1)"), 0);
    }
}

TEST(RaidHddTable, AFailedControllerRecordGivesDashes)
{
    // A failing controller record does not fail the table. That controller's rows show - in level,
    // state, drive text and controller name, and other controllers' rows are filled.
    RaidLibrary lib(raid({controller(1, {drive(0)}), controller(2, {drive(0)})},
                         {{"faults", {fault("getRaidInfoById", {{"controller", 1}})}}}));
    RaidHdds t;
    ASSERT_EQ(getRaidHddTableInfo(&t.p, &t.count), 0);
    ASSERT_EQ(t.count, 2);
    for (const char* w : {t.p[0].raidLevel, t.p[0].state, t.p[0].driveText, t.p[0].controllerName})
        EXPECT_STREQ(w, "-");
    EXPECT_STREQ(t.p[1].controllerName, "Ctrl2");
}

TEST(RaidHddTable, Failures)
{
    // One controller with one drive and one logical drive, which every fault case below builds on.
    const Json two = Json::array({controller(1, {drive(0)}, {{"logicalDrives", {{{"id", 0}}}}})});
    struct Case
    {
        const char* what;
        Json fixture;
        int result;
        int count;
    } cases[] = {
        {"no RAID manager", Json(), 0, 0},
        {"logical drive list", raid(two, {{"faults", {fault("getLogDevIdList")}}}), -4, 0},
        {"logical drive record", raid(two, {{"faults", {fault("getLogDevInfoById")}}}), -4, 0},
        {"drive record", raid(two, {{"faults", {fault("getPhyDevInfoById")}}}), -4, 0},
        {"level throws",
         raid(two, {{"faults", {{{"function", "getRaidLevelStr"}, {"exception", "x"}}}}}), -4, 0},
        {"state throws",
         raid(two, {{"faults", {{{"function", "getPhyDevStateStr"}, {"exception", "x"}}}}}), -4, 1},
    };
    for (const auto& c : cases)
    {
        RaidLibrary lib(c.fixture);
        RaidHdds t;
        EXPECT_EQ(getRaidHddTableInfo(&t.p, &t.count), c.result) << c.what;
        EXPECT_EQ(t.count, c.count) << c.what;
        EXPECT_EQ(t.p, nullptr) << c.what;
        t.count = 0;
        // With no manager, the check is the only call made.
        if (c.fixture.is_null())
        {
            EXPECT_EQ(lib.callNames(), (std::vector<std::string>{"checkRaidMgrExist()"}));
        }
    }
    int count = 0;
    // A null array pointer returns -1.
    EXPECT_EQ(getRaidHddTableInfo(nullptr, &count), -1);
}
