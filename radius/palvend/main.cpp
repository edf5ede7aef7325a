/*
 * Calls bmc::openStandardFds, then palvend::run, whose result becomes the exit status.
 */
#include <palvend/daemon.hpp>

#include <bmc/standard_fds.hpp>

int main()
{
    bmc::openStandardFds();
    return palvend::run();
}
