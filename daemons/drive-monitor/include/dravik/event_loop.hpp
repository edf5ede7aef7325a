#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <systemd/sd-event.h>

namespace dravik
{

// Owner of one sd_event reference.
class Event
{
  public:
    Event() = default;
    // Takes over the caller's reference.
    explicit Event(sd_event* e) noexcept : e_(e) {}
    Event(Event&& o) noexcept : e_(std::exchange(o.e_, nullptr)) {}
    Event& operator=(Event&& o) noexcept
    {
        std::swap(e_, o.e_);
        return *this;
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { sd_event_unref(e_); }

    sd_event* get() const noexcept { return e_; }

  private:
    sd_event* e_ = nullptr;
};

// A periodic timer on CLOCK_MONOTONIC. It starts disarmed; restart() arms
// it to expire one interval from now and then every interval, re-armed at
// the start of each expiry, before the callback runs, so a callback that
// fails never stops it. No exception leaves the event loop: the callback's
// are logged.
class PeriodicTimer
{
  public:
    using Callback = std::function<void()>;

    // Throws std::system_error when the time source cannot be made.
    PeriodicTimer(sd_event* event, Callback callback, uint64_t accuracyUsec = 1000);
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;
    ~PeriodicTimer();

    // Throws std::system_error when the timer cannot be armed.
    void restart(uint64_t intervalUsec);
    bool running() const noexcept { return intervalUsec_ != 0; }

  private:
    static int onExpire(sd_event_source* source, uint64_t usec, void* self);
    void arm();

    sd_event* event_;
    sd_event_source* source_ = nullptr;
    Callback callback_;
    uint64_t intervalUsec_ = 0;
};

} // namespace dravik
