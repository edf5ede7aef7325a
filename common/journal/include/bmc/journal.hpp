#pragma once

#include <initializer_list>
#include <source_location>
#include <string>
#include <syslog.h>

namespace journal
{

// Sends one journal entry: "MESSAGE=" message, "PRIORITY=" priority, the
// given fields, each already in the form "KEY=value", and the caller's
// CODE_FILE, CODE_LINE and CODE_FUNC.
void send(int priority, const std::string& message, std::initializer_list<std::string> fields = {},
          std::source_location where = std::source_location::current());

inline void error(const std::string& message, std::initializer_list<std::string> fields = {},
                  std::source_location where = std::source_location::current())
{
    send(LOG_ERR, message, fields, where);
}
inline void info(const std::string& message, std::initializer_list<std::string> fields = {},
                 std::source_location where = std::source_location::current())
{
    send(LOG_INFO, message, fields, where);
}

} // namespace journal
