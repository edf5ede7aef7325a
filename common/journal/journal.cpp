/*
 * Builds one native journal entry from a message, a priority, the caller's fields and the caller's
 * source location. It hands the entry to sd_journal_sendv as one vector of "KEY=value" buffers.
 */
#include <bmc/journal.hpp>

// The caller's location is sent as fields of the entry, not this file's.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <vector>

namespace journal
{

void send(int priority, const std::string& message, std::initializer_list<std::string> fields,
          std::source_location where)
{
    const std::string text = "MESSAGE=" + message;
    char level[24];
    // "PRIORITY=" (9) plus at most 11 characters of an int fits in 24.
    int levelSize = std::snprintf(level, sizeof level, "PRIORITY=%d", priority);
    const std::string file = std::string("CODE_FILE=") + where.file_name();
    char line[32];
    // "CODE_LINE=" (10) plus at most 10 digits of an unsigned fits in 32.
    int lineSize =
        std::snprintf(line, sizeof line, "CODE_LINE=%u", static_cast<unsigned>(where.line()));
    const std::string func = std::string("CODE_FUNC=") + where.function_name();
    std::vector<iovec> iov;
    // Five fixed entries (message, priority, file, line and function) besides the caller's fields.
    iov.reserve(fields.size() + 5);
    // Every iovec points into these locals and into fields, all of which outlive the sendv call.
    // The const_cast is there only because iovec takes a non-const pointer.
    iov.push_back({const_cast<char*>(text.data()), text.size()});
    iov.push_back({level, static_cast<size_t>(levelSize)});
    for (const std::string& field : fields)
        iov.push_back({const_cast<char*>(field.data()), field.size()});
    iov.push_back({const_cast<char*>(file.data()), file.size()});
    iov.push_back({line, static_cast<size_t>(lineSize)});
    iov.push_back({const_cast<char*>(func.data()), func.size()});
    sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
}

} // namespace journal
