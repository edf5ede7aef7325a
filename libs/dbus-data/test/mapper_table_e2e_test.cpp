// Object mapper queries and the generic table reader.

#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace vtest;

namespace
{

// Root of the shared test fixture; the objects the expectations name live under it.
constexpr const char* testRoot = "/xyz/openbmc_project/test";
constexpr const char* mapped = "xyz.openbmc_project.Test.Mapped";

} // namespace

// Paths keep the mapper's reply order, and only the first service listed for a path is compared
// with the requested prefix.
TEST(GetDbusInterface, FirstServicePrefixInReplyOrder)
{
    List paths;
    ASSERT_EQ(
        getDbusInterface("xyz.openbmc_project.Network", testRoot, mapped, &paths.p, &paths.count),
        0);
    // Not "short" (a shorter name), "other" (another service), nor "second"
    // (matching only in its second service); mapper order, not sorted.
    EXPECT_EQ(paths.strings(), (std::vector<std::string>{"/xyz/openbmc_project/test/mapped/z",
                                                         "/xyz/openbmc_project/test/mapped/m",
                                                         "/xyz/openbmc_project/test/mapped/a"}));

    // An empty service name matches every service, giving all 6 paths.
    List all;
    ASSERT_EQ(getDbusInterface("", testRoot, mapped, &all.p, &all.count), 0);
    EXPECT_EQ(all.count, 6);
}

TEST(GetDbusInterface, CountsIntoCallersCount)
{
    List paths;
    // Set to zero before the call, because the result is counted into the caller's variable.
    paths.count = 0;
    ASSERT_EQ(
        getDbusInterface("xyz.openbmc_project.Netw", testRoot, mapped, &paths.p, &paths.count), 0);
    // The requested name matches as a plain text prefix, so "Netw" also covers the longer service
    // names.
    EXPECT_EQ(paths.count, 4); // Netw, Network (2) and Network.Sub

    List none;
    ASSERT_EQ(getDbusInterface("xyz.openbmc_project.Network", testRoot,
                               "xyz.openbmc_project.Test.Nobody", &none.p, &none.count),
              0);
    EXPECT_EQ(none.count, 0);
    EXPECT_NE(none.p, nullptr); // an allocation of no entries, freed all the same
}

// Objects are set in turn and the loop stops at the first refusal: Set reached a and b, b refused,
// and no object after it was tried.
TEST(SetWithoutPath, StopsAtTheFirstRefusal)
{
    const char* const list[] = {"1.1.1.1", nullptr};
    auto before = logSize();
    EXPECT_EQ(setDbusPropertyVectorStringWithoutPath(
                  "xyz.openbmc_project.Test", "xyz.openbmc_project.Test.NtpLike", "Servers", list),
              -1);
    std::vector<std::string> setPaths;
    for (auto& c : callsSince(before))
        if (c["member"] == "Set")
            setPaths.push_back(c["path"]);
    EXPECT_EQ(setPaths, (std::vector<std::string>{"/xyz/openbmc_project/test/ntp/a",
                                                  "/xyz/openbmc_project/test/ntp/b"}));
}

// When no object carries the interface, the call succeeds without sending any Set.
TEST(SetWithoutPath, NoObjectIsSuccessWithoutSet)
{
    const char* const list[] = {"1.1.1.1", nullptr};
    auto before = logSize();
    EXPECT_EQ(setDbusPropertyVectorStringWithoutPath(
                  "xyz.openbmc_project.Test", "xyz.openbmc_project.Test.Nobody", "Servers", list),
              0);
    for (auto& c : callsSince(before))
        EXPECT_NE(c["member"], "Set");
}

