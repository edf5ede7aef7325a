// Typed property getters and setters against the fake services.

#include "test_util.hpp"

#include <gtest/gtest.h>

using namespace vtest;

namespace
{

// Default fixture object holding properties of several types (Str199, Str200, Int, Flag, Byte,
// lists, read-write ones); the access test also spoils each of these coordinates.
constexpr const char* svc = "xyz.openbmc_project.Test";
constexpr const char* obj = "/xyz/openbmc_project/test/props";
constexpr const char* iface = "xyz.openbmc_project.Test.Props";

// The string getter, aimed at the fixture object.
int getString(const char* property, Text& t)
{
    return getDbusPropertyString(svc, obj, iface, property, t.out());
}

} // namespace

// A 199-character value comes back whole. A 200-character one succeeds with no output, the same as
// an empty value.
TEST(PropertyString, LengthRule)
{
    Text t199, t200, empty;
    EXPECT_EQ(getString("Str199", t199), 0);
    EXPECT_EQ(t199.str(), std::string(199, 'a'));
    EXPECT_EQ(getString("Str200", t200), 0);
    EXPECT_TRUE(t200.empty());
    EXPECT_EQ(getString("Empty", empty), 0);
    EXPECT_TRUE(empty.empty());
}

TEST(PropertyString, OtherTypesFailAndLeaveOutput)
{
    // Reading an object path, integer, boolean, list or other type as a string returns -1, and the
    // output pointer still points at sentinel.
    for (const char* p : {"Path", "Int", "Flag", "List3", "WrongType"})
    {
        char sentinel[] = "keep";
        char* out = sentinel;
        EXPECT_EQ(getDbusPropertyString(svc, obj, iface, p, &out), -1) << p;
        EXPECT_EQ(out, sentinel) << p;
    }
    // The byte and bool getters are just as strict: a boolean is not read as a byte, nor a byte as
    // a boolean, and each output keeps its old value.
    uint8_t byte = 9;
    EXPECT_EQ(getDbusPropertyUint8(svc, obj, iface, "Flag", &byte), -1);
    EXPECT_EQ(byte, 9);
    bool flag = false;
    EXPECT_EQ(getDbusPropertyBool(svc, obj, iface, "Byte", &flag), -1);
    EXPECT_FALSE(flag);
}

TEST(PropertyScalars, ByteAndBool)
{
    uint8_t byte = 0;
    EXPECT_EQ(getDbusPropertyUint8(svc, obj, iface, "Byte", &byte), 0);
    // 200 is above 127, so this shows the byte arrives unsigned.
    EXPECT_EQ(byte, 200);
    bool flag = false;
    EXPECT_EQ(getDbusPropertyBool(svc, obj, iface, "Flag", &flag), 0);
    EXPECT_TRUE(flag);
}

TEST(PropertyVectorString, ListsInOrder)
{
    List three;
    EXPECT_EQ(getDbusPropertyVectorString(svc, obj, iface, "List3", &three.p, &three.count), 0);
    // Entries keep the order the property holds them in.
    EXPECT_EQ(three.strings(), (std::vector<std::string>{"one", "two", "three"}));

    List none;
    // count is preset to 5, so the test shows that an empty list resets it to 0 and leaves a null
    // array.
    none.count = 5;
    EXPECT_EQ(getDbusPropertyVectorString(svc, obj, iface, "EmptyList", &none.p, &none.count), 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.p, nullptr);

    List wrong;
    // A string property read as a list fails and leaves the array null.
    EXPECT_EQ(getDbusPropertyVectorString(svc, obj, iface, "Str199", &wrong.p, &wrong.count), -1);
    EXPECT_EQ(wrong.p, nullptr);
}

