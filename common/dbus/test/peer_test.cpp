// Messages across a direct connection: a server and a client on the two
// ends of a socketpair, no bus daemon, so this also runs on the target.

#include <dbus/bus.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-id128.h>

namespace
{

using Var = std::variant<std::monostate, int64_t, std::string>;
using Dict = std::map<std::string, int32_t>;
using Nested =
    std::vector<std::pair<std::string, std::vector<std::tuple<uint8_t, dbus::ObjectPath>>>>;

// Opens one end of the pair as a direct connection.
dbus::Bus directConnection(int fd, bool server)
{
    sd_bus* b = nullptr;
    dbus::check(sd_bus_new(&b), "new bus");
    dbus::Bus bus(b, true);
    // A socketpair end can be both read and written, so the same fd serves for input and output.
    dbus::check(sd_bus_set_fd(b, fd, fd), "set fd");
    if (server)
    {
        // The server end needs a server id; a random one is enough here because the tests never
        // check it.
        sd_id128_t id;
        dbus::check(sd_id128_randomize(&id), "server id");
        dbus::check(sd_bus_set_server(b, 1, id), "set server");
    }
    // Both ends use anonymous authentication, so neither side needs credentials from the other.
    dbus::check(sd_bus_set_anonymous(b, 1), "anonymous");
    // Starting runs the handshake, which needs the other end to be starting at the same time; that
    // is why the server has its own thread.
    dbus::check(sd_bus_start(b), "start");
    return bus;
}

// The server end on a thread of its own: answers every call to "/echo" with
// what `echo` appends.
class Peer
{
  public:
    using Echo = std::function<void(dbus::Message& call, dbus::Message& reply)>;

