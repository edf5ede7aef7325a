// tamric: forwards warning records from "/tmp/warn-event" to the IPMI SEL
// and keeps the critical status LED in step with the warning summary.

#include <tamric/reader.hpp>

#include <bmc/standard_fds.hpp>

#include <cstdio>

int main()
{
    bmc::openStandardFds();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return tamric::run();
}
