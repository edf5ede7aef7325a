// Every parameter through the test host and libtoskar against the fake
// component manager (started first), in the sandbox: the request record
// the fake logged and the answer bytes; the repository parameters on files
// written by Add_CompBook_Event_Record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <compbook/compbook.hpp>
#include "host_fixture.hpp"
#include <sim/comp_manager.hpp>

namespace
{

using Json = sim::CompManager::Json;
using sim::ipmi::Bytes;
using toskar::test::ask;
using toskar::test::plugin;

// Created on first use and never destroyed, so the fake lives until the program exits.
sim::CompManager& fake()
{
    static sim::CompManager* f = new sim::CompManager();
    return *f;
}

class Environment : public testing::Environment
{
  public:
    void SetUp() override
    {
        fake();   // the component manager first,
        plugin(); // then the daemon loads the plug-in
    }
};
// Registered during static initialisation, so SetUp runs before the first test and the fake exists
// before the plug-in loads.
const auto* const environment = testing::AddGlobalTestEnvironment(new Environment);

// Lets the cases write hex with spaces between fields. The comparisons use the text without them.
std::string strip(std::string s)
{
    std::string out;
    for (char c : s)
        if (c != ' ')
            out += c;
    return out;
}

std::string hexOf(const Bytes& b)
{
    std::string s;
    char x[3];
    for (auto v : b)
    {
        std::snprintf(x, sizeof x, "%02x", v);
        s += x;
    }
    return s;
}

// Bytes from..to-1 of the fake's pattern (byte k is k & 0xFF), as hex.
std::string pat(unsigned from, unsigned to)
{
    // For example, pat(6, 9) is "060708".
    Bytes b;
    for (unsigned k = from; k < to; ++k)
        b.push_back(static_cast<uint8_t>(k));
    return hexOf(b);
}

struct Logged
{
    unsigned command;
    unsigned type;
    std::string data;
};

struct Case
{
    const char* name;
    // Hex, with spaces allowed, as the router receives it.
    std::string request; // parameter, VDM type, unused byte, data
    Json answers;
    // Each record the fake logs for this request, in order.
    std::vector<Logged> logged;
    std::string answer;
};

// Replaces the fake's script, sends one request, and returns only the records logged after the
// count taken before the call.
sim::ipmi::Answer run(const std::string& request, const Json& answers, std::vector<Json>& logged)
{
    fake().setAnswers({{"answers", answers}});
    const size_t before = fake().requests().size();
    auto a = ask(sim::ipmi::parseHex(request));
    auto all = fake().requests();
    logged.assign(all.begin() + static_cast<long>(before), all.end());
    return a;
}

// Requires completion code 0, the exact answer bytes, and the same number of logged records. Each
// record must match the command, type, length (half the hex digits) and data, with zero reserved
// bytes and a zero tail.
void check(const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<Json> logged;
        auto a = run(c.request, c.answers, logged);
        EXPECT_EQ(a.cc, 0);
        EXPECT_EQ(hexOf(a.data), strip(c.answer));
        ASSERT_EQ(logged.size(), c.logged.size());
        for (size_t i = 0; i < logged.size(); ++i)
        {
            const auto data = strip(c.logged[i].data);
            EXPECT_EQ(logged[i]["command"], c.logged[i].command);
            EXPECT_EQ(logged[i]["type"], c.logged[i].type);
            EXPECT_EQ(logged[i]["length"], data.size() / 2);
            EXPECT_EQ(logged[i]["data"], data);
            EXPECT_EQ(logged[i]["reserved"], "0000000000");
            EXPECT_EQ(logged[i]["tailZero"], true);
        }
    }
}

// An answer carrying exactly these data bytes.
Json answer(unsigned command, const std::string& data)
{
    return {{"command", command}, {"data", data}};
}
// An answer of n pattern bytes, where byte k is k & 0xFF.
Json patterned(unsigned command, unsigned n)
{
    return {{"command", command}, {"pattern", n}};
}

