// Conversions of the table reader's texts into record fields.

#include <vantic/table_fields.hpp>

#include <gtest/gtest.h>

#include <climits>

using namespace vantic;

// Absent, empty or non-numeric text gives 0. Leading blanks and a sign are accepted, parsing stops
// at the first non-digit ("45.00" gives 45), and values outside int32 clamp to INT_MAX or INT_MIN.
TEST(TableFields, NumbersSaturateAndIgnoreTheRest)
{
    const std::pair<Cell, int32_t> cases[] = {
        {std::nullopt, 0},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"45.00", 45},
        {"  \t-12x", -12},
        {"+7", 7},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999999", INT_MIN},
        {"18446744073709551615", INT_MAX},
        {"1", 1},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(numberField(text), number) << text.value_or("<absent>");
}

// unsignedField saturates at UINT64_MAX, and a negative, absent or non-numeric text gives 0.
TEST(TableFields, UnsignedNumbers)
{
    EXPECT_EQ(unsignedField("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(unsignedField("99999999999999999999999"), UINT64_MAX);
    EXPECT_EQ(unsignedField("25000000000"), 25000000000u);
    EXPECT_EQ(unsignedField("-5"), 0u);
    EXPECT_EQ(unsignedField(std::nullopt), 0u);
    EXPECT_EQ(unsignedField("x"), 0u);
    // UINT64_MAX divided by 10^9 is about 18446744073, beyond INT_MAX, so it clamps.
    EXPECT_EQ(clampToInt32(UINT64_MAX / 1'000'000'000u), INT_MAX);
}

// A prefix from 0 to 32 sets that many leading one bits, so 24 gives 255.255.255.0. Any prefix
// outside that range gives 0.0.0.0.
TEST(TableFields, Netmasks)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0.0.0.0"},          {1, "128.0.0.0"},        {24, "255.255.255.0"},
        {31, "255.255.255.254"}, {32, "255.255.255.255"}, {33, "0.0.0.0"},
        {64, "0.0.0.0"},         {-1, "0.0.0.0"},         {INT_MIN, "0.0.0.0"},
    };
    for (const auto& [prefix, mask] : cases)
        EXPECT_EQ(netmaskText(prefix), mask) << prefix;
}

// Gives dropped/total as a percentage with one decimal, and "-" when total is 0. UINT64_MAX·100 is
// 1844674407370955161500, but floating point rounds it to ...1600.
TEST(TableFields, DropRates)
{
    EXPECT_EQ(dropRateText(1000, 5), "0.5%");
    EXPECT_EQ(dropRateText(3, 1), "33.3%");
    EXPECT_EQ(dropRateText(0, 9), "-");
    EXPECT_EQ(dropRateText(1, 2000), "200000.0%");
    EXPECT_EQ(dropRateText(1, UINT64_MAX), "1844674407370955161600.0%");
    EXPECT_EQ(dropRateText(10, 0), "0.0%");
}

// Only text after the last "Unit." is kept; without that marker the result is "unknown", and with
// nothing after it, an empty text.
TEST(TableFields, SensorUnits)
{
    EXPECT_EQ(unitText("xyz.openbmc_project.Sensor.Value.Unit.DegreesC"), "DegreesC");
    EXPECT_EQ(unitText("Volts"), "unknown");
    EXPECT_EQ(unitText(""), "unknown");
    EXPECT_EQ(unitText(std::nullopt), "unknown");
    EXPECT_EQ(unitText("Unit."), "");
}
