// A host and a client on the private bus, each on a connection of its own;
// the host runs its loop in a thread so the client's calls are synchronous.

#include <dbus/bus.hpp>
#include <dbus/object.hpp>
#include <dbus/properties.hpp>
#include <sim/bus_thread.hpp>
#include <sim/testlib.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// Every client call in these tests is addressed to this well-known name, which the host requests
// only after its setup has run.
constexpr const char* hostName = "xyz.openbmc_project.Test.Host";

// The host connection, with the objects and slots the tests make on it;
// they are dropped on the host's thread.
class Host
{
  public:
    // setup runs first, so anything it registers is already in place when the name is requested.
    explicit Host(std::function<void(dbus::Bus&)> setup) :
        thread_([setup](dbus::Bus& bus) {
            setup(bus);
            bus.requestName(hostName);
        })
    {}
    ~Host()
    {
        // objects_ is cleared before slots_, so an Object's destructor still finds any
        // ObjectManager slot and its removal signal goes out.
        run([this] {
            objects_.clear();
            slots_.clear();
        });
    }

    // Runs `f` on the host's thread and waits for it.
    void run(std::function<void()> f) { thread_.run(std::move(f)); }

    dbus::Bus& bus() { return thread_.bus(); }
    // Public so that lambdas passed to run can fill these from the host's thread.
    std::vector<std::unique_ptr<dbus::Object>> objects_;
    std::vector<dbus::Slot> slots_;

  private:
    sim::BusThread thread_;
};

// Processes the client's bus until `done` holds or 5 s pass.
bool waitFor(dbus::Bus& bus, const std::function<bool()>& done)
{
    // The deadline keeps a lost signal from hanging the test; the caller asserts on the false
    // result.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // wait is entered only after process finds nothing to do, so queued messages are handled
        // before the loop sleeps.
        if (!bus.process())
            bus.wait(10'000);
    }
    return true;
}

using Value = std::variant<std::vector<std::tuple<std::string, std::string, std::string>>,
                           std::vector<std::string>, std::vector<double>, std::string, int64_t,
                           uint64_t, double, int32_t, uint32_t, int16_t, uint16_t, uint8_t, bool,
                           std::vector<uint32_t>, std::vector<uint16_t>>;

TEST(Bus, TypedValuesRoundTrip)
{
    // Empty setup: each test registers what it needs through run afterwards.
    Host host([](dbus::Bus&) {});
    host.run([&] {
        // Echoes the body of every call back.
        host.slots_.push_back(host.bus().addObjectHandler("/echo", [](dbus::Message& call) {
            dbus::Message reply = call.newMethodReturn();
            // With true, the whole body of the call is copied, so the reply has exactly the call's
            // signature.
            dbus::check(sd_bus_message_copy(reply.get(), call.get(), true), "copy");
            // A null bus sends the reply on the bus the message belongs to.
            dbus::check(sd_bus_send(nullptr, reply.get(), nullptr), "send");
            return true;
        }));
    });

    auto client = dbus::Bus::openSystem();
    using Dict = std::vector<std::pair<std::string, Value>>;
    // The duplicate key "A" checks that a vector of pairs keeps both entries, and in order.
    Dict dict{
        {"A", int32_t{1}},
        {"B", std::string("x")},
        {"A", int32_t{2}},
        {"T", std::vector<std::tuple<std::string, std::string, std::string>>{{"a", "b", "c"}}}};
    std::map<std::string, uint16_t> map{{"k", 7}, {"j", 9}};
    // Each integer type at an extreme, so that any narrowing or sign loss would show.
    auto tuple = std::make_tuple(uint8_t{255}, int16_t{-2}, uint16_t{65535}, int64_t{INT64_MIN},
                                 uint64_t{UINT64_MAX}, 3.25, true, dbus::ObjectPath("/a/b"));
    std::vector<std::string> list{"one", "", "three"};

    auto reply = client.callMethod(hostName, "/echo", "t.Echo", "Echo", dict, map, tuple, list,
                                   "text", false);
    // Trace: dict a{sv}, map a{sq}, tuple (ynqxtdbo), list as, then "text" as s and false as b.
    EXPECT_EQ(reply.signature(), "a{sv}a{sq}(ynqxtdbo)assb");
    auto dictBack = reply.read<Dict>();
    ASSERT_EQ(dictBack.size(), 4u);
    EXPECT_EQ(dictBack, dict); // order and duplicates kept
    EXPECT_EQ(reply.read<decltype(map)>(), map);
    EXPECT_EQ(reply.read<decltype(tuple)>(), tuple);
    EXPECT_EQ(reply.read<decltype(list)>(), list);
    std::string text;
    bool flag = true;
    reply.read(text, flag);
    EXPECT_EQ(text, "text");
    EXPECT_FALSE(flag);
    EXPECT_TRUE(reply.atEnd(true));

    // A map keeps the later of duplicate keys.
    auto again = client.callMethod(hostName, "/echo", "t.Echo", "Echo", dict);
    // Reading the same a{sv} into a std::map lets the second "A" (value 2) overwrite the first.
    auto asMap = again.read<std::map<std::string, Value>>();
    EXPECT_EQ(asMap.at("A"), Value(int32_t{2}));

    // Reading a value of another type fails with the exception.
    auto wrong = client.callMethod(hostName, "/echo", "t.Echo", "Echo", uint32_t{5});
    // The body is a single "u", so reading an "s" fails.
    EXPECT_THROW(wrong.read<std::string>(), dbus::Error);
}

