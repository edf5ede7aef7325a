/* System-call helpers for C and C++ alike: retry on EINTR, close once, a
 * monotonic clock in milliseconds and sleeps. Static inline over the C
 * library only, so the NSS module and libkelsor, which load no C++ runtime
 * into the looking-up program, use them as well. */
#ifndef BMC_SYS_H
#define BMC_SYS_H

#include <errno.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

/* Evaluates `call` again for as long as it fails with -1 and errno EINTR;
 * gives its last result, with errno as that call left it. */
#define BMC_EINTR_RETRY(call)                                                                      \
    __extension__({                                                                                \
        __typeof__(call) bmc_result_;                                                              \
        do                                                                                         \
            bmc_result_ = (call);                                                                  \
        while (bmc_result_ == -1 && errno == EINTR);                                               \
        bmc_result_;                                                                               \
    })

/* Closes `fd` once: after EINTR Linux has already released the descriptor,
 * and a second close could close another thread's new one. 0, or -1 with
 * errno for a failure other than EINTR. */
static inline int bmc_close(int fd)
{
    if (close(fd) == -1 && errno != EINTR)
        return -1;
    return 0;
}

/* Microseconds and milliseconds of the monotonic clock. */
static inline int64_t bmc_monotonic_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static inline int64_t bmc_monotonic_ms(void)
{
    return bmc_monotonic_us() / 1000;
}

/* The monotonic clock's time `us` microseconds from now, as the absolute
 * time that clock_nanosleep and pthread_clockjoin_np take. */
static inline struct timespec bmc_monotonic_in_us(int64_t us)
{
    struct timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += (time_t)(us / 1000000);
    at.tv_nsec += (long)(us % 1000000) * 1000L;
    if (at.tv_nsec >= 1000000000L)
    {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000L;
    }
    return at;
}

/* Sleeps `ts` in all, the rest again after each signal. */
static inline void bmc_sleep_ts(struct timespec ts)
{
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR)
    {}
}

static inline void bmc_sleep_ms(int64_t ms)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(ms / 1000);
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    bmc_sleep_ts(ts);
}

/* Sleeps until the monotonic clock reaches `until`, also across signals. */
static inline void bmc_sleep_until(const struct timespec* until)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, until, NULL) == EINTR)
    {}
}

#endif