// Case names give the parameter in decimal, and the requests give it in hex (for example 0c is
// 12). Each answer starts with status 00, and an empty answers list means the fake replies with no
// script.
TEST(RaidParameters, RequestsAndAnswers)
{
    // The ten bytes that parameter 23's set action needs.
    const std::string ten = "01020304050607080900";
    // Where the fake's first four bytes differ (parameters 3 and 7), the answer carries the
    // request's 05000000, so those bytes come from the request. Parameter 23 get appends four zero
    // bytes, and action 02 is sent but answered 80. Parameter 26 pads two zero bytes. Parameter 31
    // moves its action byte ahead of 0600. Parameters 32 and 33 keep only the first 5 and 32
    // bytes. Parameters 8 and 11 go out with type 0 and data 09.
    check({
        {"1",
         "01 00 00",
         {answer(0x12, "03 01000000 02000000 03000000")},
         {{0x12, 9, ""}},
         "00 03 01000000 02000000 03000000"},
        {"2",
         "02 00 00 05000000",
         {patterned(0x13, 398)},
         {{0x13, 9, "05000000"}},
         "00" + pat(0, 398)},
        {"3",
         "03 00 00 05000000",
         {answer(0x14, "00000000 02 0a00 0b00")},
         {{0x14, 9, "05000000"}},
         "00 05000000 02 0a00 0b00"},
        {"4",
         "04 00 00 05000000 0700",
         {patterned(0x15, 212)},
         {{0x15, 9, "05000000 0700"}},
         "00 05000000 0700" + pat(6, 212)},
        {"5",
         "05 00 00 05000000",
         {answer(0x16, "00000000 01 0c00")},
         {{0x16, 9, "05000000"}},
         "00 05000000 01 0c00"},
        {"7",
         "07 00 00 05000000",
         {answer(0x11, "ffffffff 11111111 22222222 33")},
         {{0x11, 9, "05000000"}},
         "00 05000000 11111111 22222222 33"},
        {"12", "0c 00 00 05000000 0302", {}, {{0x20, 9, "05000000 69 0302"}}, "00"},
        {"13", "0d 00 00 05000000 0302", {}, {{0x20, 9, "05000000 68 0302"}}, "00"},
        {"14", "0e 00 00 05000000 0302", {}, {{0x21, 9, "05000000 6a 0302"}}, "00"},
        {"15", "0f 00 00 05000000 0302", {}, {{0x21, 9, "05000000 6b 0302"}}, "00"},
        {"16", "10 00 00 05000000 0302", {}, {{0x22, 9, "05000000 66 0302"}}, "00"},
        {"17", "11 00 00 05000000 0302", {}, {{0x22, 9, "05000000 65 0302"}}, "00"},
        {"18", "12 00 00 05000000", {}, {{0x23, 9, "05000000 61"}}, "00"},
        {"20", "14 00 00 05000000 0302", {}, {{0x24, 9, "05000000 0302"}}, "00"},
        {"21",
         "15 00 00 05000000",
         {answer(0x30, "44444444 5555")},
         {{0x30, 9, "05000000"}},
         "00 05000000 44444444 5555"},
        {"22",
         "16 00 00 05000000",
         {patterned(0x31, 20)},
         {{0x31, 9, "05000000"}},
         "00 05000000" + pat(0, 20)},
        {"23 get",
         "17 00 00 05000000 00",
         {answer(0x32, "66666666 7777")},
         {{0x32, 9, "05000000 00"}},
         "00 05000000 66666666 7777 00000000"},
        {"23 set", "17 00 00 05000000 01" + ten, {}, {{0x32, 9, "05000000 01" + ten}}, "00"},
        {"23 other action", "17 00 00 05000000 02", {}, {{0x32, 9, "05000000 02"}}, "80"},
        {"24 sub 0x40, extra 0x53",
         "18 00 00 05000000 0302 40 53",
         {},
         {{0x25, 9, "05000000 40 0302 53"}},
         "00"},
        {"24 sub 0x51",
         "18 00 00 05000000 0302 51 00",
         {},
         {{0x25, 9, "05000000 51 0302 00"}},
         "00"},
        {"25", "19 00 00 05000000 0302 52", {}, {{0x26, 9, "05000000 52 0302"}}, "00"},
        {"26", "1a 00 00 05000000 52", {}, {{0x27, 9, "05000000 52 0000"}}, "00"},
        {"27 get",
         "1b 00 00 05000000 00",
         {answer(0x33, "8888 99999999")},
         {{0x33, 9, "05000000 00"}},
         "00 05000000 8888 99999999"},
        {"27 set", "1b 00 00 05000000 01 07", {}, {{0x33, 9, "05000000 01 07"}}, "00"},
        {"28",
         "1c 00 00 05000000 0302 02 1100 2200",
         {},
         {{0x22, 9, "05000000 67 0302 1100 2200"}},
         "00"},
        {"29", "1d 00 00 05000000 0700 01 00 09", {}, {{0x34, 9, "05000000 0700 01 00 09"}}, "00"},
        {"30", "1e 00 00 05000000 0700 03", {}, {{0x55, 9, "05000000 0700 03"}}, "00"},
        {"31 get",
         "1f 00 00 05000000 0600 00",
         {answer(0x39, "aaaaaaaa bbbb")},
         {{0x39, 9, "05000000 00 0600"}},
         "00 05000000 0600 aaaaaaaa bbbb"},
        {"31 set",
         "1f 00 00 05000000 0600 01 020202010201",
         {},
         {{0x39, 9, "05000000 01 0600 020202010201"}},
         "00"},
        {"32",
         "20 00 00 05000000 0600",
         {answer(0x56, "0102030405 0607")},
         {{0x56, 9, "05000000 0600"}},
         "00 05000000 0600 0102030405"},
        {"33",
         "21 00 00 05000000",
         {patterned(0x10, 40)},
         {{0x10, 9, "05000000"}},
         "00" + pat(0, 32)},
        {"40", "28 00 00 05000000", {}, {{0x50, 9, "05000000"}}, "00"},
        {"41",
         "29 00 00 05000000 0700",
         {answer(0x22, "01000000 0200 02 0a00 0b00")},
         {{0x22, 9, "05000000 64 0700"}},
         "00 01000000 0200 02 0a00 0b00"},
        {"42 get",
         "2a 00 00 05000000 00",
         {answer(0x38, "cccc dd")},
         {{0x38, 9, "05000000 00"}},
         "00 05000000 cccc dd"},
        {"42 set", "2a 00 00 05000000 01 02", {}, {{0x38, 9, "05000000 01 02"}}, "00"},
        {"8",
         "08 00 00",
         {answer(0x03, "0102030405060708090a")},
         {{0x03, 0, "09"}},
         "00 0102030405060708090a"},
        {"11", "0b 00 00", {}, {{0x05, 0, "09"}}, "00"},
    });
}