TEST(Bus, VariantIsReadByItsExactSignature)
{
    Host host([](dbus::Bus&) {});
    host.run([&] {
        // Both t.A and t.B have a "Name", with different types, for the all-interfaces case below.
        auto obj = std::make_unique<dbus::Object>(host.bus(), "/obj");
        auto& a = obj->add("t.A");
        a.property<int16_t>("Short", -3);
        a.property<uint16_t>("UShort", 3);
        a.property<std::vector<dbus::ObjectPath>>("Paths", {"/p"});
        a.property<std::vector<std::tuple<std::string, std::string, std::string>>>(
            "Triples", {{"1", "2", "3"}});
        a.property<std::string>("Name", "a");
        obj->add("t.B").property<uint8_t>("Name", 9);
        obj->publish(false);
        host.objects_.push_back(std::move(obj));
    });

    auto client = dbus::Bus::openSystem();
    auto all = dbus::getAllProperties<Value>(client, hostName, "/obj", "t.A");
    // GetAll on t.A returns its five properties in the order they were added.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0], (std::pair<std::string, Value>{"Short", int16_t{-3}}));
    EXPECT_EQ(all[1], (std::pair<std::string, Value>{"UShort", uint16_t{3}}));
    // "ao" is none of the alternatives: skipped, default-constructed.
    EXPECT_EQ(all[2].first, "Paths");
    EXPECT_EQ(all[2].second.index(), 0u);
    EXPECT_TRUE(std::get<0>(all[2].second).empty());
    // Triples is a(sss), the type of alternative 0, so it is read with its single element.
    EXPECT_EQ(std::get<0>(all[3].second).size(), 1u);
    EXPECT_EQ(all[4], (std::pair<std::string, Value>{"Name", std::string("a")}));

    // All interfaces: both "Name"s are kept, so the caller can let the later
    // one win.
    auto every = dbus::getAllProperties<Value>(client, hostName, "/obj", "");
    // Five from t.A plus one from t.B.
    ASSERT_EQ(every.size(), 6u);
    std::vector<Value> names;
    for (auto& [name, value] : every)
        if (name == "Name")
            names.push_back(value);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), Value(uint8_t{9})), names.end());

    auto reply =
        client.callMethod(hostName, "/obj", dbus::propertiesInterface, "Get", "t.A", "Paths");
    std::variant<std::monostate, std::string> v;
    // Inside the Get reply the variant holds "ao", which matches neither alternative, so false is
    // returned and v stays monostate.
    EXPECT_FALSE(reply.readVariant(v));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
    EXPECT_TRUE(reply.atEnd(true));

    EXPECT_EQ(dbus::getProperty<int16_t>(client, hostName, "/obj", "t.A", "Short"), -3);
    // Short is sent as "n"; reading it as uint16 ("q") does not match, so it throws.
    EXPECT_THROW(dbus::getProperty<uint16_t>(client, hostName, "/obj", "t.A", "Short"),
                 dbus::Error);
}

