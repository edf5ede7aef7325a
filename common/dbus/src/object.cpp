/*
 * Lets code host D-Bus objects: an Object holds a bus, a path and a list of Interfaces, and each
 * Interface collects properties, methods and signals. publish builds one sd-bus vtable per
 * interface and registers it with the Interface itself as userdata. Once an interface is
 * registered, adding to it throws EBUSY, and once an object is published, adding an interface
 * throws as well. The static callbacks getProperty, setProperty and callMethod look an entry up by
 * name and turn any exception into a bus error. Destroying an Object emits object-removed only if
 * publish announced it.
 */
#include <dbus/object.hpp>

namespace dbus
{

void Interface::addProperty(std::unique_ptr<detail::PropertyBase> p)
{
    // object_ is set only by registerOn, so a non-null value marks the interface as published.
    if (object_)
        throw Error(-EBUSY, "add property to a published interface");
    // Duplicate property names are refused with EEXIST; methods and signals are not checked for
    // duplicates.
    if (find(p->name))
        throw Error(-EEXIST, "property " + p->name);
    properties_.push_back(std::move(p));
}

Interface& Interface::method(std::string name, std::string inSignature, std::string outSignature,
                             MethodHandler handler)
{
    if (object_)
        throw Error(-EBUSY, "add method to a published interface");
    methods_.push_back(std::make_unique<MethodEntry>(MethodEntry{
        std::move(name), std::move(inSignature), std::move(outSignature), std::move(handler)}));
    return *this;
}

Interface& Interface::signal(std::string name, std::string signature)
{
    if (object_)
        throw Error(-EBUSY, "add signal to a published interface");
    signals_.push_back(
        std::make_unique<SignalEntry>(SignalEntry{std::move(name), std::move(signature)}));
    return *this;
}

detail::PropertyBase* Interface::find(std::string_view name) const
{
    for (const auto& p : properties_)
        if (p->name == name)
            return p.get();
    return nullptr;
}

void Interface::emitPropertyChanged(const std::string& name)
{
    if (!object_)
        return;
    // The strv form takes a null-terminated array, so each call announces exactly one property.
    const char* names[] = {name.c_str(), nullptr};
    check(sd_bus_emit_properties_changed_strv(object_->bus().get(), object_->path().c_str(),
                                              name_.c_str(), const_cast<char**>(names)),
          "emit properties changed");
}

void Interface::registerOn(Object& obj)
{
    constexpr uint64_t changeFlag = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
    // vtable_ is kept as a member because sd-bus keeps the pointer it is given; the name and
    // signature strings it points into stay put because nothing can be added after registration.
    vtable_.clear();
    vtable_.push_back(SD_BUS_VTABLE_START(0));
    for (const auto& p : properties_)
    {
        // Writable properties may also be set by unprivileged callers. Both kinds carry the
        // emits-change flag, and the offset 0 is unused because the getters find the property
        // through userdata.
        if (p->writable)
            vtable_.push_back(SD_BUS_WRITABLE_PROPERTY(p->name.c_str(), p->signature.c_str(),
                                                       getProperty, setProperty, 0,
                                                       changeFlag | SD_BUS_VTABLE_UNPRIVILEGED));
        else
            vtable_.push_back(
                SD_BUS_PROPERTY(p->name.c_str(), p->signature.c_str(), getProperty, 0, changeFlag));
    }
    for (const auto& m : methods_)
        vtable_.push_back(SD_BUS_METHOD(m->name.c_str(), m->in.c_str(), m->out.c_str(), callMethod,
                                        SD_BUS_VTABLE_UNPRIVILEGED));
    for (const auto& s : signals_)
        vtable_.push_back(SD_BUS_SIGNAL(s->name.c_str(), s->signature.c_str(), 0));
    vtable_.push_back(SD_BUS_VTABLE_END);

    sd_bus_slot* s = nullptr;
    // this is passed as userdata, and the static callbacks cast it back to find the Interface.
    check(sd_bus_add_object_vtable(obj.bus().get(), &s, obj.path().c_str(), name_.c_str(),
                                   vtable_.data(), this),
          "add object vtable");
    // The slot owns the registration, so dropping it or the Interface removes the vtable from the
    // bus.
    slot_ = Slot(s);
    object_ = &obj;
}

int Interface::getProperty(sd_bus*, const char*, const char*, const char* property,
                           sd_bus_message* reply, void* userdata, sd_bus_error* e)
{
    try
    {
        auto* self = static_cast<Interface*>(userdata);
        auto* p = self->find(property);
        // A name missing from properties_ gets an UnknownProperty error rather than a thrown
        // exception.
        if (!p)
            return sd_bus_error_set(e, SD_BUS_ERROR_UNKNOWN_PROPERTY, property);
        Message m = Message::borrow(reply);
        p->appendTo(m);
        return 1;
    }
    catch (...)
    {
        return currentExceptionToBusError(e);
    }
}

int Interface::setProperty(sd_bus*, const char*, const char*, const char* property,
                           sd_bus_message* value, void* userdata, sd_bus_error* e)
{
    try
    {
        auto* self = static_cast<Interface*>(userdata);
        auto* p = self->find(property);
        if (!p)
            return sd_bus_error_set(e, SD_BUS_ERROR_UNKNOWN_PROPERTY, property);
        Message m = Message::borrow(value);
        // PropertiesChanged is sent only when setFrom reports true; in the tests, a Set to the
        // current value still reaches the write hook but sends no signal.
        if (p->setFrom(m))
            self->emitPropertyChanged(p->name);
        return 1;
    }
    catch (...)
    {
        return currentExceptionToBusError(e);
    }
}

int Interface::callMethod(sd_bus_message* call, void* userdata, sd_bus_error* e)
{
    try
    {
        auto* self = static_cast<Interface*>(userdata);
        Message m = Message::borrow(call);
        std::string member = m.member();
        // A linear scan by member name; if names repeat, the first entry added wins.
        for (const auto& entry : self->methods_)
        {
            if (entry->name != member)
                continue;
            // The handler only fills the reply; it is sent here and 1 is returned, so sd-bus adds
            // no reply of its own. A throw from the handler becomes an error reply instead.
            Message reply = m.newMethodReturn();
            entry->handler(m, reply);
            self->object_->bus().send(reply);
            return 1;
        }
        return sd_bus_error_set(e, SD_BUS_ERROR_UNKNOWN_METHOD, member.c_str());
    }
    catch (...)
    {
        return currentExceptionToBusError(e);
    }
}

Object::Object(Bus& bus, std::string path) : bus_(bus), path_(std::move(path)) {}

Object::~Object()
{
    // Only when publish emitted object-added, so an object that was never announced sends no
    // removal.
    if (announced_)
        sd_bus_emit_object_removed(bus_.get(), path_.c_str());
    // Interfaces are dropped from the back, in the reverse of the order they were added.
    while (!interfaces_.empty())
        interfaces_.pop_back();
}

Interface& Object::add(std::string interface)
{
    // published_ marks the object; its interfaces refuse later additions through their own object_
    // pointer.
    if (published_)
        throw Error(-EBUSY, "add interface to a published object");
    interfaces_.push_back(std::make_unique<Interface>(std::move(interface)));
    return *interfaces_.back();
}

Interface& Object::interface(std::string_view interface) const
{
    for (const auto& i : interfaces_)
        if (i->name() == interface)
            return *i;
    throw Error(-ENOENT, "interface " + std::string(interface));
}

void Object::publish(bool announce)
{
    if (published_)
        return;
    // Every interface is registered before published_ is set, so a second publish call is a no-op.
    for (auto& i : interfaces_)
        i->registerOn(*this);
    published_ = true;
    if (announce)
    {
        // ESRCH: no ObjectManager above the path, so nobody to announce to.
        int r = sd_bus_emit_object_added(bus_.get(), path_.c_str());
        // announced_ stays false, so the destructor emits no removal for this object.
        if (r == -ESRCH)
            return;
        check(r, "emit object added");
        announced_ = true;
    }
}

} // namespace dbus
