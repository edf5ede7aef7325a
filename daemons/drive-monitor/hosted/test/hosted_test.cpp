// Conversions of the sensor's values and units.

#include <dravik/nvme_ssd.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace
{

using dravik::nvme::toInt8;
using dravik::nvme::Unit;

// toInt8 truncates toward zero, then keeps the low byte as a signed value. For example, 200
// becomes 200 - 256 = -56, and 2147483647 has low byte 0xff, giving -1. An out-of-range input
// saturates to the int limit before the byte is taken: 1e300 gives -1, and -1e300 gives 0.
TEST(ToInt8, TruncatesThenKeepsTheLowByte)
{
    const struct
    {
        double in;
        int out;
    } cases[] = {
        {35.9, 35},
        {-0.5, 0},
        {-127, -127},
        {-128, -128},
        {127, 127},
        {128, -128},
        {200, -56},
        {300.7, 44},
        {-129, 127},
        {2147483647.9, -1},
        {-2147483648.0, 0},
        // Not convertible: NaN is 0, the rest saturates.
        {std::nan(""), 0},
        {1e300, -1},
        {-1e300, 0},
        {std::numeric_limits<double>::infinity(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toInt8(c.in), c.out) << c.in;
}

// unitFromText accepts only the full prefixed name; a bare or unknown name yields nothing.
TEST(Unit, TextRoundTrip)
{
    EXPECT_EQ(static_cast<int>(Unit::DegreesC), 2);
    EXPECT_EQ(dravik::nvme::unitText(Unit::DegreesC),
              "xyz.openbmc_project.Sensor.Value.Unit.DegreesC");
    EXPECT_EQ(dravik::nvme::unitFromText("xyz.openbmc_project.Sensor.Value.Unit.Watts"),
              Unit::Watts);
    EXPECT_FALSE(dravik::nvme::unitFromText("DegreesC"));
    EXPECT_FALSE(dravik::nvme::unitFromText("xyz.openbmc_project.Sensor.Value.Unit.Kelvin"));
}

} // namespace
