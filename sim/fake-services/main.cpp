// fake-services --fixture FILE [--log FILE] [--ready FILE]
//
// Hosts the platform services a JSON fixture names on the system bus (the
// sandbox's private one) until SIGTERM or SIGINT. Prints "ready" (and writes
// the ready file) once every name is owned.

#include "services.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

int usage(const char* why)
{
    std::fprintf(stderr,
                 "fake-services: %s\n"
                 "usage: fake-services --fixture FILE [--log FILE] "
                 "[--ready FILE]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string fixturePath, logPath, readyPath;
    // Every option takes a value, so any argument in last position is reported as missing its
    // value before its name is checked.
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage(("missing value of " + arg).c_str());
        if (arg == "--fixture")
            fixturePath = argv[++i];
        else if (arg == "--log")
            logPath = argv[++i];
        else if (arg == "--ready")
            readyPath = argv[++i];
        else
            return usage(("unknown option " + arg).c_str());
    }
    if (fixturePath.empty())
        return usage("no fixture given");

    sd_event* event = nullptr;
    try
    {
        auto fixture = fake::loadFixture(fixturePath);
        fake::CallLog log(logPath);

        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGTERM);
        sigaddset(&mask, SIGINT);
        // The signals are blocked before sd-event watches them, because sd_event_add_signal needs
        // them blocked. With a null handler, sd-event ends the loop when either signal arrives.
        sigprocmask(SIG_BLOCK, &mask, nullptr);
        dbus::check(sd_event_new(&event), "new event loop");
        dbus::check(sd_event_add_signal(event, nullptr, SIGTERM, nullptr, nullptr), "SIGTERM");
        dbus::check(sd_event_add_signal(event, nullptr, SIGINT, nullptr, nullptr), "SIGINT");

        int rc = 0;
        {
            // The inner scope destroys Services, and with it the bus connections attached to the
            // loop, before the loop is released.
            fake::Services services(std::move(fixture), event, log);
            services.start();
            // Ready is announced only after start has requested every bus name.
            if (!readyPath.empty())
            {
                std::ofstream ready(readyPath);
                ready << "ready\n";
            }
            std::cout << "ready" << std::endl;
            rc = sd_event_loop(event);
        }
        sd_event_unref(event);
        // A negative loop result counts as failure; a normal exit after a signal gives 0.
        return rc < 0 ? 1 : 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "fake-services: %s\n", e.what());
        // event is still null when loading the fixture failed, and sd_event_unref accepts null.
        sd_event_unref(event);
        return 1;
    }
}