TEST(RaidParameters, LogicalDriveOfAControllerWithVendor1000)
{
    // "set" overwrites the pattern at the given byte offset. Here offset 324 becomes 00 10, which
    // is the vendor value the test name refers to.
    const Json vendor1000 = {{"command", 0x13}, {"set", {{"324", "0010"}}}};
    const Json vendorOther = {{"command", 0x13}, {"set", {{"324", "0110"}}}};
    const Json ld = {{"command", 0x17}, {"pattern", 933}, {"set", {{"95", "02"}}}};
    // 2 members: 165 + 6 record bytes, answer length 172.
    const std::string first171 = pat(6, 95) + "02" + pat(96, 171);
    check({
        {"id above 255", "06 00 00 05000000 2c01", {vendor1000, ld}, {{0x13, 9, "05000000"}}, "cc"},
        {"other vendor",
         "06 00 00 05000000 2c01",
         {vendorOther, ld},
         {{0x13, 9, "05000000"}, {0x17, 9, "05000000 2c01"}},
         "00 05000000 2c01" + first171},
        {"id 255",
         "06 00 00 05000000 ff00",
         {vendor1000, ld},
         {{0x13, 9, "05000000"}, {0x17, 9, "05000000 ff00"}},
         "00 05000000 ff00" + first171},
    });
}

TEST(RaidParameters, CreateConfiguration)
{
    // 2 spans of 2 drives: spans 0, 0, 1, 1 with distinct devices.
    std::string data =
        "01000000" + std::string(164, '0') + "0202" + "000100 000200 010300 010400" + "00000000";
    check({{"sent", "13 00 00 " + data, {}, {{0x23, 9, "01000000 60" + data}}, "00"}});

    // 20 x 20 drives do not fit the request record: 0xFF without an exchange.
    Bytes big(88, 0);
    big[86] = 20;
    big[87] = 20;
    for (unsigned i = 0; i < 400; ++i)
        big.insert(big.end(), {static_cast<uint8_t>(i / 20), static_cast<uint8_t>(i),
                               static_cast<uint8_t>(i >> 8)});
    big.resize(big.size() + 4, 0);
    check({{"too long", "13 00 00 " + hexOf(big), {}, {}, "ff"}});
}

