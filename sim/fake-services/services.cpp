/*
 * Hosts the fixture on the bus. start gives each non-absent service, and the mapper when hosted, a
 * connection of its own, registers the object-manager, object and mapper handlers, and requests
 * the names last. Each handler logs the call through logCall, gathers the faults whose member list
 * covers it, builds a normal reply and passes it to answer, which turns it into an error or delays
 * it as the faults say. Handlers keep pointers into fixture_'s vectors, and Set writes property
 * values through them, so those vectors must keep their size after start. The mapper answers from
 * the same fixture and skips absent services.
 */
#include "services.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fake
{

namespace
{

constexpr const char* propertiesIface = "org.freedesktop.DBus.Properties";
constexpr const char* mapperName = "xyz.openbmc_project.ObjectMapper";
constexpr const char* mapperPath = "/xyz/openbmc_project/object_mapper";
constexpr const char* unknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
constexpr const char* unknownInterface = "org.freedesktop.DBus.Error.UnknownInterface";
constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// Keeps only faults whose "on" list covers the member. Callers add the object fault first and the
// method or property faults after it, and that order decides which error wins in answer.
void addFault(std::vector<const Fault*>& faults, const std::optional<Fault>& f,
              const std::string& member)
{
    if (f && f->appliesTo(member))
        faults.push_back(&*f);
}

// Fires once the delay has passed. With a null bus, sd_bus_send uses the bus the message belongs
// to.
int sendLater(sd_event_source*, uint64_t, void* userdata)
{
    auto* m = static_cast<dbus::Message*>(userdata);
    sd_bus_send(nullptr, m->get(), nullptr);
    return 0;
}

// Runs as the event source's destroy callback, so the held reply is freed whether or not it was
// sent.
void freeMessage(void* userdata)
{
    delete static_cast<dbus::Message*>(userdata);
}

bool under(const std::string& path, std::string root, int32_t depth)
{
    // Like the platform's mapper, a root with a trailing "/" means the same
    // subtree as without it.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // Returns true when path lies strictly below root and at most depth levels down; depth 0 or
    // less means any depth. Example: for root "/a/" and path "/a/b/c", rel is "b/c", which is one
    // slash and two levels, so depth 1 fails and depth 2 passes. The root itself is not under
    // itself, and "/ab" is not under "/a".
    std::string rel;
    if (root == "/" || root.empty())
    {
        if (path == "/")
            return false;
        rel = path.substr(1);
    }
    else
    {
        if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
            path[root.size()] != '/')
            return false;
        rel = path.substr(root.size() + 1);
    }
    if (depth <= 0)
        return true;
    return std::count(rel.begin(), rel.end(), '/') + 1 <= depth;
}

bool matches(const std::vector<std::string>& have, const std::vector<std::string>& wanted)
{
    // An empty filter accepts every object; otherwise one shared interface is enough.
    if (wanted.empty())
        return true;
    for (const auto& w : wanted)
        if (std::find(have.begin(), have.end(), w) != have.end())
            return true;
    return false;
}

std::vector<std::string> interfaceNames(const ObjectDef& obj)
{
    // Keeps fixture order and drops repeated interface names.
    std::vector<std::string> names;
    for (const auto& i : obj.interfaces)
        if (std::find(names.begin(), names.end(), i.name) == names.end())
            names.push_back(i.name);
    return names;
}

} // namespace

CallLog::CallLog(const std::string& path)
{
    // An empty path opens nothing; an open failure throws with errno.
    if (path.empty())
        return;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw dbus::Error(-errno, "open log " + path);
}

CallLog::~CallLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void CallLog::write(const Json& entry)
{
    if (fd_ < 0)
        return;
    // Non-UTF-8 text in decoded arguments is replaced instead of making dump throw.
    std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    // O_APPEND: one write per line keeps lines whole.
    if (::write(fd_, line.data(), line.size()) < 0)
        perror("fake-services: log");
}

Services::Services(Fixture fixture, sd_event* event, CallLog& log) :
    fixture_(std::move(fixture)), event_(event), log_(log)
{}

