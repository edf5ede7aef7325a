// Registration and the checks that answer a request before any exchange
// with the component manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.hpp"

namespace
{

using sim::ipmi::Bytes;
using testing::HasSubstr;
using toskar::test::ask;
using toskar::test::plugin;

// Checks that loading the plug-in left exactly one registration with the host, for the enterprise
// number and command 0x7F. It also checks that the text captured from standard error while
// plugin() loaded the library equals the message built here with the same printf format. Building
// the message with the same format means the width, the 0X prefix and the case of the hex digits
// must all agree.
TEST(Registration, OneHandlerForTheEnterpriseNumberAndCommand7F)
{
    auto& loaded = plugin();
    const auto regs = sim::ipmi::Host::registrations();
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].first, toskar::test::enterprise);
    EXPECT_EQ(regs[0].second, 0x7F);
    // 96 bytes holds the formatted message with room to spare. snprintf would truncate rather than
    // overrun, and a truncated message would fail the comparison.
    char expected[96];
    std::snprintf(expected, sizeof expected,
                  "Registering OEM:[%#08X], Cmd:[%#04X] for Raid Commands\n",
                  toskar::test::enterprise, 0x7F);
    EXPECT_EQ(loaded.registrationMessage, expected);
}

// Calls the handler the host registered for 0x7F directly, with request lengths of 0, 1 and 2. The
// handler must return 0xC7 as its own completion code, leave the length as it was, and leave the
// first answer byte unwritten.
TEST(Handler, RequestShorterThanThreeBytesIsC7WithTheAnswerUntouched)
{
    plugin();
    auto handler = sim::ipmi::Host::handler(toskar::test::enterprise, 0x7F);
    ASSERT_TRUE(handler);
    for (size_t n : {0u, 1u, 2u})
    {
        // The contents (parameter 2, VDM 0) do not matter here: only the length passed through
        // &length is below the three-byte header.
        uint8_t request[2] = {2, 0};
        uint8_t answer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        size_t length = n;
        // The handler's arguments are the command, the request, the answer buffer and the in/out
        // length.
        EXPECT_EQ(handler(0x7F, request, answer, &length), 0xC7);
        EXPECT_EQ(length, n);
        EXPECT_EQ(answer[0], 0xA5);
    }
}

// Calls ProcessRAIDInfo, one level below the handler, for the same short request. Unlike the
// handler, it returns 0 and reports the fault in the answer as a one-byte status 0xC7, with the
// length set to 1.
TEST(Dispatcher, RequestShorterThanThreeBytesIsStatusC7)
{
    using Process = int (*)(const unsigned char*, unsigned char*, unsigned*);
    // The mangled name encodes (const unsigned char*, unsigned char*, unsigned*), which matches
    // Process. A mismatch would call the function with the wrong arguments rather than fail the
    // lookup.
    auto process = reinterpret_cast<Process>(plugin().host.symbol("_Z15ProcessRAIDInfoPKhPhPj"));
    ASSERT_NE(process, nullptr);
    uint8_t request[2] = {2, 0};
    uint8_t answer[2] = {0xA5, 0xA5};
    // On entry the length is the request length (2). On return it is the answer length.
    unsigned length = 2;
    EXPECT_EQ(process(request, answer, &length), 0);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(answer[0], 0xC7);
}

// Builds the three-byte header (parameter, VDM type, a zero byte) followed by dataLength bytes of
// fill. For example, request(2, 1, 4) gives {2, 1, 0, 0, 0, 0, 0}.
Bytes request(uint8_t param, uint8_t vdm, size_t dataLength, uint8_t fill = 0)
{
    Bytes r(3 + dataLength, fill);
    r[0] = param;
    r[1] = vdm;
    r[2] = 0;
    return r;
}

// A request that must be answered by one status byte and nothing else.
struct Rejected
{
    Bytes request;
    uint8_t status;
    // An empty message checks nothing, because HasSubstr("") matches any output.
    const char* message; // printed on standard output, or ""
};

// For each case, captures standard output around one routed request. It requires completion code
// 0, an answer that is exactly the single status byte, and output containing the message.
void expectAnswers(const std::vector<Rejected>& cases)
{
    for (const auto& c : cases)
    {
        // The trace shows at most the first 12 request bytes, so a long configuration does not
        // flood the failure report.
        SCOPED_TRACE(
            sim::ipmi::hex(c.request.data(), c.request.size() < 12 ? c.request.size() : 12));
        testing::internal::CaptureStdout();
        const auto answer = ask(c.request);
        const std::string out = testing::internal::GetCapturedStdout();
        // Rejections still come back with completion code 0. The verdict is carried in the status
        // byte.
        EXPECT_EQ(answer.cc, 0);
        EXPECT_EQ(answer.data, Bytes{c.status});
        EXPECT_THAT(out, HasSubstr(c.message));
    }
}

