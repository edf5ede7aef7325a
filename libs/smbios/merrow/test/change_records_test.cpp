#include <merrow/change_records.hpp>
#include "scenarios.hpp"

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace
{

class ChangeRecordScenario : public testing::TestWithParam<merrow_test::Scenario>
{};

TEST_P(ChangeRecordScenario, DocumentAfterEachCall)
{
    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/change_record.json";
    merrow::ChangeRecords records(path);
    auto failures =
        merrow_test::runScenario(GetParam(), path, [&](const auto& category, const auto& serials) {
            records.update(category, serials);
        });
    EXPECT_TRUE(failures.empty()) << merrow_test::joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChangeRecordScenario,
                         testing::ValuesIn(merrow_test::scenarios()),
                         [](const auto& info) { return merrow_test::testName(info.param); });

TEST(ChangeRecords, UnwritableDocumentIsNotReportedAndTheCacheKeepsTheUpdate)
{
    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/missing-dir/change_record.json";
    merrow::ChangeRecords records(path);
    EXPECT_NO_THROW(records.update("cpu", {{"A", "1"}}));
    std::filesystem::create_directory(dir.path() + "/missing-dir");
    records.update("gpu", {});
    EXPECT_EQ(merrow_test::readFile(path),
              "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
              "            \"oldSN\": \"\"\n        }\n    },\n    \"gpu\": null\n}\n");
}

// The next write removes temporaries that writers which died left beside the
// document; those of live processes and other names stay.
TEST(ChangeRecords, WriteRemovesTemporariesOfDeadWriters)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(::getpid());

    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/change_record.json";
    const std::set<std::string> removed = {
        ".change_record.json." + dead + ".0.1a2b3c",
        ".change_record.json." + dead + ".17.0",
    };
    const std::set<std::string> kept = {
        ".change_record.json." + live + ".0.1a2b3c",
        ".change_record.json." + dead,
        ".change_record.json." + dead + ".0",
        ".change_record.json." + dead + ".0.xyz",
        ".change_record.json." + dead + ".0.1.tmp",
        ".change_record.json.-" + dead + ".0.1",
        ".change_record.json.99999999999999999999.0.1",
        "change_record.json." + dead + ".0.1",
        ".other.json." + dead + ".0.1",
    };
    for (const auto& name : removed)
        std::ofstream(dir.path() + "/" + name) << std::string(4096, 'x');
    for (const auto& name : kept)
        std::ofstream(dir.path() + "/" + name) << "x";
    const std::string deadDirectory = ".change_record.json." + dead + ".1.1";
    std::filesystem::create_directory(dir.path() + "/" + deadDirectory);

    merrow::ChangeRecords records(path);
    records.update("cpu", {{"A", "1"}});

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename());
    std::set<std::string> expected = kept;
    expected.insert({"change_record.json", deadDirectory});
    EXPECT_EQ(left, expected);
}

} // namespace
