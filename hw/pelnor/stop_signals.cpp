#include "stop_signals.hpp"

#include <signal.h>

#include <csignal>

namespace pelnor
{
namespace
{

// Every signal whose default action ends the process, except SIGPIPE
// (ignored: a reader that went costs the log, not the upload) and the
// fault signals, which keep their default action.
constexpr int kSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

volatile std::sig_atomic_t stopped = 0;
struct sigaction previous[kCount];

extern "C" void onStop(int)
{
    stopped = 1;
}

} // namespace

StopSignals::StopSignals()
{
    struct sigaction catcher = {};
    catcher.sa_handler = onStop; // no SA_RESTART: waits end early
    sigemptyset(&catcher.sa_mask);
    for (int i = 0; i < kCount; ++i)
    {
        ::sigaction(kSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)
            ::sigaction(kSignals[i], &catcher, nullptr);
    }
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

bool StopSignals::requested()
{
    return stopped != 0;
}

} // namespace pelnor