TEST(Bus, PropertiesChangedOnlyOnChange)
{
    std::vector<bool> hookSaw;
    // The handle is made on the host's thread inside run, so it lives here to stay reachable from
    // the later run call.
    std::optional<dbus::HostedProperty<double>> value;
    Host host([](dbus::Bus&) {});
    host.run([&] {
        auto obj = std::make_unique<dbus::Object>(host.bus(), "/led");
        auto& led = obj->add("t.Led");
        // The hook records every value written, whether or not the value changes.
        led.writableProperty<bool>("Asserted", false, [&](const bool& v) { hookSaw.push_back(v); });
        value = led.property<double>("Value", 1.5);
        obj->publish(false);
        host.objects_.push_back(std::move(obj));
    });

    auto client = dbus::Bus::openSystem();
    std::vector<std::pair<std::string, Value>> changes;
    auto match =
        client.addMatch("type='signal',interface='org.freedesktop.DBus.Properties',"
                        "member='PropertiesChanged',path='/led'",
                        [&](dbus::Message& m) {
                            // The interface name comes first and must be read to reach the
                            // changed-property dictionary; the invalidated list after it is not
                            // read.
                            auto iface = m.read<std::string>();
                            for (auto& c : m.read<std::vector<std::pair<std::string, Value>>>())
                                changes.push_back(c);
                        });
    // A round trip so the match is in place before anything changes.
    client.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId");

    host.run([&] {
        // Setting the same 1.5 reports no change and sends nothing; 2.5 is a change and sends one
        // signal.
        EXPECT_FALSE(value->set(1.5));
        EXPECT_TRUE(value->set(2.5));
    });
    // Asserted is already false: the hook sees false, but no signal is sent, which is why only two
    // changes are expected.
    dbus::setProperty(client, hostName, "/led", "t.Led", "Asserted", false);
    dbus::setProperty(client, hostName, "/led", "t.Led", "Asserted", true);
    ASSERT_TRUE(waitFor(client, [&] { return changes.size() >= 2; }));
    EXPECT_EQ(changes[0], (std::pair<std::string, Value>{"Value", 2.5}));
    EXPECT_EQ(changes[1], (std::pair<std::string, Value>{"Asserted", true}));
    EXPECT_EQ(hookSaw, (std::vector<bool>{false, true}));
    EXPECT_TRUE(dbus::getProperty<bool>(client, hostName, "/led", "t.Led", "Asserted"));

    // A read-only property refuses a Set.
    EXPECT_THROW(dbus::setProperty(client, hostName, "/led", "t.Led", "Value", 3.0), dbus::Error);
    // Another round trip, then the queue is drained, so any stray signal from the refused Set
    // would have been counted.
    client.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId");
    while (client.process())
        ;
    EXPECT_EQ(changes.size(), 2u);
}