void Services::validate(dbus::Bus& bus)
{
    // Checks each property value, each wrongValue and each method reply item by appending it to a
    // scratch signal that is never sent, because appendJson does the type check. A mismatch throws
    // with the service, path, interface and member. A method's reply must have exactly one item
    // for each complete type of its out signature.
    for (auto& svc : fixture_.services)
        for (auto& obj : svc.objects)
            for (auto& iface : obj.interfaces)
            {
                std::string where = svc.name + " " + obj.path + " " + iface.name + " ";
                auto check = [&](const std::string& sig, const Json& v, const std::string& what) {
                    try
                    {
                        auto m = bus.newSignal("/", "fake.Check", "Check");
                        appendJson(m, sig, v);
                    }
                    catch (const std::exception& e)
                    {
                        throw std::invalid_argument(where + what + ": " + e.what());
                    }
                };
                for (auto& p : iface.properties)
                {
                    check(p.type, p.value, p.name);
                    if (p.fault && p.fault->wrongType)
                        check(*p.fault->wrongType, p.fault->wrongValue, p.name + " wrongValue");
                }
                for (auto& m : iface.methods)
                {
                    auto types = splitSignature(m.out);
                    if (!m.reply.is_array() || m.reply.size() != types.size())
                        throw std::invalid_argument(where + m.name + ": reply does not match " +
                                                    m.out);
                    for (std::size_t i = 0; i < types.size(); ++i)
                        check(types[i], m.reply[i], m.name + " reply");
                }
            }
}

void Services::start()
{
    bool first = true;
    // Validation runs once, on whichever connection opens first, before any handler is added. A
    // bad fixture therefore fails before anything is served, provided at least one connection
    // opens.
    auto connect = [&](const std::string& name) -> Connection& {
        auto c = std::make_unique<Connection>();
        c->name = name;
        c->bus = dbus::Bus::openSystem();
        if (first)
        {
            validate(c->bus);
            first = false;
        }
        c->bus.attachEvent(event_);
        connections_.push_back(std::move(c));
        return *connections_.back();
    };

    for (auto& svc : fixture_.services)
    {
        if (svc.absent)
            continue;
        Connection& conn = connect(svc.name);
        // Object managers first; the object at the same path leaves them
        // their call.
        for (auto& om : svc.objectManagers)
        {
            const ServiceDef* sv = &svc;
            const ObjectManagerDef* m = &om;
            conn.slots.push_back(
                conn.bus.addObjectHandler(om.path, [this, sv, m](dbus::Message& call) {
                    return onObjectManager(*sv, *m, call);
                }));
        }
        std::vector<std::string> paths;
        for (auto& obj : svc.objects)
        {
            // One handler per path, even when the fixture lists a path twice
            // for the same service: the handler serves every entry.
            if (std::find(paths.begin(), paths.end(), obj.path) != paths.end())
                throw std::invalid_argument(svc.name + ": object " + obj.path + " listed twice");
            paths.push_back(obj.path);
            // The service name is captured by value and the object by pointer, so Set can change
            // its stored property values.
            std::string name = svc.name;
            ObjectDef* o = &obj;
            conn.slots.push_back(conn.bus.addObjectHandler(
                obj.path, [this, name, o](dbus::Message& m) { return onObject(name, *o, m); }));
        }
    }
    if (fixture_.mapper.hosted)
    {
        // The mapper gets its own connection and name, after all the services.
        Connection& conn = connect(mapperName);
        conn.slots.push_back(conn.bus.addObjectHandler(
            mapperPath, [this](dbus::Message& m) { return onMapper(m); }));
    }
    // Names last, so a peer that sees a name finds its objects complete.
    for (auto& c : connections_)
        c->bus.requestName(c->name);
}

void Services::logCall(const std::string& service, dbus::Message& call)
{
    // Writes one JSON line per call. Arguments that fail to decode are logged as [], with
    // decodeError set.
    Json entry{{"service", service},
               {"path", call.path()},
               {"interface", call.interface()},
               {"member", call.member()},
               {"signature", call.signature()}};
    try
    {
        entry["args"] = decodeAll(call);
    }
    catch (const std::exception& e)
    {
        entry["args"] = Json::array();
        entry["decodeError"] = e.what();
    }
    // Rewinds so the handler reads the arguments from the start after logging has consumed them.
    call.rewind();
    log_.write(entry);
}

