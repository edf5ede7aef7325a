// The scalars through the real snmpd: types, values, the NUL, SETs.

#include "agent_fixture.hpp"

#include <ctime>

using namespace fenwra::test;

namespace
{

// A single Platform at namespace scope is shared by both suites. Each suite starts it with its own
// fixture file and stops it in teardown, so the suites rely on running one after the other, not
// interleaved.
Platform platform;

class Scalars : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { platform.start("scalars.json"); }
    static void TearDownTestSuite() { platform.stop(); }

    // The oid is given relative to the enterprise prefix; E adds the rest.
    static ToolResult get(const std::string& oid) { return platform.agent->get({E(oid)}); }
    static ToolResult set(const std::vector<std::string>& args)
    {
        return platform.agent->run("snmpset", args);
    }
    // Collects the fake services' recorded Set calls whose args[1] is the property. In these calls
    // args[2] is the value written, and counting them shows whether a SET reached the bus.
    static std::vector<sim::Json> sets(const std::string& property)
    {
        std::vector<sim::Json> out;
        for (auto& c : platform.services->calls("Set"))
            if (c["args"][1] == property)
                out.push_back(c);
        return out;
    }
};

// Each text scalar comes back as a Hex-STRING with one zero octet after its characters, which
// withNul adds to the expected hex.
TEST_F(Scalars, TextsWithTheirNul)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.1.1.1.1.1.0", "2.11.0"},
        {"1.1.1.1.1.2.0", "BMC Maker"},
        {"1.1.1.1.1.3.0", "BMC-M1"},
        {"1.1.1.1.1.4.0", "BMCSN001"},
        {"1.1.1.1.1.5.0", "BMCPN001"},
        {"1.1.1.1.3.1.0", "BIOS 1.07"},
        {"1.1.1.1.3.2.0", "01/02/2024"},
        {"1.1.1.1.3.3.0", "System Maker"},
        {"1.1.1.1.4.1.0", "CPLD 0.3"},
        {"1.1.1.1.5.1.0", "PROD-TAG"},
        {"1.1.1.1.5.2.0", "Product Maker"},
        {"1.1.1.1.5.3.0", "PROD-PN"},
        {"1.1.1.1.5.4.0", "Product Name"},
        {"1.1.1.1.5.5.0", "PROD-SN"},
        {"1.1.1.1.5.6.0", "REV-1"},
        {"1.1.1.1.6.1.0", "CH-PN"},
        {"1.1.1.1.6.2.0", "Chassis Name"},
        {"1.1.1.1.6.3.0", "CH-SN"},
        {"1.1.1.1.7.1.0", "2024-01-02"},
        {"1.1.1.1.7.2.0", "Board Maker"},
        {"1.1.1.1.7.3.0", "B-PN"},
        {"1.1.1.1.7.4.0", "Board Name"},
        {"1.1.1.1.7.5.0", "B-SN"},
        {"1.1.1.1.8.1.0", "System Maker"},
        {"1.1.1.1.8.2.0", "System Model"},
        {"1.1.1.1.8.3.0", "SYS-SN"},
        {"1.1.1.1.8.4.0", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"},
        {"1.1.1.1.8.5.0", "SYS-TAG"},
        {"1.1.1.1.8.6.0", "host1"},
        {"1.1.1.1.8.7.0", "conf-a"},
        {"1.2.2.3.0", "10.0.0.1 10.0.0.2 "},
        {"1.3.1.1.0", "PowerOn"},
        {"1.3.1.3.0", "LastState"},
    };
    for (auto [oid, text] : cases)
    {
        Varbind v = only(get(oid));
        EXPECT_EQ(v.type, "Hex-STRING") << oid;
        EXPECT_EQ(v.value, withNul(text)) << oid;
    }
    // The BMC's UUID: 36 characters and the NUL.
    Varbind uuid = only(get("1.1.1.1.2.1.0"));
    EXPECT_EQ(uuid.type, "Hex-STRING");
    // 37 octets printed as two hex digits each with single spaces between give 37 × 3 − 1 = 110
    // characters.
    EXPECT_EQ(uuid.value.size(), 37u * 3 - 1) << uuid.value;
    EXPECT_TRUE(uuid.value.ends_with(" 00")) << uuid.value;
}

