#pragma once

// A host connection served on its own thread and a client connection that
// records every signal the host sends, for tests on the private bus.

#include <dbus/bus.hpp>
#include <sim/bus_thread.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dravik::test
{

using HostThread = sim::BusThread;

// One signal as text: "<path> <interface>.<member> <arguments>".
using Value = std::variant<std::string, double, bool>;

inline std::string render(const Value& v)
{
    if (auto* s = std::get_if<std::string>(&v))
        return "\"" + *s + "\"";
    if (auto* b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::get<double>(v));
    return buf;
}

inline std::string renderSignal(dbus::Message& m)
{
    std::string text = m.path() + " " + m.interface() + "." + m.member();
    const std::string sig = m.signature();
    if (m.member() == "PropertiesChanged" && sig == "sa{sv}as")
    {
        text += " " + m.read<std::string>();
        for (auto& [name, v] : m.read<std::vector<std::pair<std::string, Value>>>())
            text += " " + name + "=" + render(v);
    }
    else if (m.member() == "InterfacesAdded" && sig == "oa{sa{sv}}")
    {
        text += " " + m.read<dbus::ObjectPath>().str;
        using Props = std::vector<std::pair<std::string, Value>>;
        for (auto& [iface, props] : m.read<std::vector<std::pair<std::string, Props>>>())
        {
            if (iface.starts_with("org.freedesktop.DBus."))
                continue;
            text += " " + iface + "{";
            for (auto& [name, v] : props)
                text += " " + name + "=" + render(v);
            text += " }";
        }
    }
    else if (m.member() == "InterfacesRemoved" && sig == "oas")
    {
        text += " " + m.read<dbus::ObjectPath>().str;
        for (auto& iface : m.read<std::vector<std::string>>())
            if (!iface.starts_with("org.freedesktop.DBus."))
                text += " " + iface;
    }
    else if (sig == "d")
        text += " " + render(m.read<double>());
    else
        text += " (" + sig + ")";
    return text;
}

inline constexpr const char* fenceInterface = "test.Fence";

// Records the host's signals in arrival order. collect() makes the host
// send a fence signal and returns what came before it, so "nothing was
// sent" is observable.
class SignalRecorder
{
  public:
    explicit SignalRecorder(HostThread& host) : host_(host), bus_(dbus::Bus::openSystem())
    {
        match_ = bus_.addMatch("type='signal',sender='" + host.uniqueName() + "'",
                               [this](dbus::Message& m) {
                                   if (m.interface() == fenceInterface)
                                       fenced_ = true;
                                   else
                                       seen_.push_back(renderSignal(m));
                               });
        // The match is in place once a call has been answered.
        bus_.callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.Peer", "Ping");
    }

    std::vector<std::string> collect()
    {
        fenced_ = false;
        host_.run([this] { host_.bus().emitSignal("/fence", fenceInterface, "Fence"); });
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!fenced_ && std::chrono::steady_clock::now() < end)
            if (!bus_.process())
                bus_.wait(10'000);
        if (!fenced_)
            seen_.push_back("(no fence)");
        return std::exchange(seen_, {});
    }

    dbus::Bus& bus() { return bus_; }

  private:
    HostThread& host_;
    dbus::Bus bus_;
    dbus::Slot match_;
    bool fenced_ = false;
    std::vector<std::string> seen_;
};

} // namespace dravik::test
