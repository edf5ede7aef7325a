#pragma once

#include "message.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace dbus
{

// Owner of one sd_bus_slot reference; dropping it removes the registration
// (match, object, vtable, object manager).
class Slot
{
  public:
    Slot() = default;
    explicit Slot(sd_bus_slot* s) noexcept : s_(s) {}
    Slot(Slot&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Slot& operator=(Slot&& o) noexcept
    {
        std::swap(s_, o.s_);
        return *this;
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { sd_bus_slot_unref(s_); }

    sd_bus_slot* get() const noexcept { return s_; }
    explicit operator bool() const noexcept { return s_ != nullptr; }

  private:
    sd_bus_slot* s_ = nullptr;
};

// Handler of a signal match; an exception it throws is caught and written to
// the journal.
using MatchHandler = std::function<void(Message&)>;
// Handler of every message to one object path: true when it answered the
// message. An Error it throws is sent back as the error reply.
using ObjectHandler = std::function<bool(Message&)>;

// Owner of one sd_bus connection.
class Bus
{
  public:
    // The calling thread's default system bus connection (shared).
    static Bus defaultSystem();
    // A new connection of its own to the system bus.
    static Bus openSystem();

    Bus() = default;
    // Takes over the caller's reference; `close` closes the connection
    // when this owner goes.
    Bus(sd_bus* b, bool close) noexcept : b_(b), close_(close) {}
    Bus(Bus&& o) noexcept : b_(std::exchange(o.b_, nullptr)), close_(o.close_) {}
    Bus& operator=(Bus&& o) noexcept
    {
        std::swap(b_, o.b_);
        std::swap(close_, o.close_);
        return *this;
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus();

    sd_bus* get() const noexcept { return b_; }
    explicit operator bool() const noexcept { return b_ != nullptr; }

    Message newMethodCall(const std::string& service, const std::string& path,
                          const std::string& interface, const std::string& member);
    Message newSignal(const std::string& path, const std::string& interface,
                      const std::string& member);

    // Synchronous call; timeout 0 is the bus's default. An error reply,
    // time-out or broken connection throws Error.
    Message call(Message& m, uint64_t timeoutUsec = 0);

    template <typename... A>
    Message callMethod(const std::string& service, const std::string& path,
                       const std::string& interface, const std::string& member, const A&... args)
    {
        Message m = newMethodCall(service, path, interface, member);
        m.append(args...);
        return call(m);
    }

    void send(Message& m);

    template <typename... A>
    void emitSignal(const std::string& path, const std::string& interface,
                    const std::string& member, const A&... args)
    {
        Message m = newSignal(path, interface, member);
        m.append(args...);
        send(m);
    }

    void requestName(const std::string& name, uint64_t flags = 0);
    std::string uniqueName() const;

    Slot addObjectManager(const std::string& path);
    Slot addMatch(const std::string& rule, MatchHandler handler);
    Slot addObjectHandler(const std::string& path, ObjectHandler handler);

    void attachEvent(sd_event* event, int priority = SD_EVENT_PRIORITY_NORMAL);
    void detachEvent();

    // One processing step; true when a message was handled (call again).
    bool process();
    // Waits until there is something to process, at most `timeoutUsec`.
    void wait(uint64_t timeoutUsec);
    void flush();

  private:
    sd_bus* b_ = nullptr;
    bool close_ = false;
};

} // namespace dbus