// Each column shows one text form: doubles with two decimals, signed and unsigned integers in
// full, a byte as a number, a bool as "1", lists as empty strings, and a 300-character string kept
// whole. A missing property gives a null cell.
TEST(TableData, TextFormsNamesAndDuplicates)
{
    const char* const names[] = {"Name", "D1",  "D2",      "D3",   "D4",       "I32",
                                 "U64",  "Y",   "B",       "L",    "P",        "N16",
                                 "Long", "Dup", "Missing", "name", "NAMEPLATE"};
    constexpr int n = sizeof names / sizeof names[0];
    Table t;
    t.columns = n;
    ASSERT_EQ(getDbusTableData("/xyz/openbmc_project/test/table", "xyz.openbmc_project.Test.Row",
                               names, n, &t.rows, &t.count),
              0);
    ASSERT_EQ(t.count, 3);
    const std::vector<std::string> first = {"cpu-0",
                                            "3.14",
                                            "2.50",
                                            "1000000.00",
                                            "-0.00",
                                            "-5",
                                            "18446744073709551615",
                                            "255",
                                            "1",
                                            "",
                                            "",
                                            "-7",
                                            std::string(300, 'L'),
                                            "second",
                                            "<null>",
                                            "cpu-0",
                                            "cpu-0"};
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(t.cell(0, i), first[i]) << names[i];
    // A Name property wins over the path; names are case-sensitive.
    EXPECT_EQ(t.cell(1, 0), "Named Row");
    EXPECT_EQ(t.cell(1, 13), "only");
    EXPECT_EQ(t.cell(1, 15), "row1");
    EXPECT_EQ(t.cell(1, 1), "<null>");
    // Fixture order, not sorted: 0zero comes last.
    EXPECT_EQ(t.cell(2, 0), "0zero");
    EXPECT_EQ(t.cell(2, 8), "0");
}

TEST(TableData, OneGetAllPerObjectAndNoCells)
{
    auto before = logSize();
    Table t;
    t.count = 0;
    // With no names and a zero column count, the call still walks every object and counts the
    // rows.
    ASSERT_EQ(getDbusTableData("/xyz/openbmc_project/test/table", "xyz.openbmc_project.Test.Row",
                               nullptr, 0, &t.rows, &t.count),
              0);
    EXPECT_EQ(t.count, 3);
    auto calls = callsSince(before);
    // 4 calls: one GetSubTree and then a GetAll for each of the 3 objects. The GetAll interface
    // argument is the empty string.
    ASSERT_EQ(calls.size(), 4u); // GetSubTree, then one GetAll per object
    EXPECT_EQ(calls[0]["member"], "GetSubTree");
    for (std::size_t i = 1; i < calls.size(); ++i)
    {
        EXPECT_EQ(calls[i]["member"], "GetAll");
        EXPECT_EQ(calls[i]["args"], sim::Json::array({""}));
    }
}

// No matching object still gives success, with a non-null allocation and a count of 0.
TEST(TableData, NoObjectGivesEmptyAllocation)
{
    const char* const names[] = {"Name"};
    Table t;
    t.columns = 1;
    t.count = 0;
    ASSERT_EQ(
        getDbusTableData(testRoot, "xyz.openbmc_project.Test.Nobody", names, 1, &t.rows, &t.count),
        0);
    EXPECT_EQ(t.count, 0);
    EXPECT_NE(t.rows, nullptr);
}

// A failing object fails the whole table, and no object after it is read: GetAll reached one and
// two only. rows and count keep their old values.
TEST(TableData, FailingObjectFailsAllAndStops)
{
    const char* const names[] = {"V"};
    auto before = logSize();
    char*** rows = nullptr;
    int count = 0;
    EXPECT_EQ(getDbusTableData("/xyz/openbmc_project/test/broken",
                               "xyz.openbmc_project.Test.Broken", names, 1, &rows, &count),
              -1);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(count, 0);
    std::vector<std::string> read;
    for (auto& c : callsSince(before))
        if (c["member"] == "GetAll")
            read.push_back(c["path"]);
    EXPECT_EQ(read, (std::vector<std::string>{"/xyz/openbmc_project/test/broken/one",
                                              "/xyz/openbmc_project/test/broken/two"}));
}

// A null entry inside the counted names, or a negative count, returns -1 and leaves rows null.
TEST(TableData, BadArguments)
{
    char*** rows = nullptr;
    int count = 0;
    const char* const withNull[] = {"Name", nullptr};
    EXPECT_EQ(getDbusTableData(testRoot, mapped, withNull, 2, &rows, &count), -1);
    EXPECT_EQ(getDbusTableData(testRoot, mapped, withNull, -1, &rows, &count), -1);
    EXPECT_EQ(rows, nullptr);
}
