#pragma once

#include <initializer_list>
#include <string>
#include <syslog.h>

namespace journal
{

// Sends one journal entry: "MESSAGE=" message, "PRIORITY=" priority and the
// given fields, each already in the form "KEY=value".
void send(int priority, const std::string& message, std::initializer_list<std::string> fields = {});

inline void error(const std::string& message, std::initializer_list<std::string> fields = {})
{
    send(LOG_ERR, message, fields);
}
inline void info(const std::string& message, std::initializer_list<std::string> fields = {})
{
    send(LOG_INFO, message, fields);
}

} // namespace journal
