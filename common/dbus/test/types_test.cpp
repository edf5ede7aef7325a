/*
 * Checks at compile time the D-Bus signatures that signatureOf builds for one C++ type and
 * signatureOfAll for several, and at run time how ObjectPath::filename() turns a path's last
 * element back into a name.
 */
#include <dbus/types.hpp>

#include <gtest/gtest.h>

namespace
{

using dbus::signatureOf;
using dbus::signatureOfAll;

static_assert(signatureOf<bool>.view() == "b");
static_assert(signatureOf<std::map<std::string, std::variant<int32_t>>>.view() == "a{sv}");
// A vector of pairs gives the same dict signature "a{..}" as a map, and the value types nest
// inside it.
static_assert(signatureOf<std::vector<std::pair<std::string,
                                                std::vector<std::pair<
                                                    std::string,
                                                    std::vector<std::string>>>>>>
                  .view() == "a{sa{sas}}");
// A tuple becomes a struct, its member letters inside parentheses.
static_assert(signatureOf<std::vector<std::tuple<std::string, std::string, std::string>>>.view() ==
              "a(sss)");
// signatureOfAll joins the letters of its types with no outer parentheses.
static_assert(signatureOfAll<std::string, uint8_t, uint8_t>.view() == "syy");
static_assert(
    signatureOfAll<int16_t, uint16_t, int64_t, uint64_t, double, dbus::ObjectPath>.view() ==
    "nqxtdo");
// A C string gives "s", the same as std::string.
static_assert(signatureOf<const char*>.view() == "s");

TEST(ObjectPath, FilenameUndoesEscaping)
{
    // "_" with two hex digits is decoded ("_2d" gives '-', "_31" gives '1'). A "_" without them
    // after other text is kept ("x_", "x_4"). An element that is only "_", the root path and the
    // empty path all give an empty name.
    struct Case
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"/xyz/openbmc_project/sensors/temperature/cpu0", "cpu0"},
        {"/xyz/openbmc_project/network/eth_2d0", "eth-0"},
        {"/a/_31st", "1st"},
        {"/a/x_", "x_"},
        {"/a/x_4", "x_4"},
        {"/a/_", ""},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbus::ObjectPath(c.path).filename(), c.name) << c.path;
}

} // namespace
