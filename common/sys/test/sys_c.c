/* The helpers compiled as C, called from the C++ test. */
#include <bmc/sys.h>

#include <sys/types.h>

ssize_t sysTestReadC(int fd, void* buf, size_t n)
{
    return BMC_EINTR_RETRY(read(fd, buf, n));
}

int64_t sysTestSleptMsC(int64_t ms)
{
    const int64_t start = bmc_monotonic_ms();
    bmc_sleep_ms(ms);
    return bmc_monotonic_ms() - start;
}
