// The 30-second time-outs against the fake component manager: an answer
// that comes too late is never paired with the next request, a component
// manager that is not reading does not hang the daemon, and one that closes
// its reader does not kill it.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

TEST(Timeouts, ManagerClosingItsReader)
{
    // A manager that reads part of a request and never answers it.
    ASSERT_EQ(mkfifo("/var/comp_req_pipe", 0666), 0);
    ASSERT_EQ(mkfifo("/var/comp_res_pipe", 0666), 0);
    int reader = open("/var/comp_req_pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    plugin();
    EXPECT_EQ(ask(param2).data, Bytes{0xFF});
    uint8_t part[100];
    EXPECT_EQ(read(reader, part, sizeof part), 100);

    // It goes once the next request has the pipe open, before the write
    // (which waits for the owed answer first).
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, "/var/comp_req_pipe", IN_OPEN), 0);
    auto next = std::async(std::launch::async, [] { return ask(param2).data; });
    pollfd p{watch, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    close(reader);
    close(watch);
    EXPECT_EQ(next.get(), Bytes{0xFF});

    // The daemon is still there and asks the manager that came back.
    sim::CompManager fake(controller("eeee"));
    auto a = ask(param2);
    ASSERT_EQ(a.data.size(), 399u);
    EXPECT_EQ(a.data[5], 0xee);
}

} // namespace
