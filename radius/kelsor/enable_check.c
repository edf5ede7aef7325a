/* getRadiusEnableDbusProperty: every NSS lookup and every RADIUS probe asks
 * it first, inside other programs, so it is plain C on sd-bus and loads no
 * C++ runtime. One deadline covers the whole check: connecting, the
 * authentication handshake, Hello and the Get. */

#include <bmc/export.h>
#include <bmc/sys.h>
#include "radius_names.h"

#include <errno.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-journal.h>

/* A stalled bus daemon or settings service must not hold up every login. */
static const uint64_t checkDeadlineUsec = 1000000;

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
    uint64_t now = (uint64_t)bmc_monotonic_us();
    if (now >= deadline)
        return -ETIMEDOUT;
    if (sd_bus_is_ready(bus) > 0)
        return sd_bus_call(bus, call, deadline - now, error, reply);

    __attribute__((cleanup(sd_bus_message_unrefp))) sd_bus_message* got = NULL;
    __attribute__((cleanup(sd_bus_slot_unrefp))) sd_bus_slot* slot = NULL;
    int r = sd_bus_call_async(bus, &slot, call, keepReply, &got, deadline - now);
    while (r >= 0 && !got)
    {
        now = (uint64_t)bmc_monotonic_us();
        if (now >= deadline)
            return -ETIMEDOUT;
        r = sd_bus_process(bus, NULL);
        if (r == 0)
            r = sd_bus_wait(bus, deadline - now);
        if (r == -EINTR)
            r = 0; /* a signal of the host program; the deadline still holds */
    }
    if (r < 0)
        return r;
    if (sd_bus_message_is_method_error(got, NULL))
    {
        r = sd_bus_error_copy(error, sd_bus_message_get_error(got));
        return r < 0 ? r : -EIO;
    }
    *reply = got;
    got = NULL;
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

/* Journals the failed step and gives the check's failure result. */
static int fail(const char* step, int r, const sd_bus_error* error, sd_bus_message* call)
{
    report(step, r, error, call);
    return -1;
}

BMC_EXPORT int getRadiusEnableDbusProperty(bool* enabled)
{
    const uint64_t deadline = (uint64_t)bmc_monotonic_us() + checkDeadlineUsec;
    /* Released in reverse order: the error, the reply, the call, then the
     * bus. No flush before the unref: on a connection that never came up it
     * would wait for the handshake without our deadline. */
    __attribute__((cleanup(sd_bus_unrefp))) sd_bus* bus = NULL;
    __attribute__((cleanup(sd_bus_message_unrefp))) sd_bus_message* call = NULL;
    __attribute__((cleanup(sd_bus_message_unrefp))) sd_bus_message* reply = NULL;
    __attribute__((cleanup(sd_bus_error_free))) sd_bus_error error = SD_BUS_ERROR_NULL;

    int r = sd_bus_default_system(&bus);
    if (r < 0)
        return fail("open default system bus", r, &error, call);
    r = sd_bus_message_new_method_call(bus, &call, KELSOR_SERVICE, KELSOR_CONFIG_PATH,
                                       "org.freedesktop.DBus.Properties", "Get");
    if (r < 0)
        return fail("new method call", r, &error, call);
    r = sd_bus_message_append(call, "ss", KELSOR_ENABLE_INTERFACE, KELSOR_ENABLE_PROPERTY);
    if (r < 0)
        return fail("new method call", r, &error, call);
    r = callBy(bus, call, deadline, &reply, &error);
    if (r < 0)
        return fail("call Get of Enabled", r, &error, call);
    r = readFlag(reply, enabled);
    if (r < 0)
        return fail("Enabled is not a boolean", r, &error, call);
    return 0;
}
