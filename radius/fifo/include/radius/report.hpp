#pragma once

// Where the messages of the shared FIFO code go: standard output or error as
// in palvend and direct callers, syslog (warning) while a lookup runs inside
// a host program.

namespace pam
{

void out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Always syslog at warning level.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// While one lives on a thread, out() and err() go to syslog.
class QuietScope
{
  public:
    QuietScope();
    ~QuietScope();
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

  private:
    bool previous_;
};

} // namespace pam
