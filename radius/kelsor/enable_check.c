/* getRadiusEnableDbusProperty: every NSS lookup and every RADIUS probe asks
 * it first, inside other programs, so it is plain C on sd-bus and loads no
 * C++ runtime. One deadline covers the whole check: connecting, the
 * authentication handshake, Hello and the Get. */

#include <bmc/export.h>
#include "radius_names.h"

#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>
#include <time.h>

/* A stalled bus daemon or settings service must not hold up every login. */
static const uint64_t checkDeadlineUsec = 1000000;

static uint64_t nowUsec(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

static int keepReply(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
    (void)error;
    *(sd_bus_message**)userdata = sd_bus_message_ref(m);
    return 0;
}

/* Sends `call` and waits for its reply until `deadline`. A connection that
 * is already up (the calling thread's own, held by its program) is only
 * waited on, so that none of the program's other messages is dispatched
 * here; one still being set up is driven through its handshake. */
static int callBy(sd_bus* bus, sd_bus_message* call, uint64_t deadline, sd_bus_message** reply,
                  sd_bus_error* error)
{
    uint64_t now = nowUsec();
    if (now >= deadline)
        return -ETIMEDOUT;
    if (sd_bus_is_ready(bus) > 0)
        return sd_bus_call(bus, call, deadline - now, error, reply);

    sd_bus_message* got = NULL;
    sd_bus_slot* slot = NULL;
    int r = sd_bus_call_async(bus, &slot, call, keepReply, &got, deadline - now);
    while (r >= 0 && !got)
    {
        now = nowUsec();
        if (now >= deadline)
        {
            r = -ETIMEDOUT;
            break;
        }
        r = sd_bus_process(bus, NULL);
        if (r == 0)
            r = sd_bus_wait(bus, deadline - now);
        if (r == -EINTR)
            r = 0; /* a signal of the host program; the deadline still holds */
    }
    sd_bus_slot_unref(slot);
    if (r < 0)
    {
        sd_bus_message_unref(got);
        return r;
    }
    if (sd_bus_message_is_method_error(got, NULL))
    {
        r = sd_bus_error_copy(error, sd_bus_message_get_error(got));
        sd_bus_message_unref(got);
        return r < 0 ? r : -EIO;
    }
    *reply = got;
    return 0;
}

static int readFlag(sd_bus_message* reply, bool* enabled)
{
    int r = sd_bus_message_enter_container(reply, 'v', "b");
    if (r < 0)
        return r;
    int value = 0;
    r = sd_bus_message_read_basic(reply, 'b', &value);
    if (r < 0)
        return r;
    if (r == 0)
        return -EBADMSG;
    *enabled = value != 0;
    return 0;
}

static void report(const char* step, int r, const sd_bus_error* error, sd_bus_message* call)
{
    char what[512];
    if (sd_bus_error_is_set(error))
        snprintf(what, sizeof what, "%s: %s", error->name, error->message ? error->message : "");
    else
        snprintf(what, sizeof what, "%s: %s", step, strerror(r < 0 ? -r : EIO));
    uint64_t cookie = 0;
    if (call)
        sd_bus_message_get_cookie(call, &cookie);
    sd_journal_send("MESSAGE=Fail to getRadiusEnableProperty, Error while accessing variant",
                    "PRIORITY=%d", LOG_ERR, "WHAT=%s", what, "TRANSACTION_ID=%llu",
                    (unsigned long long)cookie, NULL);
}

BMC_EXPORT int getRadiusEnableDbusProperty(bool* enabled)
{
    const uint64_t deadline = nowUsec() + checkDeadlineUsec;
    sd_bus* bus = NULL;
    sd_bus_message* call = NULL;
    sd_bus_message* reply = NULL;
    sd_bus_error error = SD_BUS_ERROR_NULL;

    const char* step = "open default system bus";
    int r = sd_bus_default_system(&bus);
    if (r >= 0)
    {
        step = "new method call";
        r = sd_bus_message_new_method_call(bus, &call, KELSOR_SERVICE, KELSOR_CONFIG_PATH,
                                           "org.freedesktop.DBus.Properties", "Get");
    }
    if (r >= 0)
        r = sd_bus_message_append(call, "ss", KELSOR_ENABLE_INTERFACE, KELSOR_ENABLE_PROPERTY);
    if (r >= 0)
    {
        step = "call Get of Enabled";
        r = callBy(bus, call, deadline, &reply, &error);
    }
    if (r >= 0)
    {
        step = "Enabled is not a boolean";
        r = readFlag(reply, enabled);
    }
    if (r < 0)
        report(step, r, &error, call);

    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    /* No flush: on a connection that never came up it would wait for the
     * handshake without our deadline. */
    sd_bus_unref(bus);
    return r < 0 ? -1 : 0;
}