void Services::answer(dbus::Message& call, dbus::Message reply,
                      const std::vector<const Fault*>& faults)
{
    // The longest delay among the faults applies, and only the first fault with an error name
    // replaces the reply. Example: an object fault with delay 200 and a property fault with error
    // X and delay 50 send error X after 200 ms.
    unsigned delay = 0;
    bool failed = false;
    for (const Fault* f : faults)
    {
        delay = std::max(delay, f->delayMs);
        if (f->error && !failed)
        {
            reply = call.newMethodError(dbus::Error(*f->error, f->message));
            failed = true;
        }
    }
    if (delay == 0)
    {
        dbus::check(sd_bus_send(nullptr, reply.get(), nullptr), "send reply");
        return;
    }
    // The reply moves to the heap for the timer. The source is made floating so the loop owns it,
    // and the destroy callback frees the message.
    auto* held = new dbus::Message(std::move(reply));
    sd_event_source* src = nullptr;
    // The delay in milliseconds times 1000 gives the relative time in microseconds.
    int r = sd_event_add_time_relative(event_, &src, CLOCK_MONOTONIC, uint64_t{delay} * 1000, 0,
                                       sendLater, held);
    if (r < 0)
    {
        delete held;
        throw dbus::Error(r, "delay reply");
    }
    sd_event_source_set_destroy_callback(src, freeMessage);
    sd_event_source_set_floating(src, 1);
    sd_event_source_unref(src);
}

bool Services::onObject(const std::string& service, ObjectDef& obj, dbus::Message& call)
{
    // Signals and replies at the path fall through unhandled.
    if (!call.isMethodCall(nullptr, nullptr))
        return false;
    std::string iface = call.interface();
    std::string member = call.member();
    // Introspection and Peer are left to sd-bus.
    if (iface == "org.freedesktop.DBus.Introspectable" || iface == "org.freedesktop.DBus.Peer" ||
        iface == "org.freedesktop.DBus.ObjectManager")
        return false;
    // Every call that gets past this point is logged, including unknown members. The object fault
    // is matched against the member name, for example "Get" for a Properties call.
    logCall(service, call);

    std::vector<const Fault*> faults;
    addFault(faults, obj.fault, member);
    if (iface == propertiesIface)
    {
        // Properties calls are served with the connection that owns this service's name, so a
        // PropertiesChanged signal comes from that name.
        for (auto& c : connections_)
            if (c->name == service)
                return onProperties(*c, obj, call, faults);
        return false;
    }
    for (auto& i : obj.interfaces)
    {
        // A call with no interface, which D-Bus allows, takes the first method of that name on any
        // interface.
        if (!iface.empty() && i.name != iface)
            continue;
        for (auto& m : i.methods)
        {
            if (m.name != member)
                continue;
            // The call's signature must equal the method's in signature exactly, for example "syy"
            // for IpmiSelAddWarn.
            if (call.signature() != m.in)
                throw dbus::Error(invalidArgs,
                                  "expected arguments " + m.in + ", got " + call.signature());
            addFault(faults, m.fault, member);
            auto reply = call.newMethodReturn();
            // Reply items are written one per complete type of out, in order.
            auto types = splitSignature(m.out);
            for (std::size_t k = 0; k < types.size(); ++k)
                appendJson(reply, types[k], m.reply[k]);
            answer(call, std::move(reply), faults);
            return true;
        }
    }
    throw dbus::Error("org.freedesktop.DBus.Error.UnknownMethod",
                      "no method " + member + " on " + iface);
}