TEST(Bus, InterfacesAddedAndRemovedUnderObjectManager)
{
    Host host([](dbus::Bus&) {});
    // The ObjectManager at /xyz/test makes publish below announce objects under it with
    // InterfacesAdded.
    host.run([&] { host.slots_.push_back(host.bus().addObjectManager("/xyz/test")); });

    auto client = dbus::Bus::openSystem();
    std::vector<std::string> added, removed;
    std::string addedPath;
    double addedValue = 0;
    auto onAdded = client.addMatch(
        "type='signal',interface='org.freedesktop.DBus.ObjectManager',"
        "member='InterfacesAdded'",
        [&](dbus::Message& m) {
            addedPath = m.read<dbus::ObjectPath>().str;
            auto ifaces = m.read<
                std::vector<std::pair<std::string, std::vector<std::pair<std::string, Value>>>>>();
            for (auto& [name, props] : ifaces)
            {
                added.push_back(name);
                for (auto& [p, v] : props)
                    if (p == "Value")
                        addedValue = std::get<double>(v);
            }
        });
    auto onRemoved = client.addMatch("type='signal',interface='org.freedesktop.DBus.ObjectManager',"
                                     "member='InterfacesRemoved'",
                                     [&](dbus::Message& m) {
                                         m.read<dbus::ObjectPath>();
                                         removed = m.read<std::vector<std::string>>();
                                     });
    // Round trip so both matches are in place before the host publishes.
    client.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId");

    host.run([&] {
        auto obj = std::make_unique<dbus::Object>(host.bus(), "/xyz/test/s0");
        auto value = obj->add("xyz.openbmc_project.Sensor.Value").property<double>("Value", 0.0);
        auto& critical = obj->add("xyz.openbmc_project.Sensor.Threshold.Critical");
        critical.property<bool>("CriticalAlarmHigh", false);
        critical.signal("CriticalHighAlarmAsserted", "d");
        // object_ is still null, so emitPropertyChanged returns at once; 35 reaches the client
        // only inside InterfacesAdded.
        value.set(35.0); // before publishing: no signal of its own
        // With an ObjectManager above the path, object-added succeeds and announced_ is set.
        obj->publish();
        host.objects_.push_back(std::move(obj));
    });
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    ASSERT_TRUE(waitFor(client, [&] { return !added.empty(); }));
    EXPECT_EQ(addedPath, "/xyz/test/s0");
    EXPECT_TRUE(has(added, "xyz.openbmc_project.Sensor.Value"));
    EXPECT_TRUE(has(added, "xyz.openbmc_project.Sensor.Threshold.Critical"));
    EXPECT_EQ(addedValue, 35.0);

    // A second ObjectManager client sees the object too.
    auto objects = client.callMethod(hostName, "/xyz/test", "org.freedesktop.DBus.ObjectManager",
                                     "GetManagedObjects");
    auto managed = objects.read<
        std::map<dbus::ObjectPath, std::map<std::string, std::map<std::string, Value>>>>();
    // The reply is read into a map keyed by path, so exactly one entry for s0 must be present.
    ASSERT_EQ(managed.count(dbus::ObjectPath("/xyz/test/s0")), 1u);

    // Signals of a hosted interface.
    double signalled = 0;
    auto onAlarm = client.addMatch("type='signal',member='CriticalHighAlarmAsserted'",
                                   [&](dbus::Message& m) { signalled = m.read<double>(); });
    // Round trip so the new match is active before the signal is emitted.
    client.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId");
    host.run([&] {
        host.objects_[0]
            ->interface("xyz.openbmc_project.Sensor.Threshold.Critical")
            .emit("CriticalHighAlarmAsserted", 35.0);
    });
    ASSERT_TRUE(waitFor(client, [&] { return signalled != 0; }));
    EXPECT_EQ(signalled, 35.0);

    // Destroying the announced object emits object-removed, which lists both of its interfaces.
    host.run([&] { host.objects_.clear(); });
    ASSERT_TRUE(waitFor(client, [&] { return !removed.empty(); }));
    EXPECT_TRUE(has(removed, "xyz.openbmc_project.Sensor.Value"));
    EXPECT_TRUE(has(removed, "xyz.openbmc_project.Sensor.Threshold.Critical"));
    // With the vtables gone, a Get on the old path fails.
    EXPECT_THROW(dbus::getProperty<double>(client, hostName, "/xyz/test/s0",
                                           "xyz.openbmc_project.Sensor.Value", "Value"),
                 dbus::Error);
}