// Parameter 132 returns the topology unchanged: a 2-byte count (2) followed by 36 pattern bytes.
// Parameters 140 and 143 go out as commands 0x03 and 0x05 with type 0 and data 0f.
TEST(SasitParameters, RequestsAndAnswers)
{
    std::string topology = "0200" + pat(2, 38);
    check({
        {"128",
         "80 00 00",
         {answer(0x40, "02 01000000 02000000")},
         {{0x40, 9, ""}},
         "00 02 01000000 02000000"},
        {"129",
         "81 00 00 05000000",
         {patterned(0x41, 206)},
         {{0x41, 9, "05000000"}},
         "00" + pat(0, 206)},
        {"130",
         "82 00 00 05000000",
         {answer(0x42, "00000000 02 0100 0200")},
         {{0x42, 9, "05000000"}},
         "00 05000000 02 0100 0200"},
        {"131",
         "83 00 00 05000000 0700",
         {patterned(0x43, 103)},
         {{0x43, 9, "05000000 0700"}},
         "00 05000000 0700" + pat(6, 103)},
        {"132",
         "84 00 00 05000000",
         {answer(0x44, topology)},
         {{0x44, 9, "05000000"}},
         "00" + topology},
        {"140",
         "8c 00 00",
         {answer(0x03, "0a090807060504030201")},
         {{0x03, 0, "0f"}},
         "00 0a090807060504030201"},
        {"143", "8f 00 00", {}, {{0x05, 0, "0f"}}, "00"},
    });
}

TEST(Transport, FaultsOfTheAnswer)
{
    // The topology claims 0xc8 = 200 entries in a 2000-byte answer. The plug-in answer keeps 1010
    // data bytes: the count and pattern bytes 2 to 1009.
    const Json bigTopology = {
        {"command", 0x44}, {"data", "c800"}, {"pattern", 1026}, {"length", 2000}};
    Json shortTopology = {{"command", 0x44}, {"data", "0a00"}, {"pattern", 20}};
    // A wrong command echoed, a 600-byte partial record, and a 12-byte repository answer where
    // parameter 140 gets 10 bytes all give ff. The short topology, 10 entries in 20 bytes, is
    // passed on as sent.
    check({
        {"wrong command echoed",
         "02 00 00 05000000",
         {{{"command", 0x13}, {"echo", 0x14}}},
         {{0x13, 9, "05000000"}},
         "ff"},
        {"partial record",
         "02 00 00 05000000",
         {{{"command", 0x13}, {"partial", 600}}},
         {{0x13, 9, "05000000"}},
         "ff"},
        {"repository answer of 12 bytes",
         "8c 00 00",
         {{{"command", 0x03}, {"pattern", 12}}},
         {{0x03, 0, "0f"}},
         "ff"},
        {"topology claiming 2000 bytes",
         "84 00 00 05000000",
         {bigTopology},
         {{0x44, 9, "05000000"}},
         "00 c800" + pat(2, 1010)},
        {"topology of 10 entries in 20 bytes",
         "84 00 00 05000000",
         {shortTopology},
         {{0x44, 9, "05000000"}},
         "00 0a00" + pat(2, 20)},
    });
}

// Each status maps to the byte in the StatusByte table. For the byte-wide function, 258 & 0xFF =
// 2, which gives 81.
TEST(Transport, StatusesMapToStatusBytes)
{
    const std::vector<std::pair<int, std::string>> table = {
        {2, "81"},  {3, "82"},  {4, "83"},  {5, "83"},  {8, "85"},  {11, "87"}, {12, "86"},
        {13, "c7"}, {33, "89"}, {34, "8a"}, {35, "8b"}, {36, "8c"}, {6, "ff"},  {1, "ff"}};
    std::vector<Case> cases;
    for (const auto& [status, byte] : table)
        cases.push_back({"status",
                         "02 00 00 05000000",
                         {{{"command", 0x13}, {"status", status}}},
                         {{0x13, 9, "05000000"}},
                         byte});
    // Byte-wide request functions pass the low 8 bits.
    cases.push_back({"258 through a byte-wide function",
                     "1d 00 00 05000000 0700 01 00 09",
                     {{{"command", 0x34}, {"status", 258}}},
                     {{0x34, 9, "05000000 0700 01 00 09"}},
                     "81"});
    check(cases);
}