bool Services::onProperties(Connection& conn, ObjectDef& obj, dbus::Message& call,
                            std::vector<const Fault*>& faults)
{
    std::string member = call.member();
    // Looks up a property by interface and name; an empty interface searches all of them. It
    // throws UnknownInterface when no interface matched and UnknownProperty when an interface
    // matched but lacked the property.
    auto find = [&](const std::string& iface,
                    const std::string& name) -> std::pair<InterfaceDef*, PropertyDef*> {
        bool sawInterface = false;
        for (auto& i : obj.interfaces)
        {
            if (!iface.empty() && i.name != iface)
                continue;
            sawInterface = true;
            for (auto& p : i.properties)
                if (p.name == name)
                    return {&i, &p};
        }
        if (!sawInterface)
            throw dbus::Error(unknownInterface, "no interface " + iface);
        throw dbus::Error(unknownProperty, "no property " + name);
    };
    // Writes the property inside a variant. A wrongType fault that covers forMember swaps in its
    // type and value, so a Get can return, for example, a string for a property declared "u".
    auto appendValue = [](dbus::Message& m, const PropertyDef& p, const std::string& forMember) {
        const bool wrong = p.fault && p.fault->wrongType && p.fault->appliesTo(forMember);
        const std::string& sig = wrong ? *p.fault->wrongType : p.type;
        m.openContainer('v', sig.c_str());
        appendJson(m, sig, wrong ? p.fault->wrongValue : p.value);
        m.closeContainer();
    };

    if (member == "Get")
    {
        auto iface = call.read<std::string>();
        auto name = call.read<std::string>();
        auto [i, p] = find(iface, name);
        addFault(faults, p->fault, member);
        auto reply = call.newMethodReturn();
        appendValue(reply, *p, member);
        answer(call, std::move(reply), faults);
        return true;
    }
    if (member == "GetAll")
    {
        auto iface = call.read<std::string>();
        auto reply = call.newMethodReturn();
        reply.openContainer('a', "{sv}");
        // With an empty interface name, every interface's properties go into one dict and the
        // unknown-interface error cannot arise.
        bool sawInterface = iface.empty();
        for (auto& i : obj.interfaces)
        {
            if (!iface.empty() && i.name != iface)
                continue;
            sawInterface = true;
            for (auto& p : i.properties)
            {
                // Any property fault that covers GetAll joins the list, so one faulty property can
                // delay or fail the whole reply.
                addFault(faults, p.fault, member);
                reply.openContainer('e', "sv");
                reply.append(p.name);
                appendValue(reply, p, member);
                reply.closeContainer();
            }
        }
        reply.closeContainer();
        // The check comes after the reply is built, and the built reply is dropped when it throws.
        if (!sawInterface)
            throw dbus::Error(unknownInterface, "no interface " + iface);
        answer(call, std::move(reply), faults);
        return true;
    }
    if (member == "Set")
    {
        auto iface = call.read<std::string>();
        auto name = call.read<std::string>();
        auto [i, p] = find(iface, name);
        addFault(faults, p->fault, member);
        // A Set covered by an error fault gets that error before writability, type or value are
        // looked at, so the stored value stays as it was.
        for (const Fault* f : faults)
            if (f->error)
            {
                answer(call, call.newMethodReturn(), faults);
                return true;
            }
        if (!p->writable)
            throw dbus::Error("org.freedesktop.DBus.Error.PropertyReadOnly",
                              "property " + name + " is read-only");
        auto [type, contents] = call.peek();
        // The variant must carry exactly the declared type, so "u" sent for a property declared
        // "i" is rejected.
        if (type != 'v' || contents != p->type)
            throw dbus::Error(invalidArgs,
                              "property " + name + " has type " + p->type + ", not " + contents);
        Json value = decodeOne(call);
        // Back to the typed form: dicts decode as [key, value] pairs, which
        // appendJson takes as well.
        if (value != p->value)
        {
            // Only a real change stores the value and emits PropertiesChanged from the owning
            // connection, with the one changed property and an empty invalidated list. The value
            // goes through appendValue, so a wrongType fault covering "PropertiesChanged" applies
            // to the signal too.
            p->value = value;
            auto sig = conn.bus.newSignal(obj.path, propertiesIface, "PropertiesChanged");
            sig.append(i->name);
            sig.openContainer('a', "{sv}");
            sig.openContainer('e', "sv");
            sig.append(p->name);
            appendValue(sig, *p, "PropertiesChanged");
            sig.closeContainer();
            sig.closeContainer();
            sig.append(std::vector<std::string>{});
            conn.bus.send(sig);
        }
        // The Set reply still goes through answer, so a delay-only fault holds the reply back even
        // though the value and the signal have already taken effect.
        answer(call, call.newMethodReturn(), faults);
        return true;
    }
    throw dbus::Error("org.freedesktop.DBus.Error.UnknownMethod", "no method " + member);
}

std::vector<std::pair<std::string, Services::ServiceMap>>
Services::subTree(const std::string& root, int32_t depth,
                  const std::vector<std::string>& interfaces) const
{
    // Groups matching objects by path in first-seen order. A path served by several services lists
    // each of them with all its interface names, not only the wanted ones.
    std::vector<std::pair<std::string, ServiceMap>> out;
    for (const auto& svc : fixture_.services)
    {
        if (svc.absent)
            continue;
        for (const auto& obj : svc.objects)
        {
            if (!under(obj.path, root, depth))
                continue;
            auto names = interfaceNames(obj);
            if (!matches(names, interfaces))
                continue;
            auto it =
                std::find_if(out.begin(), out.end(), [&](auto& e) { return e.first == obj.path; });
            if (it == out.end())
            {
                out.push_back({obj.path, {}});
                it = out.end() - 1;
            }
            it->second.push_back({svc.name, names});
        }
    }
    return out;
}