TEST_F(Scalars, Integers)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.1.1.1.3.4.0", "200"}, {"1.1.1.1.3.5.0", "1"},  {"1.1.1.1.3.6.0", "0"},
        {"1.1.1.1.3.7.0", "1"},   {"1.1.1.1.3.8.0", "2"},  {"1.1.1.1.3.9.0", "3"},
        {"1.1.1.1.3.10.0", "4"},  {"1.1.1.1.3.11.0", "1"}, {"1.2.2.2.0", "0"},
        {"1.3.1.2.0", "1"},       {"1.2.2.4.0", "1"},
    };
    for (auto [oid, number] : cases)
    {
        Varbind v = only(get(oid));
        EXPECT_EQ(v.type, "INTEGER") << oid;
        EXPECT_EQ(v.value, number) << oid;
    }
    Varbind now = only(get("1.2.2.1.0"));
    EXPECT_EQ(now.type, "INTEGER");
    // The timestamp must be within 5 seconds of the test's own clock, since its value moves.
    EXPECT_NEAR(std::stol(now.value), static_cast<long>(std::time(nullptr)), 5);
}

TEST_F(Scalars, OnlyTheZeroInstance)
{
    // Only S.0 exists. A bare scalar OID, another instance (.1), a deeper OID (.0.0) and an
    // unregistered scalar (1.1.1.1.1.6) all get an empty type and a "No Such..." text.
    for (const char* oid :
         {"1.1.1.1.1.1", "1.1.1.1.1.1.1", "1.1.1.1.1.1.0.0", "1.3.1.2", "1.1.1.1.1.6.0"})
    {
        Varbind v = only(get(oid));
        EXPECT_EQ(v.type, "") << oid;
        EXPECT_TRUE(v.value.starts_with("No Such")) << oid << ": " << v.value;
    }
}

TEST_F(Scalars, GetNextReachesTheInstance)
{
    // GETNEXT from the scalar's own OID must land on its .0 instance.
    Varbind v = only(platform.agent->run("snmpgetnext", {E("1.1.1.1.1.1")}));
    EXPECT_EQ(v.oid, E("1.1.1.1.1.1.0"));
    EXPECT_EQ(v.value, withNul("2.11.0"));
}

TEST_F(Scalars, SetOfATextPassesTheOctetsAsOneString)
{
    // The text is 60 octets with a different last octet, so a truncated or split write would not
    // match the single Set value.
    std::string name(60, 'h');
    name[59] = 'z';
    auto r = set({E("1.1.1.1.8.6.0"), "s", name});
    EXPECT_EQ(r.status, 0) << r.output;
    auto written = sets("HostName");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["args"][2], name);
    EXPECT_EQ(only(get("1.1.1.1.8.6.0")).value, withNul(name));
}

TEST_F(Scalars, ATextWithAZeroOctetBeforeItsEndIsAWrongValue)
{
    // The writable texts: asset tag, host name, configuration model, NTP
    // server, power restore policy.
    for (const char* oid :
         {"1.1.1.1.8.5.0", "1.1.1.1.8.6.0", "1.1.1.1.8.7.0", "1.2.2.3.0", "1.3.1.3.0"})
        for (const char* hex : {"610062", "0061", "610000", "0000"})
        {
            // The Set count is taken before each attempt; it must be unchanged afterwards, so no
            // refused value reaches the bus.
            std::size_t before = platform.services->calls("Set").size();
            auto r = set({E(oid), "x", hex});
            EXPECT_NE(r.output.find("Reason: wrongValue"), std::string::npos)
                << oid << " " << hex << ": " << r.output;
            EXPECT_EQ(platform.services->calls("Set").size(), before) << oid << " " << hex;
        }
}

TEST_F(Scalars, OneTrailingZeroOctetIsDropped)
{
    // As the scalars send their texts: a GET's answer can be set back.
    const std::pair<const char*, const char*> cases[] = {
        {"6832", "h2"}, {"683300", "h3"}, {"00", ""}};
    for (auto [hex, text] : cases)
    {
        auto r = set({E("1.1.1.1.8.6.0"), "x", hex});
        EXPECT_EQ(r.status, 0) << hex << ": " << r.output;
        auto written = sets("HostName");
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back()["args"][2], text) << hex;
    }
    // The hex form a GET returns for "TAG-2", NUL included, is set back and must read back the
    // same.
    auto r = set({E("1.1.1.1.8.5.0"), "x", withNul("TAG-2")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(only(get("1.1.1.1.8.5.0")).value, withNul("TAG-2"));
}

TEST_F(Scalars, SetOfAnInteger)
{
    // Integer 2 is written to RequestedHostTransition as the Reboot transition name, not as a
    // number.
    auto r = set({E("1.3.1.2.0"), "i", "2"});
    EXPECT_EQ(r.status, 0) << r.output;
    auto written = sets("RequestedHostTransition");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back()["args"][2], "xyz.openbmc_project.State.Host.Transition.Reboot");
}

