/*
 * Implements Bus on top of sd-bus: opening the system bus, building and sending messages, blocking
 * calls, name and object-manager registration, signal matches, object handlers and event
 * processing. Every negative sd-bus result becomes an Error, either through check or through the
 * BusError filled by a call. Each match or object handler is moved to the heap and given to sd-bus
 * as userdata. A destroy callback on the sd-bus slot deletes it when the returned Slot releases
 * that slot. The onMatch and onObject trampolines take a reference to the lent message and deal
 * with exceptions: a failed signal handler is logged, and a failed object handler becomes an error
 * reply.
 */
#include <dbus/bus.hpp>

#include <bmc/journal.hpp>

namespace dbus
{

namespace
{

// Installed as the slot's destroy callback, so the userdata is deleted as its real handler type F.
template <typename F>
void destroyHandler(void* p)
{
    delete static_cast<F*>(p);
}

// A handler's failure ends only its own call: the loop goes on, and the
// journal tells what failed.
void logHandlerFailure(sd_bus_message* m, const char* what)
{
    const char* member = sd_bus_message_get_member(m);
    const char* path = sd_bus_message_get_path(m);
    journal::error("Signal handler failed",
                   {std::string("MEMBER=") + (member ? member : ""),
                    std::string("OBJ_PATH=") + (path ? path : ""), std::string("WHAT=") + what});
}

// Returns 0 even after a failure, so sd-bus goes on dispatching the message to other matches.
// borrow adds a reference, so the handler may keep msg beyond the callback.
int onMatch(sd_bus_message* m, void* userdata, sd_bus_error*)
{
    try
    {
        Message msg = Message::borrow(m);
        (*static_cast<MatchHandler*>(userdata))(msg);
    }
    catch (const std::exception& e)
    {
        logHandlerFailure(m, e.what());
    }
    catch (...)
    {
        logHandlerFailure(m, "unknown exception");
    }
    return 0;
}

// 1 tells sd-bus the message was handled, and 0 lets it try other handlers. A throw yields the
// negative result from currentExceptionToBusError, with `e` filled for the error reply.
int onObject(sd_bus_message* m, void* userdata, sd_bus_error* e)
{
    try
    {
        Message msg = Message::borrow(m);
        return (*static_cast<ObjectHandler*>(userdata))(msg) ? 1 : 0;
    }
    catch (...)
    {
        return currentExceptionToBusError(e);
    }
}

// Gives ownership of a heap handler to the slot: freed with it.
template <typename F>
Slot ownHandler(sd_bus_slot* s, F*)
{
    // The destroy callback is set before the Slot is built, so from here on the slot owns the
    // handler and releasing it frees the handler.
    sd_bus_slot_set_destroy_callback(s, destroyHandler<F>);
    return Slot(s);
}

} // namespace

// sd_bus_default_system gives the thread's shared connection, so close_ is false: destruction
// flushes and drops the reference without closing.
Bus Bus::defaultSystem()
{
    sd_bus* b = nullptr;
    check(sd_bus_default_system(&b), "open default system bus");
    return Bus(b, false);
}

// A private connection, which this Bus closes when it is destroyed.
Bus Bus::openSystem()
{
    sd_bus* b = nullptr;
    check(sd_bus_open_system(&b), "open system bus");
    return Bus(b, true);
}

Bus::~Bus()
{
    // A Bus without a connection has nothing to flush or release.
    if (!b_)
        return;
    if (close_)
        sd_bus_flush_close_unref(b_);
    else
    {
        sd_bus_flush(b_);
        sd_bus_unref(b_);
    }
}

Message Bus::newMethodCall(const std::string& service, const std::string& path,
                           const std::string& interface, const std::string& member)
{
    sd_bus_message* m = nullptr;
    // No service: a call on a direct connection, to the peer itself.
    check(sd_bus_message_new_method_call(b_, &m, service.empty() ? nullptr : service.c_str(),
                                         path.c_str(), interface.c_str(), member.c_str()),
          "new method call");
    return Message(m);
}

Message Bus::newSignal(const std::string& path, const std::string& interface,
                       const std::string& member)
{
    sd_bus_message* m = nullptr;
    check(sd_bus_message_new_signal(b_, &m, path.c_str(), interface.c_str(), member.c_str()),
          "new signal");
    return Message(m);
}

Message Bus::call(Message& m, uint64_t timeoutUsec)
{
    // The BusError receives any error reply, so the thrown Error carries its name and message; the
    // BusError frees it on return or throw. A timeout of 0 uses the sd-bus default.
    BusError e;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call(b_, m.get(), timeoutUsec, e.get(), &reply);
    if (r < 0)
        throw Error(r, e.get());
    return Message(reply);
}

void Bus::send(Message& m)
{
    // No cookie is requested, because the caller does not need the message serial.
    check(sd_bus_send(b_, m.get(), nullptr), "send");
}

void Bus::requestName(const std::string& name, uint64_t flags)
{
    check(sd_bus_request_name(b_, name.c_str(), flags), "request name");
}

std::string Bus::uniqueName() const
{
    const char* n = nullptr;
    check(sd_bus_get_unique_name(b_, &n), "unique name");
    return n;
}

Slot Bus::addObjectManager(const std::string& path)
{
    sd_bus_slot* s = nullptr;
    check(sd_bus_add_object_manager(b_, &s, path.c_str()), "add object manager");
    return Slot(s);
}

Slot Bus::addMatch(const std::string& rule, MatchHandler handler)
{
    // The handler lives on the heap so its address stays valid as userdata. If registration fails
    // no slot owns it, so it is deleted here.
    auto* h = new MatchHandler(std::move(handler));
    sd_bus_slot* s = nullptr;
    int r = sd_bus_add_match(b_, &s, rule.c_str(), onMatch, h);
    if (r < 0)
    {
        delete h;
        throw Error(r, "add match");
    }
    return ownHandler(s, h);
}

Slot Bus::addObjectHandler(const std::string& path, ObjectHandler handler)
{
    // Same ownership as addMatch: deleted here on failure, otherwise owned by the slot.
    auto* h = new ObjectHandler(std::move(handler));
    sd_bus_slot* s = nullptr;
    int r = sd_bus_add_object(b_, &s, path.c_str(), onObject, h);
    if (r < 0)
    {
        delete h;
        throw Error(r, "add object");
    }
    return ownHandler(s, h);
}

void Bus::attachEvent(sd_event* event, int priority)
{
    check(sd_bus_attach_event(b_, event, priority), "attach event");
}

void Bus::detachEvent()
{
    check(sd_bus_detach_event(b_), "detach event");
}

bool Bus::process()
{
    // A positive result means sd-bus did some work, so true tells the caller to call again before
    // waiting.
    return check(sd_bus_process(b_, nullptr), "process") > 0;
}

void Bus::wait(uint64_t timeoutUsec)
{
    check(sd_bus_wait(b_, timeoutUsec), "wait");
}

void Bus::flush()
{
    check(sd_bus_flush(b_), "flush");
}

} // namespace dbus
