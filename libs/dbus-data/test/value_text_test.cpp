// Text forms of property values and getLastStr.

#include <vantic/dbus_value.hpp>
#include <vantic/value_text.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

using vantic::valueText;

namespace
{

// Builds a DbusValue holding alternative I, so a test picks the exact variant member, such as a
// byte rather than an int.
template <std::size_t I, typename T>
DbusValue alt(T v)
{
    return DbusValue(std::in_place_index<I>, v);
}

// The reference text for a double: printf with two decimals in the current locale, which is C
// here.
std::string printfTwoDecimals(double d)
{
    // Wide enough for the largest double, whose integer part alone has 309 digits.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", d);
    return buf;
}

} // namespace

TEST(ValueText, Doubles)
{
    using vantic::doubleIndex;
    // Two decimals, rounded as printf rounds: 0.125 is exact and halfway, so it goes to the even
    // 0.12, while 0.375 goes to the even 0.38; -0.004 rounds to zero but keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {3.14159, "3.14"},
        {2.5, "2.50"},
        {1000000, "1000000.00"},
        {-0.004, "-0.00"},
        {0.125, "0.12"}, // to nearest, ties to even as printf does
        {0.375, "0.38"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
        {-std::nan(""), "-nan"},
    };
    // The text goes into the failure message, so a failing case names itself.
    for (auto [value, text] : cases)
        EXPECT_EQ(valueText(alt<doubleIndex>(value)), text) << text;
    // The whole range, as printf gives it in the C locale.
    for (double d : {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                     std::numeric_limits<double>::denorm_min(), 1e21, 123.455})
        EXPECT_EQ(valueText(alt<doubleIndex>(d)), printfTwoDecimals(d));
}

TEST(ValueText, IntegersBooleansStringsLists)
{
    using namespace vantic;
    // Integers print in full across each type's range, booleans as 1 or 0.
    EXPECT_EQ(valueText(alt<int32Index>(int32_t{-5})), "-5");
    EXPECT_EQ(valueText(alt<int32Index>(INT32_MIN)), "-2147483648");
    EXPECT_EQ(valueText(alt<uint32Index>(UINT32_MAX)), "4294967295");
    EXPECT_EQ(valueText(alt<int64Index>(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(valueText(alt<uint64Index>(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(valueText(alt<int16Index>(int16_t{-300})), "-300");
    EXPECT_EQ(valueText(alt<uint16Index>(uint16_t{65535})), "65535");
    EXPECT_EQ(valueText(alt<byteIndex>(uint8_t{255})), "255");
    EXPECT_EQ(valueText(alt<byteIndex>(uint8_t{0})), "0");
    EXPECT_EQ(valueText(alt<boolIndex>(true)), "1");
    EXPECT_EQ(valueText(alt<boolIndex>(false)), "0");
    // Long strings come back whole.
    EXPECT_EQ(valueText(alt<stringIndex>(std::string(300, 'x'))), std::string(300, 'x'));
    // Lists and an empty variant all give an empty text.
    EXPECT_EQ(valueText(alt<stringListIndex>(std::vector<std::string>{"a"})), "");
    EXPECT_EQ(valueText(alt<doubleListIndex>(std::vector<double>{1.0})), "");
    EXPECT_EQ(valueText(alt<uint32ListIndex>(std::vector<uint32_t>{1})), "");
    EXPECT_EQ(valueText(alt<uint16ListIndex>(std::vector<uint16_t>{1})), "");
    EXPECT_EQ(valueText(DbusValue{}), "");
}

// A locale whose decimal separator is a comma: one of the system's, or one
// compiled into a private directory.
class CommaLocale : public ::testing::Test
{
  protected:
    // Tries installed locales with a comma separator first; the first that setlocale accepts ends
    // the set-up.
    void SetUp() override
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name))
                return;
        // mkdtemp replaces the XXXXXX with a unique name in place.
        char dir[] = "/tmp/vantic-locale-XXXXXX";
        if (!mkdtemp(dir))
            GTEST_SKIP() << "no temporary directory";
        dir_ = dir;
        // Compiles a de_DE locale into the private directory; its output is discarded, and a
        // failure only leads to the skip below.
        std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
        {
            // LOCPATH makes setlocale search the private directory for the compiled locale.
            setenv("LOCPATH", dir_.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
                return;
        }
        // Without any comma locale the tests are skipped rather than failed.
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    // Restores the C locale and the environment so later tests print with a point, and removes the
    // private directory when one was made.
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(CommaLocale, DoublesKeepThePoint)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 2.5);
    // Proves the comma locale is active, so the checks below show that valueText ignores it.
    ASSERT_STREQ(buf, "2,50") << "the locale is not in effect";
    EXPECT_EQ(valueText(alt<vantic::doubleIndex>(2.5)), "2.50");
    // -1234.567 rounds to -1234.57 and keeps its point.
    EXPECT_EQ(valueText(alt<vantic::doubleIndex>(-1234.567)), "-1234.57");
}

TEST(GetLastStr, Cases)
{
    // The text after the last dot; "Unknown" when there is no dot at all, including the empty
    // string; "" when the dot is last.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.c", "c"},       {"xyz.openbmc_project.State.Host.Transition.On", "On"},
        {"nodot", "Unknown"}, {"", "Unknown"},
        {"ends.", ""},        {".", ""},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(getLastStr(in), out) << in;
}
