// The 30-second time-outs against the fake component manager: an answer
// that comes too late is never paired with the next request, and a
// component manager that is not reading does not hang the daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "host_fixture.hpp"
#include <sim/comp_manager.hpp>

namespace
{

using Clock = std::chrono::steady_clock;
using Json = sim::CompManager::Json;
using sim::ipmi::Bytes;
using toskar::test::ask;
using toskar::test::plugin;

const Bytes param2 = {2, 0, 0, 5, 0, 0, 0};

Json controller(const std::string& name, unsigned delayMs = 0)
{
    return {{"answers", {{{"command", 0x13}, {"data", "05000000" + name}, {"delayMs", delayMs}}}}};
}

TEST(Timeouts, LateAnswerIsDiscardedByTheNextExchange)
{
    // Controller 1 answers 1 s after the time-out; controller 2 fails at once.
    sim::CompManager fake(
        Json{{"answers",
              {{{"command", 0x13}, {"ctrl", 1}, {"data", "01000000aaaa"}, {"delayMs", 31000}},
               {{"command", 0x13}, {"ctrl", 2}, {"status", 3}}}}});
    plugin();
    const auto start = Clock::now();
    EXPECT_EQ(ask({2, 0, 0, 1, 0, 0, 0}).data, Bytes{0xFF});
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(29));

    // Sent before the late answer is in the pipe.
    EXPECT_EQ(ask({2, 0, 0, 2, 0, 0, 0}).data, Bytes{0x82});
}

TEST(Timeouts, ComponentManagerNotReading)
{
    {
        sim::CompManager fake(controller("cccc"));
        fake.stop(); // the pipes stay, nobody reads them
    }
    plugin();
    const auto start = Clock::now();
    EXPECT_EQ(ask(param2).data, Bytes{0xFF});
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(29));
    EXPECT_LT(took, std::chrono::seconds(40));

    // Without the pipes: at once.
    unlink("/var/comp_req_pipe");
    unlink("/var/comp_res_pipe");
    const auto again = Clock::now();
    EXPECT_EQ(ask(param2).data, Bytes{0xFF});
    EXPECT_LT(Clock::now() - again, std::chrono::seconds(1));

    // The mutex was released: the next exchange goes through.
    sim::CompManager fake(controller("dddd"));
    auto a = ask(param2);
    ASSERT_EQ(a.data.size(), 399u);
    EXPECT_EQ(a.data[5], 0xdd);
}

} // namespace
