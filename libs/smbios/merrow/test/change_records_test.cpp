#include "change_records.hpp"
#include "scenarios.hpp"

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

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

} // namespace
