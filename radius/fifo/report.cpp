/*
 * Prints the module's messages: out and err write to stdout or stderr and flush, but go to syslog
 * while a QuietScope lives on the calling thread; warn always uses syslog. QuietScope restores the
 * previous setting, so scopes nest.
 */
#include <radius/report.hpp>

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

namespace pam
{

namespace
{

thread_local bool quiet = false;

void vreport(FILE* stream, const char* fmt, va_list ap)
{
    if (quiet)
        vsyslog(LOG_WARNING, fmt, ap);
    else
    {
        vfprintf(stream, fmt, ap);
        fflush(stream);
    }
}

} // namespace

void out(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport(stdout, fmt, ap);
    va_end(ap);
}

void err(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vreport(stderr, fmt, ap);
    va_end(ap);
}

void warn(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_WARNING, fmt, ap);
    va_end(ap);
}

QuietScope::QuietScope() : previous_(quiet)
{
    quiet = true;
}

QuietScope::~QuietScope()
{
    quiet = previous_;
}

} // namespace pam