TEST(Bus, ErrorRepliesSurfaceAsTheException)
{
    Host host([](dbus::Bus&) {});
    host.run([&] {
        auto obj = std::make_unique<dbus::Object>(host.bus(), "/m");
        obj->add("t.M")
            .method("Refuse", "s", "",
                    [](dbus::Message& call, dbus::Message&) {
                        throw dbus::Error("xyz.openbmc_project.Common.Error.InvalidArgument",
                                          "bad " + call.read<std::string>());
                    })
            .method("Add", "ii", "i", [](dbus::Message& call, dbus::Message& reply) {
                auto a = call.read<int32_t>();
                auto b = call.read<int32_t>();
                reply.append(a + b);
            });
        obj->publish(); // no ObjectManager: registered, nothing announced
        host.objects_.push_back(std::move(obj));
    });

    auto client = dbus::Bus::openSystem();
    // 2 + 40, read back as the method's "i" output.
    EXPECT_EQ(client.callMethod(hostName, "/m", "t.M", "Add", 2, 40).read<int32_t>(), 42);
    try
    {
        client.callMethod(hostName, "/m", "t.M", "Refuse", "x");
        FAIL() << "no exception";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "xyz.openbmc_project.Common.Error.InvalidArgument");
        EXPECT_EQ(e.message(), "bad x");
        // On the client the error is rebuilt from the reply, and positive() rules out zero
        // whatever errno the name maps to.
        EXPECT_GT(e.errnoValue(), 0);
    }
    try
    {
        // No connection owns this name, so the bus daemon answers with ServiceUnknown.
        client.callMethod("xyz.openbmc_project.Absent", "/", "t.M", "Add", 1, 2);
        FAIL() << "no exception";
    }
    catch (const dbus::Error& e)
    {
        EXPECT_EQ(e.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
    }
    // A wrong argument signature is refused by sd-bus itself.
    EXPECT_THROW(client.callMethod(hostName, "/m", "t.M", "Add", "2"), dbus::Error);
}

TEST(Bus, DefaultSystemBusIsShared)
{
    auto a = dbus::Bus::defaultSystem();
    auto b = dbus::Bus::defaultSystem();
    // Both calls return the same underlying connection.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(a.uniqueName().empty());
}

} // namespace

TEST(Bus, AFailingSignalHandlerIsJournalledAndTheLoopGoesOn)
{
    Host host([](dbus::Bus&) {});
    auto client = dbus::Bus::openSystem();
    int handled = 0;
    // The handler throws on every signal, so the only proof that the loop survives is that the
    // second tick is counted.
    auto failing =
        client.addMatch("type='signal',interface='t.Signal',member='Tick'", [&](dbus::Message&) {
            ++handled;
            throw std::runtime_error("handler refused the tick");
        });
    // Round trip so the match is active before the ticks are emitted.
    client.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetId");
    host.run([&] {
        host.bus().emitSignal("/ticker", "t.Signal", "Tick", int32_t{1});
        host.bus().emitSignal("/ticker", "t.Signal", "Tick", int32_t{2});
    });
    // handled reaching 2 shows that the first throw did not stop dispatch.
    ASSERT_TRUE(waitFor(client, [&] { return handled == 2; }));
    auto entry = sim::waitForJournalMessage("Signal handler failed");
    ASSERT_FALSE(entry.is_null());
    // The journal entry carries the exception text and the member and path of the signal that
    // failed.
    EXPECT_EQ(entry["WHAT"], "handler refused the tick");
    EXPECT_EQ(entry["MEMBER"], "Tick");
    EXPECT_EQ(entry["OBJ_PATH"], "/ticker");
}