    Peer(int fd, Echo echo) :
        thread_([this, fd, echo] {
            // The bus is opened and used only on this thread; the handler captures it by
            // reference, and both live in this lambda's scope.
            dbus::Bus bus = directConnection(fd, true);
            dbus::Slot slot = bus.addObjectHandler("/echo", [&](dbus::Message& call) {
                dbus::Message reply = call.newMethodReturn();
                echo(call, reply);
                bus.send(reply);
                return true;
            });
            try
            {
                while (!stop_)
                {
                    // Every ready message is handled, then wait gives up after its timeout so
                    // stop_ is checked again.
                    while (bus.process())
                        ;
                    bus.wait(20'000);
                }
            }
            catch (const dbus::Error&)
            {
                // The client hung up first.
            }
        })
    {}
    ~Peer()
    {
        // stop_ is set before the join; the loop sees it once its current wait returns.
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Direct : public testing::Test
{
  protected:
    void SetUp() override
    {
        int fds[2];
        // Two connected ends: index 0 goes to the server, 1 to the client.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        serverFd_ = fds[0];
        clientFd_ = fds[1];
    }
    void serve(Peer::Echo echo)
    {
        // The peer starts first, so its thread runs the server side of the handshake while
        // directConnection runs the client side.
        peer_ = std::make_unique<Peer>(serverFd_, std::move(echo));
        client_ = directConnection(clientFd_, false);
    }
    template <typename... A>
    dbus::Message call(const A&... args)
    {
        // No destination name: a direct connection has no bus daemon to route by name, and the
        // server answers anything sent to /echo.
        dbus::Message m = client_.newMethodCall("", "/echo", "t.Echo", "Echo");
        m.append(args...);
        return client_.call(m);
    }
    void TearDown() override
    {
        // The client connection is closed first, so the server's process sees the hang-up and its
        // catch lets the thread end before the join.
        client_ = dbus::Bus();
        peer_.reset();
    }

    int serverFd_ = -1, clientFd_ = -1;
    std::unique_ptr<Peer> peer_;
    dbus::Bus client_;
};

TEST_F(Direct, ValuesRoundTripThroughBothEnds)
{
    // The server reads each value by its type and appends it again.
    serve([](dbus::Message& call, dbus::Message& reply) {
        // Elements of a braced list are evaluated left to right, so the reads consume the body in
        // the order it was sent.
        auto [x, t, d, b, s, o, as, dict, nested] =
            std::tuple{call.read<int64_t>(),
                       call.read<uint64_t>(),
                       call.read<double>(),
                       call.read<bool>(),
                       call.read<std::string>(),
                       call.read<dbus::ObjectPath>(),
                       call.read<std::vector<std::string>>(),
                       call.read<Dict>(),
                       call.read<Nested>()};
        Var v;
        // Var has a string alternative, so the variant sent below is read without a mismatch.
        call.readVariant(v);
        reply.append(x, t, d, b, s, o, as, dict, nested, v);
    });

    const int64_t x = std::numeric_limits<int64_t>::min();
    const uint64_t t = std::numeric_limits<uint64_t>::max();
    const double d = -1.0 / 3.0;
    // Non-ASCII bytes and embedded quotes must come back unchanged.
    const std::string s = "caf\xc3\xa9 \"quoted\"";
    const dbus::ObjectPath o("/xyz/openbmc_project/inventory/system");
    const std::vector<std::string> as = {"", "a", "b c"};
    const Dict dict = {{"one", 1}, {"min", std::numeric_limits<int32_t>::min()}};
    // A repeated key "first" and empty inner arrays, so order, duplicates and empty arrays are all
    // checked.
    const Nested nested = {{"first", {{1, "/a"}, {255, "/b/c"}}}, {"empty", {}}, {"first", {}}};
    auto reply = call(x, t, d, true, s, o, as, dict, nested, Var(std::string("variant")));

    // Trace: x t d b s o, as, Dict a{si}, Nested a{sa(yo)}, then the variant v.
    EXPECT_EQ(reply.signature(), "xtdbsoasa{si}a{sa(yo)}v");
    EXPECT_EQ(reply.read<int64_t>(), x);
    EXPECT_EQ(reply.read<uint64_t>(), t);
    EXPECT_EQ(reply.read<double>(), d);
    EXPECT_TRUE(reply.read<bool>());
    EXPECT_EQ(reply.read<std::string>(), s);
    EXPECT_EQ(reply.read<dbus::ObjectPath>(), o);
    EXPECT_EQ(reply.read<std::vector<std::string>>(), as);
    EXPECT_EQ(reply.read<Dict>(), dict);
    // Order and duplicate keys stay as sent.
    EXPECT_EQ(reply.read<Nested>(), nested);
    Var v;
    EXPECT_TRUE(reply.readVariant(v));
    EXPECT_EQ(v, Var(std::string("variant")));
    EXPECT_TRUE(reply.atEnd(true));
}

TEST_F(Direct, VariantsAreReadByTheirExactSignature)
{
    serve([](dbus::Message& call, dbus::Message& reply) {
        // Hands back each variant as it came.
        while (!call.atEnd(true))
        {
            auto [type, contents] = call.peek();
            // Re-reading and re-appending by the exact contained type keeps the reply's variants
            // as i, u, x and a{sv}.
            if (contents == "i")
                reply.append(std::variant<int32_t>(call.read<std::variant<int32_t>>()));
            else if (contents == "u")
                reply.append(std::variant<uint32_t>(call.read<std::variant<uint32_t>>()));
            else if (contents == "x")
                reply.append(std::variant<int64_t>(call.read<std::variant<int64_t>>()));
            else
                reply.append(std::variant<std::vector<std::pair<std::string, Var>>>(
                    call.read<std::variant<std::vector<std::pair<std::string, Var>>>>()));
        }
    });
    auto reply = call(
        std::variant<int32_t>(-5), std::variant<uint32_t>(5u), std::variant<int64_t>(7),
        std::variant<std::vector<std::pair<std::string, Var>>>(
            std::vector<std::pair<std::string, Var>>{{"n", int64_t{3}}, {"s", std::string("x")}}));
    // An int32 is none of int64 and string: no alternative, and the reader
    // moves past it.
    Var v = int64_t{99};
    EXPECT_FALSE(reply.readVariant(v));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
    // As with the int32, the mismatch leaves v as monostate and moves on to the next value.
    EXPECT_FALSE(reply.readVariant(v)) << "uint32 is no int64";
    // The third variant holds "x", which is Var's int64_t alternative.
    EXPECT_TRUE(reply.readVariant(v));
    EXPECT_EQ(v, Var(int64_t{7}));
    std::variant<std::monostate, std::vector<std::pair<std::string, Var>>> dict;
    // The a{sv} matches alternative 1; each inner variant then falls into Var as int64 or string.
    EXPECT_TRUE(reply.readVariant(dict));
    ASSERT_EQ(std::get<1>(dict).size(), 2u);
    EXPECT_EQ(std::get<1>(dict)[0].second, Var(int64_t{3}));
    EXPECT_EQ(std::get<1>(dict)[1].second, Var(std::string("x")));
    EXPECT_TRUE(reply.atEnd(true));
}

TEST_F(Direct, ReadingAnotherTypeThrows)
{
    serve(
        [](dbus::Message&, dbus::Message& reply) { reply.append(uint32_t{5}, std::string("s")); });
    auto reply = call();
    // The body starts with "u", so reading an "s" throws.
    EXPECT_THROW(reply.read<std::string>(), dbus::Error);
    auto again = call();
    // Reading "i" against "u" throws too, and the next line shows the failed read did not move
    // past the value.
    EXPECT_THROW(again.read<int32_t>(), dbus::Error);
    EXPECT_EQ(again.read<uint32_t>(), 5u);
}

} // namespace