TEST_F(Scalars, SetErrors)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* reason;
        // The Set count for this property is compared before and after, so an error that still
        // writes is caught.
        const char* property; // must not be written
    };
    const Case cases[] = {
        {{E("1.3.1.2.0"), "s", "1"}, "wrongType", "RequestedHostTransition"},
        {{E("1.1.1.1.8.5.0"), "i", "1"}, "wrongType", "AssetTag"},
        {{E("1.3.1.2.0"), "i", "7"}, "wrongValue", "RequestedHostTransition"},
        {{E("1.3.1.3.0"), "s", "Sometimes"}, "wrongValue", "PowerRestorePolicy"},
        {{E("1.1.1.1.8.1.0"), "s", "x"}, "notWritable", "Manufacturer"},
        {{E("1.2.2.2.0"), "i", "3600"}, "notWritable", "Elapsed"},
    };
    for (const Case& c : cases)
    {
        std::size_t before = sets(c.property).size();
        auto r = set(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.output.find(std::string("Reason: ") + c.reason), std::string::npos)
            << c.args[0] << ": " << r.output;
        EXPECT_EQ(sets(c.property).size(), before) << c.args[0];
    }
    // The bus refuses the write.
    auto r = set({E("1.1.1.1.8.7.0"), "s", "conf-b"});
    EXPECT_NE(r.output.find("Reason: (genError)"), std::string::npos) << r.output;
}

TEST_F(Scalars, AnEarlierWriteOfTheSameSetStays)
{
    std::size_t before = sets("Elapsed").size();
    // This request carries two varbinds: a valid timestamp and the invalid power control 9. The
    // request fails with wrongValue, yet the timestamp write has already reached the bus and
    // stays. 1800000000 seconds × 1000000 is written as microseconds.
    auto r = set({E("1.2.2.1.0"), "i", "1800000000", E("1.3.1.2.0"), "i", "9"});
    EXPECT_NE(r.output.find("Reason: wrongValue"), std::string::npos) << r.output;
    auto written = sets("Elapsed");
    ASSERT_EQ(written.size(), before + 1);
    EXPECT_EQ(written.back()["args"][2], 1800000000ull * 1000000u);
}

class ScalarsWithoutPlatform : public ::testing::Test
{
  protected:
    // The no-platform fixture makes the getters and setters fail, so this suite sees only the
    // values the handlers fall back to.
    static void SetUpTestSuite() { platform.start("no-platform.json"); }
    static void TearDownTestSuite() { platform.stop(); }
};

TEST_F(ScalarsWithoutPlatform, FailingGettersAnswerWhatTheyLeft)
{
    // No text: one zero octet.
    for (const char* oid :
         {"1.1.1.1.1.1.0", "1.1.1.1.3.1.0", "1.1.1.1.8.6.0", "1.2.2.3.0", "1.3.1.1.0"})
    {
        Varbind v = only(platform.agent->get({E(oid)}));
        EXPECT_EQ(v.type, "Hex-STRING") << oid;
        EXPECT_EQ(v.value, "00") << oid;
    }
    // A failed integer getter answers 0.
    for (const char* oid : {"1.1.1.1.3.4.0", "1.1.1.1.3.11.0", "1.3.1.2.0"})
    {
        Varbind v = only(platform.agent->get({E(oid)}));
        EXPECT_EQ(v.type, "INTEGER") << oid;
        EXPECT_EQ(v.value, "0") << oid;
    }
}

TEST_F(ScalarsWithoutPlatform, AFailingSetterIsAGenErr)
{
    auto r = platform.agent->run("snmpset", {E("1.1.1.1.8.6.0"), "s", "h"});
    EXPECT_NE(r.output.find("Reason: (genError)"), std::string::npos) << r.output;
}

TEST(Agent, StopsCleanlyAfterRequests)
{
    Platform p;
    p.start("scalars.json");
    p.agent->run("snmpwalk", {E("1")});
    // The agent is stopped after serving a full walk. It must exit normally with status 0, not
    // through a signal.
    int status = p.agent->stop();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    p.stop();
}

TEST(Agent, LoadsTheModule)
{
    Platform p;
    p.start("scalars.json");
    // UCD-DLMOD-MIB dlmodStatus.1: loaded(1).
    Varbind v = only(p.agent->get({"1.3.6.1.4.1.2021.13.14.2.1.5.1"}));
    EXPECT_EQ(v.value, "1") << p.agent->log();
    p.stop();
}

} // namespace