// The fake picks its answer by the controller in the request, and its data starts with that
// controller. Each thread checks that all 100 of its answers are 399 bytes with its own controller
// in byte 1.
TEST(Transport, AnswersOfTwoThreadsNeverSwap)
{
    fake().setAnswers(
        {{"answers",
          {{{"command", 0x13}, {"ctrl", 1}, {"data", "01000000"}, {"pattern", 398}},
           {{"command", 0x13}, {"ctrl", 2}, {"data", "02000000"}, {"pattern", 398}}}}});
    std::atomic<int> wrong{0};
    auto worker = [&](uint8_t ctrl) {
        for (int i = 0; i < 100; ++i)
        {
            // Parameter 2, VDM 0, followed by the controller as four little-endian bytes.
            auto a = ask({2, 0, 0, ctrl, 0, 0, 0});
            if (a.data.size() != 399 || a.data[0] != 0 || a.data[1] != ctrl)
                ++wrong;
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

// Each answer written twice at once: the copy left in the pipe is not the
// next request's answer.
TEST(Transport, AManagerAnsweringTwiceGivesEachRequestItsOwnAnswer)
{
    // Each answer is written twice, so after every exchange a duplicate is left in the pipe and
    // must not be taken as the next answer.
    Json answers = Json::array();
    for (unsigned ctrl = 1; ctrl <= 6; ++ctrl)
        answers.push_back({{"command", 0x13},
                           {"ctrl", ctrl},
                           {"data", hexOf({static_cast<uint8_t>(ctrl)})},
                           {"pattern", 398},
                           {"twice", true}});
    fake().setAnswers({{"answers", answers}});
    Bytes seen;
    for (uint8_t ctrl = 1; ctrl <= 6; ++ctrl)
    {
        auto a = ask({2, 0, 0, ctrl, 0, 0, 0});
        // 0xEE marks an answer of the wrong size or a nonzero status.
        seen.push_back(a.data.size() == 399 && a.data[0] == 0 ? a.data[1] : 0xEE);
    }
    EXPECT_EQ(seen, (Bytes{1, 2, 3, 4, 5, 6}));
}

// With every descriptor below FD_SETSIZE taken, the answer pipe could not be
// waited for: the request fails and is not sent.
TEST(Transport, NoRequestIsSentWhoseAnswerCannotBeWaitedFor)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit wide = saved;
    const rlim_t needed = 2 * FD_SETSIZE;
    // Raises the hard limit only when it is finite and below 2 * FD_SETSIZE. If the limit cannot
    // be raised, the test is skipped.
    if (wide.rlim_max != RLIM_INFINITY && wide.rlim_max < needed)
        wide.rlim_max = needed;
    wide.rlim_cur = wide.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &wide) != 0)
        GTEST_SKIP() << "cannot allow descriptors beyond " << FD_SETSIZE << ": "
                     << std::strerror(errno);

    const Bytes param2 = {2, 0, 0, 5, 0, 0, 0};
    fake().setAnswers({{"answers", {patterned(0x13, 398)}}});
    const size_t before = fake().requests().size();
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    std::vector<int> taken;
    // F_GETFD fails only on a free slot, and dup2 fills that slot. Afterwards any descriptor the
    // plug-in opens is at or above FD_SETSIZE, where select() cannot wait on it.
    for (int fd = 0; fd < FD_SETSIZE; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && dup2(null, fd) == fd)
            taken.push_back(fd);
    const auto refused = ask(param2);
    for (int fd : taken)
        close(fd);
    close(null);
    EXPECT_EQ(refused.data, Bytes{0xFF});

    // Served in order: a refused request that had been sent would be logged
    // before this one.
    const auto served = ask(param2);
    EXPECT_EQ(served.data.size(), 399u);
    EXPECT_EQ(fake().requests().size(), before + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// The repository through the plug-in's own functions.
class Repository : public testing::Test
{
  protected:
    // Clears /var/compbook so that each test starts with no repository header or records.
    void SetUp() override
    {
        mkdir("/var/compbook", 0755);
        std::system("rm -f /var/compbook/*");
    }
    // Writes a component's repository header with 151-byte records and the given maximum count,
    // through the plug-in's own exported function.
    void header(uint8_t comp, uint32_t maxCount)
    {
        using Update = int (*)(unsigned char, CompRepoInfo_T);
        auto update = reinterpret_cast<Update>(
            plugin().host.symbol("_Z25Update_CompBook_ReposInfoh14CompRepoInfo_T"));
        ASSERT_NE(update, nullptr);
        ASSERT_EQ(update(comp, CompRepoInfo_T{151, maxCount, 0, 0, 0}), 0);
    }
    // Adds n records with texts "event 0", "event 1" and so on, stopping at the first nonzero
    // result, which it returns.
    int add(uint8_t comp, unsigned n)
    {
        using Add = int (*)(unsigned char, unsigned char*);
        auto addRecord =
            reinterpret_cast<Add>(plugin().host.symbol("_Z25Add_CompBook_Event_RecordhPh"));
        int rc = 0;
        for (unsigned i = 0; i < n && rc == 0; ++i)
        {
            CompBookEvent_T e{};
            e.recordLength = compBookEventSize;
            std::snprintf(e.text, sizeof e.text, "event %u", i);
            unsigned char record[compBookEventSize];
            std::memcpy(record, &e, sizeof record);
            rc = addRecord(comp, record);
        }
        return rc;
    }
    // Sends a parameter whose data is the value as four little-endian bytes.
    static sim::ipmi::Answer param(uint8_t p, uint32_t value)
    {
        Bytes r = {p, 0, 0};
        for (int k = 0; k < 4; ++k)
            r.push_back(static_cast<uint8_t>(value >> (8 * k)));
        return ask(r);
    }
    static uint32_t u32(const Bytes& b, size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    // A bulk answer: c, flag, and c records with consecutive ids from first.
    static void expectBulk(const sim::ipmi::Answer& a, uint32_t c, uint8_t flag, uint32_t first)
    {
        ASSERT_EQ(a.data.size(), 6 + 151u * c);
        EXPECT_EQ(a.data[0], 0);
        EXPECT_EQ(u32(a.data, 1), c);
        EXPECT_EQ(a.data[5], flag);
        for (uint32_t i = 0; i < c; ++i)
            ASSERT_EQ(u32(a.data, 6 + 151 * i), first + i) << i;
    }
};

// Without a header, parameters 10 and 141 give ff. With an empty repository for component 9, a
// bulk read gives 81 and a single read of record 1 gives ff.
TEST_F(Repository, MissingHeaderAndEmptyRepository)
{
    EXPECT_EQ(param(10, 0).data, Bytes{0xFF});
    EXPECT_EQ(param(141, 1).data, Bytes{0xFF});
    header(9, 1000);
    EXPECT_EQ(param(10, 0).data, Bytes{0x81});
    EXPECT_EQ(param(9, 1).data, Bytes{0xFF});
}

// Starting at 0 gives ids 1 to 99. Starting at 99 gives 100 to 199. Starting at 199 gives the
// remaining 51 with flag ff. Starting at 250 gives none, and 251 is past the end (82).
TEST_F(Repository, WalkOf250Records)
{
    header(9, 1000);
    ASSERT_EQ(add(9, 250), 0);
    expectBulk(param(10, 0), 99, 0x00, 1);
    expectBulk(param(10, 99), 100, 0x00, 100);
    expectBulk(param(10, 199), 51, 0xFF, 200);
    expectBulk(param(10, 250), 0, 0xFF, 0);
    EXPECT_EQ(param(10, 251).data, Bytes{0x82});

    auto one = param(9, 120);
    ASSERT_EQ(one.data.size(), 152u);
    EXPECT_EQ(u32(one.data, 1), 120u);
    // Ids count from 1 and texts from 0, so record 120 holds "event 119". It sits 23 bytes into
    // the record, which follows the status byte.
    EXPECT_STREQ(reinterpret_cast<const char*>(one.data.data() + 1 + 23), "event 119");
}

TEST_F(Repository, WalkOf199RecordsEndsOnTheLastChunkFlag)
{
    header(15, 1000);
    ASSERT_EQ(add(15, 199), 0);
    expectBulk(param(142, 0), 99, 0x00, 1);
    // Exactly 100 remain after start 99, so the last records still come back with flag 0, and the
    // end is reported by the empty chunk at 199.
    expectBulk(param(142, 99), 100, 0x00, 100); // 100 remain: not the last
    expectBulk(param(142, 199), 0, 0xFF, 0);
}

TEST_F(Repository, OverwrittenIdOfAWrappedRing)
{
    header(15, 10);
    // With room for 10, records 1 to 5 are overwritten, so id 3 gives ff while id 12 is still read
    // back.
    ASSERT_EQ(add(15, 15), 0); // component 15 overwrites its oldest slots
    EXPECT_EQ(param(141, 3).data, Bytes{0xFF});
    auto a = param(141, 12);
    ASSERT_EQ(a.data.size(), 152u);
    EXPECT_EQ(u32(a.data, 1), 12u);
    header(12, 2);
    // Component 12 holds 2 records, and the third add returns -2.
    EXPECT_EQ(add(12, 3), -2); // other components fill up
}

} // namespace