TEST(PropertyAccess, MissingPeersAndBadNamesFail)
{
    struct Target
    {
        const char* service;
        const char* path;
        const char* interface;
        const char* property;
    };
    // Each target spoils one coordinate: an unknown property, interface, object or service, or a
    // malformed path or bus name.
    const Target targets[] = {
        {svc, obj, iface, "NoSuchProperty"},
        {svc, obj, "xyz.openbmc_project.Test.NoSuch", "Text"},
        {svc, "/xyz/openbmc_project/test/nosuch", iface, "Text"},
        {"xyz.openbmc_project.NoSuchService", obj, iface, "Text"},
        {svc, "not/a/path", iface, "Text"},
        {"not a bus name", obj, iface, "Text"},
    };
    // A valid one-entry list, so a failing list setter can only be blamed on the target.
    const char* const list[] = {"a", nullptr};
    for (const Target& t : targets)
    {
        SCOPED_TRACE(std::string(t.service) + " " + t.path + " " + t.interface + " " + t.property);
        Text s;
        List l;
        // Outputs are preset to non-default values, so each getter is seen to leave them untouched
        // on -1.
        uint8_t byte = 1;
        bool flag = true;
        EXPECT_EQ(getDbusPropertyString(t.service, t.path, t.interface, t.property, s.out()), -1);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(
            getDbusPropertyVectorString(t.service, t.path, t.interface, t.property, &l.p, &l.count),
            -1);
        EXPECT_EQ(getDbusPropertyUint8(t.service, t.path, t.interface, t.property, &byte), -1);
        EXPECT_EQ(byte, 1);
        EXPECT_EQ(getDbusPropertyBool(t.service, t.path, t.interface, t.property, &flag), -1);
        EXPECT_TRUE(flag);
        EXPECT_EQ(setDbusPropertyString(t.service, t.path, t.interface, t.property, "v"), -1);
        EXPECT_EQ(setDbusPropertyBool(t.service, t.path, t.interface, t.property, true), -1);
        EXPECT_EQ(setDbusPropertyUint64(t.service, t.path, t.interface, t.property, 1), -1);
        EXPECT_EQ(setDbusPropertyVectorString(t.service, t.path, t.interface, t.property, list),
                  -1);
    }
}

TEST(PropertySet, TypedValuesReachThePeer)
{
    auto before = logSize();
    EXPECT_EQ(setDbusPropertyString(svc, obj, iface, "Text", "new text"), 0);
    // 2 reaches the peer as true: any nonzero value is written as true.
    EXPECT_EQ(setDbusPropertyBool(svc, obj, iface, "BoolRW", 2), 0);
    EXPECT_EQ(setDbusPropertyUint64(svc, obj, iface, "U64RW", 18446744073709551615ull), 0);
    // The array ends at its first null entry, so "ignored" is never read and an empty list is
    // written.
    const char* const empty[] = {nullptr, "ignored"};
    EXPECT_EQ(setDbusPropertyVectorString(svc, obj, iface, "ListRW", empty), 0);
    const char* const two[] = {"p", "q", nullptr};
    EXPECT_EQ(setDbusPropertyVectorString(svc, obj, iface, "ListRW", two), 0);

    // The peer takes only values of the property's own type.
    auto sets = callsSince(before);
    // One Set per setter call, in call order.
    ASSERT_EQ(sets.size(), 5u);
    const sim::Json expected[] = {
        "new text", true, 18446744073709551615ull, sim::Json::array(), {"p", "q"}};
    for (std::size_t i = 0; i < sets.size(); ++i)
    {
        EXPECT_EQ(sets[i]["member"], "Set");
        EXPECT_EQ(sets[i]["args"][2], expected[i]) << i;
    }
    // Read back through the getters.
    Text t;
    EXPECT_EQ(getString("Text", t), 0);
    EXPECT_EQ(t.str(), "new text");
    bool flag = false;
    EXPECT_EQ(getDbusPropertyBool(svc, obj, iface, "BoolRW", &flag), 0);
    EXPECT_TRUE(flag);
}

TEST(PropertySet, RefusalsAndNullArguments)
{
    // The peer refuses a write to ReadOnly, and the setter reports -1.
    EXPECT_EQ(setDbusPropertyString(svc, obj, iface, "ReadOnly", "x"), -1);
    // Wrong type for the property: the peer refuses.
    EXPECT_EQ(setDbusPropertyBool(svc, obj, iface, "Text", true), -1);
    // A null value or output pointer returns -1 before any bus call, so the log size stays the
    // same.
    auto before = logSize();
    EXPECT_EQ(setDbusPropertyString(svc, obj, iface, "Text", nullptr), -1);
    EXPECT_EQ(setDbusPropertyVectorString(svc, obj, iface, "ListRW", nullptr), -1);
    EXPECT_EQ(getDbusPropertyString(svc, obj, iface, "Text", nullptr), -1);
    EXPECT_EQ(logSize(), before);
}
