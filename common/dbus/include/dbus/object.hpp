#pragma once

// Hosting objects through sd-bus vtables built at run time.
//
//   dbus::Object obj(bus, "/xyz/openbmc_project/sensors/temperature/nvme0");
//   auto value = obj.add("xyz.openbmc_project.Sensor.Value").property<double>("Value", 0.0);
//   obj.publish();                 // registers, then InterfacesAdded
//   value.set(35.0);               // PropertiesChanged only on a change
//
// Interfaces are configured before publish(); the object is removed
// (InterfacesRemoved, then unregistered) when it goes.

#include "bus.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbus
{

class Object;

// Fills the reply of a hosted method call; throw Error for an error reply.
using MethodHandler = std::function<void(Message& call, Message& reply)>;

namespace detail
{

struct PropertyBase
{
    std::string name;
    std::string signature;
    bool writable = false;

    virtual ~PropertyBase() = default;
    virtual void appendTo(Message& m) const = 0;
    // Reads a new value from a Set; true when the stored value changed.
    virtual bool setFrom(Message& m) = 0;
};

template <typename T>
struct Property : PropertyBase
{
    T value;
    std::function<void(const T&)> onSet;

    void appendTo(Message& m) const override { m.append(value); }
    bool setFrom(Message& m) override
    {
        T v = m.read<T>();
        if (onSet)
            onSet(v);
        if (v == value)
            return false;
        value = std::move(v);
        return true;
    }
};

} // namespace detail

class Interface;

// A hosted property, typed where it is declared: reads and stores its value.
// Valid as long as its interface.
template <typename T>
class HostedProperty
{
  public:
    const T& get() const noexcept { return slot_->value; }

    // Stores a value; once published, emits PropertiesChanged when the value
    // changed and `emitChange` is true. Returns whether it changed.
    bool set(T value, bool emitChange = true);

  private:
    friend class Interface;
    HostedProperty(Interface& iface, detail::Property<T>& slot) : iface_(&iface), slot_(&slot) {}

    Interface* iface_;
    detail::Property<T>* slot_;
};

class Interface
{
  public:
    explicit Interface(std::string name) : name_(std::move(name)) {}
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    const std::string& name() const noexcept { return name_; }

    // A read-only property (for callers; the owner changes it through the
    // handle).
    template <typename T>
    HostedProperty<T> property(std::string name, T initial)
    {
        return addProperty<T>(std::move(name), std::move(initial), false, {});
    }

    // A property callers may Set. `onSet` sees the requested value before it
    // is stored and may refuse it by throwing Error.
    template <typename T>
    HostedProperty<T> writableProperty(std::string name, T initial,
                                       std::function<void(const T&)> onSet = {})
    {
        return addProperty<T>(std::move(name), std::move(initial), true, std::move(onSet));
    }

    Interface& method(std::string name, std::string inSignature, std::string outSignature,
                      MethodHandler handler);
    // Declares a signal (introspection); send it with emit().
    Interface& signal(std::string name, std::string signature);

    // Emits a signal of this interface from the object (once published).
    template <typename... A>
    void emit(const std::string& member, const A&... args);

  private:
    friend class Object;
    template <typename T>
    friend class HostedProperty;
    struct MethodEntry
    {
        std::string name, in, out;
        MethodHandler handler;
    };
    struct SignalEntry
    {
        std::string name, signature;
    };

    template <typename T>
    HostedProperty<T> addProperty(std::string name, T initial, bool writable,
                                  std::function<void(const T&)> onSet)
    {
        auto p = std::make_unique<detail::Property<T>>();
        auto& slot = *p;
        p->name = std::move(name);
        p->signature = signatureOf<T>.c_str();
        p->writable = writable;
        p->value = std::move(initial);
        p->onSet = std::move(onSet);
        addProperty(std::move(p));
        return HostedProperty<T>(*this, slot);
    }
    void addProperty(std::unique_ptr<detail::PropertyBase> p);

    detail::PropertyBase* find(std::string_view name) const;
    void emitPropertyChanged(const std::string& name);
    void registerOn(Object& obj);

    static int getProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                           sd_bus_error*);
    static int setProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message*, void*,
                           sd_bus_error*);
    static int callMethod(sd_bus_message*, void*, sd_bus_error*);

    std::string name_;
    std::vector<std::unique_ptr<detail::PropertyBase>> properties_;
    std::vector<std::unique_ptr<MethodEntry>> methods_;
    std::vector<std::unique_ptr<SignalEntry>> signals_;
    std::vector<sd_bus_vtable> vtable_;
    Slot slot_;
    Object* object_ = nullptr; // set once published
};

class Object
{
  public:
    Object(Bus& bus, std::string path);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // InterfacesRemoved for a published object, then unregisters its
    // interfaces, the last one first.
    ~Object();

    const std::string& path() const noexcept { return path_; }
    Bus& bus() const noexcept { return bus_; }

    // Adds an interface; only before publish().
    Interface& add(std::string interface);
    Interface& interface(std::string_view interface) const;

    // Registers every interface, then announces the complete object with
    // InterfacesAdded when `announce` is true and an ObjectManager is
    // registered at or above the path (without one there is no signal).
    void publish(bool announce = true);
    bool published() const noexcept { return published_; }

  private:
    Bus& bus_;
    std::string path_;
    std::vector<std::unique_ptr<Interface>> interfaces_;
    bool published_ = false;
    bool announced_ = false;
};

template <typename T>
bool HostedProperty<T>::set(T value, bool emitChange)
{
    if (slot_->value == value)
        return false;
    slot_->value = std::move(value);
    if (emitChange)
        iface_->emitPropertyChanged(slot_->name);
    return true;
}

template <typename... A>
void Interface::emit(const std::string& member, const A&... args)
{
    if (!object_)
        return;
    object_->bus().emitSignal(object_->path(), name_, member, args...);
}

} // namespace dbus
