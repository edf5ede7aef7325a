#pragma once
// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR). While the
// device is in programming mode they only mark the run as stopped, so that
// it can leave that mode by the abort path.

namespace pelnor
{

class StopSignals
{
  public:
    // Catches the signals; one that was ignored at start stays ignored.
    StopSignals();
    // Puts back what was there before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether one of them came while they were caught.
    static bool requested();
};

} // namespace pelnor