TEST(Dispatch, ParameterVdmTypeAndLengthChecks)
{
    std::vector<Rejected> cases;
    // Parameters outside the served ranges are answered 0x80 with no printed message, whatever
    // their length.
    for (int p : {0, 43, 127, 133, 134, 135, 136, 137, 138, 139, 144, 255})
        cases.push_back({request(static_cast<uint8_t>(p), 0, 0), 0x80, ""});
    // VDM type 2 before the length check; type 1 never served.
    cases.push_back({request(2, 2, 5), 0x80, ""});
    // With VDM type 1, a wrong length prints the MSCC message but answers 0x80. The same fault
    // under VDM type 0 answers 0xC7.
    cases.push_back(
        {request(2, 1, 4), 0x80,
         "SELECT_VDM_MSCC_TYPE Input Parameter Data Length Invalid. Param : 0x2 reqlen:4\n"});
    // For parameter 129 the message shows the parameter in hex (0x81) and has no reqlen part.
    cases.push_back({request(129, 1, 4), 0x80,
                     "SELECT_VDM_MSCC_TYPE Input Parameter Data Length Invalid. Param : 0x81\n"});
    // Parameter 2 takes 4 data bytes under VDM 0, so 5 is refused.
    cases.push_back(
        {request(2, 0, 5), 0xC7,
         "SELECT_VDM_BRCM_TYPE Input Parameter Data Length Invalid. Param : 0x2 reqlen:5\n"});
    // The SASIT table entry for 129 is 4, so 3 bytes is refused as well.
    cases.push_back({request(129, 0, 3), 0xC7,
                     "SELECT_VDM_BRCM_TYPE Input Parameter Data Length Invalid. Param : 0x81\n"});
    // 34 to 39: not supported once their length (0) is right.
    for (int p = 34; p <= 39; ++p)
    {
        // The table gives 0 for parameters 34 to 39, so an empty request passes the length check
        // and is then refused as unsupported.
        cases.push_back({request(static_cast<uint8_t>(p), 0, 0), 0x80, ""});
        // One byte over the table length of 0 fails the length check first, which gives 0xC7
        // instead of 0x80.
        cases.push_back({request(static_cast<uint8_t>(p), 0, 1), 0xC7, "reqlen:1"});
    }
    expectAnswers(cases);
}

// Reads the two exported length tables. The RAID table is indexed by parameter minus 1 for
// parameters 1 to 42, and the SASIT table by parameter minus 128. Entries of 255 mark parameters
// that this test skips.
TEST(Dispatch, LengthTables)
{
    const int raid[42] = {0,   4, 4,   6, 4,   6, 4, 0, 4,   4,   0, 6, 6,   6,
                          6,   6, 6,   4, 255, 6, 4, 4, 255, 255, 7, 5, 255, 255,
                          255, 7, 255, 6, 4,   0, 0, 0, 0,   0,   0, 4, 6,   255};
    const int sasit[16] = {0, 4, 4, 6, 4, 4, 6, 7, 0, 0, 0, 0, 0, 4, 4, 0};
    auto* raidTable = static_cast<int*>(plugin().host.symbol("g_raidinfoparamlength"));
    auto* sasitTable = static_cast<int*>(plugin().host.symbol("g_sasitparamlength"));
    ASSERT_NE(raidTable, nullptr);
    ASSERT_NE(sasitTable, nullptr);
    // Only the first 42 and 16 entries are compared, which is as far as the tables are indexed
    // here.
    EXPECT_EQ(std::vector<int>(raidTable, raidTable + 42), std::vector<int>(raid, raid + 42));
    EXPECT_EQ(std::vector<int>(sasitTable, sasitTable + 16), std::vector<int>(sasit, sasit + 16));

    // Each fixed length one byte too long is refused by the table.
    std::vector<Rejected> cases;
    // For example, parameter 2 has length 4, so it is sent with 5 data bytes and must give 0xC7
    // with a reqlen message.
    for (int p = 1; p <= 42; ++p)
        if (raid[p - 1] != 255)
            cases.push_back(
                {request(static_cast<uint8_t>(p), 0, raid[p - 1] + 1), 0xC7, "reqlen:"});
    // Parameters 133 to 139 are left out because the earlier test already answers them 0x80. For
    // 143, the table gives 0, so one byte is sent.
    for (int p : {128, 129, 130, 131, 132, 140, 141, 142, 143})
        cases.push_back(
            {request(static_cast<uint8_t>(p), 0, sasit[p - 128] + 1), 0xC7, "Data Length Invalid"});
    expectAnswers(cases);
}