Services::ServiceMap Services::owners(const std::string& path,
                                      const std::vector<std::string>& interfaces) const
{
    ServiceMap out;
    for (const auto& svc : fixture_.services)
    {
        if (svc.absent)
            continue;
        for (const auto& obj : svc.objects)
        {
            auto names = interfaceNames(obj);
            // The path must match exactly; the caller turns an empty result into ResourceNotFound.
            if (obj.path == path && matches(names, interfaces))
                out.push_back({svc.name, names});
        }
    }
    return out;
}

bool Services::onObjectManager(const ServiceDef& svc, const ObjectManagerDef& om,
                               dbus::Message& call)
{
    // Only GetManagedObjects is answered here; any other call returns false and passes on.
    if (!call.isMethodCall("org.freedesktop.DBus.ObjectManager", "GetManagedObjects"))
        return false;
    logCall(svc.name, call);
    std::vector<const Fault*> faults;
    addFault(faults, om.fault, "GetManagedObjects");
    auto reply = call.newMethodReturn();
    reply.openContainer('a', "{oa{sa{sv}}}");
    for (const auto& obj : svc.objects)
    {
        // Lists every object of this service strictly below the manager path, with all properties
        // at their stored types, so wrongType faults do not apply here. An object at the manager's
        // own path is left out.
        if (!under(obj.path, om.path, 0))
            continue;
        reply.openContainer('e', "oa{sa{sv}}");
        reply.append(dbus::ObjectPath(obj.path));
        reply.openContainer('a', "{sa{sv}}");
        for (const auto& iface : obj.interfaces)
        {
            reply.openContainer('e', "sa{sv}");
            reply.append(iface.name);
            reply.openContainer('a', "{sv}");
            for (const auto& p : iface.properties)
            {
                reply.openContainer('e', "sv");
                reply.append(p.name);
                reply.openContainer('v', p.type.c_str());
                appendJson(reply, p.type, p.value);
                reply.closeContainer();
                reply.closeContainer();
            }
            reply.closeContainer();
            reply.closeContainer();
        }
        reply.closeContainer();
        reply.closeContainer();
    }
    reply.closeContainer();
    answer(call, std::move(reply), faults);
    return true;
}

bool Services::onMapper(dbus::Message& call)
{
    if (!call.isMethodCall(nullptr, nullptr))
        return false;
    std::string iface = call.interface();
    if (iface == "org.freedesktop.DBus.Introspectable" || iface == "org.freedesktop.DBus.Peer")
        return false;
    logCall(mapperName, call);
    std::string member = call.member();
    std::vector<const Fault*> faults;
    // The mapper fault is collected before the checks, but an error thrown below skips answer, so
    // fault delays and errors apply only to calls that would succeed.
    addFault(faults, fixture_.mapper.fault, member);
    if (iface != "xyz.openbmc_project.ObjectMapper")
        throw dbus::Error("org.freedesktop.DBus.Error.UnknownMethod",
                          "no method " + member + " on " + iface);
    auto reply = call.newMethodReturn();
    if (member == "GetSubTree" || member == "GetSubTreePaths")
    {
        if (call.signature() != "sias")
            throw dbus::Error(invalidArgs, "expected sias");
        auto root = call.read<std::string>();
        auto depth = call.read<int32_t>();
        auto wanted = call.read<std::vector<std::string>>();
        auto tree = subTree(root, depth, wanted);
        // GetSubTreePaths returns the same paths in the same order that GetSubTree would.
        if (member == "GetSubTree")
            reply.append(tree);
        else
        {
            std::vector<std::string> paths;
            for (auto& e : tree)
                paths.push_back(e.first);
            reply.append(paths);
        }
    }
    else if (member == "GetObject")
    {
        if (call.signature() != "sas")
            throw dbus::Error(invalidArgs, "expected sas");
        auto path = call.read<std::string>();
        auto wanted = call.read<std::vector<std::string>>();
        auto found = owners(path, wanted);
        if (found.empty())
            throw dbus::Error("xyz.openbmc_project.Common.Error.ResourceNotFound",
                              "The resource is not found.");
        reply.append(found);
    }
    else
        throw dbus::Error("org.freedesktop.DBus.Error.UnknownMethod", "no method " + member);
    answer(call, std::move(reply), faults);
    return true;
}

} // namespace fake
