/*
 * Runs a callback periodically on an sd-event loop through one monotonic time source. The source
 * stays disabled until restart and is re-armed as one-shot on each expiry. restart stores the
 * interval and arms the source. onExpire re-arms first and then calls the callback, so the next
 * expiry is counted from the start of this one and a throwing callback does not stop the timer.
 */
#include <dravik/event_loop.hpp>

#include <bmc/journal.hpp>

#include <ctime>
#include <exception>
#include <system_error>

namespace dravik
{

namespace
{

void checkErrno(int r, const char* what)
{
    if (r < 0)
        throw std::system_error(-r, std::generic_category(), what);
}

} // namespace

PeriodicTimer::PeriodicTimer(sd_event* event, Callback callback, uint64_t accuracyUsec) :
    event_(event), callback_(std::move(callback))
{
    checkErrno(
        sd_event_add_time(event_, &source_, CLOCK_MONOTONIC, 0, accuracyUsec, onExpire, this),
        "sd_event_add_time");
    // The source is created at time 0 and would fire at once, so it stays off until restart. If
    // this fails the destructor will not run, so the source is released here before throwing.
    int r = sd_event_source_set_enabled(source_, SD_EVENT_OFF);
    if (r < 0)
    {
        sd_event_source_unref(source_);
        checkErrno(r, "sd_event_source_set_enabled");
    }
}

PeriodicTimer::~PeriodicTimer()
{
    sd_event_source_disable_unref(source_);
}

void PeriodicTimer::restart(uint64_t intervalUsec)
{
    intervalUsec_ = intervalUsec;
    try
    {
        arm();
    }
    catch (...)
    {
        // A failed arm leaves the timer stopped with no interval kept.
        intervalUsec_ = 0;
        sd_event_source_set_enabled(source_, SD_EVENT_OFF);
        throw;
    }
}

void PeriodicTimer::arm()
{
    uint64_t now = 0;
    checkErrno(sd_event_now(event_, CLOCK_MONOTONIC, &now), "sd_event_now");
    checkErrno(sd_event_source_set_time(source_, now + intervalUsec_), "sd_event_source_set_time");
    checkErrno(sd_event_source_set_enabled(source_, SD_EVENT_ONESHOT),
               "sd_event_source_set_enabled");
}

int PeriodicTimer::onExpire(sd_event_source*, uint64_t, void* userdata)
{
    auto* self = static_cast<PeriodicTimer*>(userdata);
    try
    {
        self->arm();
    }
    catch (const std::exception& e)
    {
        journal::error("Error in polling loop. ", {std::string("WHAT=") + e.what()});
    }
    try
    {
        self->callback_();
    }
    catch (const std::exception& e)
    {
        journal::error("Error in polling loop. ", {std::string("WHAT=") + e.what()});
    }
    catch (...)
    {
        journal::error("Error in polling loop. ", {"WHAT=unknown exception"});
    }
    // A negative result would disable the source for good.
    return 0;
}

} // namespace dravik