// Header of parameter, VDM 0 and a zero byte, followed by the given data.
Bytes withData(uint8_t param, Bytes data)
{
    Bytes r(3 + data.size(), 0);
    r[0] = param;
    std::copy(data.begin(), data.end(), r.begin() + 3);
    return r;
}

// Parameter 19's data: controller 1, option bytes zero, s spans of d drives
// with the given (span, device) entries.
Bytes config(uint8_t s, uint8_t d, const std::vector<std::pair<uint8_t, uint16_t>>& entries,
             size_t extra = 0)
{
    // The fixed part is 88 bytes: byte 0 is the controller (1), byte 86 is the span count and byte
    // 87 is the drives per span. Each entry adds 3 bytes (span, device low, device high), and 4
    // zero bytes plus extra close the data. For example, config(1, 1, {{0, 7}}) is 88 + 3 + 4 = 95
    // bytes.
    Bytes data(88, 0);
    data[0] = 1;
    data[86] = s;
    data[87] = d;
    for (auto [span, device] : entries)
    {
        data.push_back(span);
        data.push_back(static_cast<uint8_t>(device));
        data.push_back(static_cast<uint8_t>(device >> 8));
    }
    data.resize(data.size() + 4 + extra, 0);
    return data;
}

TEST(Dispatch, HandlerChecksOfVariableLengthParameters)
{
    // Only byte 72 differs from a valid one-drive configuration, and the handler answers it "range
    // failed".
    Bytes badRange = config(1, 1, {{0, 7}});
    badRange[72] = 3;
    // The expected sizes follow the layout of config(). 91 zero bytes give 0 spans and 0 drives,
    // so ConfigSize = 88 + 4 = 92. Four entries with one extra byte give 88 + 12 + 4 + 1 = 105
    // against 104. Span 2 with 2 spans, device 2 given twice, and three entries in span 0 where 2
    // are expected each give 0xCC. For parameters 23 to 42 the data starts with controller 1, and
    // the later bytes select get, set or values the handler refuses.
    std::vector<Rejected> cases = {
        {withData(19, Bytes(91, 0)), 0xC7, "datalen failed, datalen = 91, ConfigSize = 92\n"},
        {withData(19, config(2, 2, {{0, 1}, {0, 2}, {1, 3}, {1, 4}}, 1)), 0xC7,
         "datalen not equal, datalen = 105, ConfigSize = 104\n"},
        {withData(19, badRange), 0xCC, "range failed\n"},
        {withData(19, config(0, 2, {})), 0xCC, "drive count cannot be zero\n"},
        {withData(19, config(2, 2, {{0, 1}, {0, 2}, {2, 3}, {1, 4}})), 0xCC,
         "SPAN ID not in range\n"},
        {withData(19, config(2, 2, {{0, 1}, {0, 2}, {1, 2}, {1, 4}})), 0xCC,
         "duplicate entry for device ID\n"},
        {withData(19, config(2, 2, {{0, 1}, {0, 2}, {0, 3}, {1, 4}})), 0xCC,
         "span id validation failed i= 0 count = 3\n"},
        {withData(23, Bytes(4, 0)), 0xC7, ""},
        {withData(23, {1, 0, 0, 0, 1, 0, 0}), 0xC7, ""}, // set without its 10 bytes
        {withData(24, Bytes(7, 0)), 0xC7, ""},
        {withData(24, {1, 0, 0, 0, 0, 0, 0x40, 0x52}), 0xCC, ""},
        {withData(25, {1, 0, 0, 0, 0, 0, 0x53}), 0xCC, ""},
        {withData(26, {1, 0, 0, 0, 0x53}), 0xCC, ""},
        {withData(27, {1, 0, 0, 0, 1}), 0xC7, ""},
        {withData(28, {1, 0, 0, 0, 0, 0, 2, 1, 0, 2}), 0xC7, ""},
        {withData(29, Bytes(8, 0)), 0xC7, ""},
        {withData(29, {1, 0, 0, 0, 0, 0, 2, 0, 0}), 0xCC, ""},
        {withData(29, {1, 0, 0, 0, 0, 0, 0, 2, 0}), 0xCC, ""},
        {withData(31, Bytes(6, 0)), 0xC7, ""},
        {withData(31, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0xC7, ""}, // get with 13 bytes
        {withData(31, {1, 0, 0, 0, 0, 0, 1, 0, 0}), 0xC7, ""},             // set without 13 bytes
        {withData(31, {1, 0, 0, 0, 0, 0, 2}), 0xCC, ""},
        {withData(31, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0}), 0xCC, ""}, // p3 above 1
        {withData(31, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2}), 0xCC, ""}, // p5 above 1
        {withData(42, {1, 0, 0, 0, 1}), 0xC7, ""},
    };
    // Each case must be refused before any request reaches the component manager.
    expectAnswers(cases);
}

} // namespace
