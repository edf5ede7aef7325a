#include <bmc/journal.hpp>

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <vector>

namespace journal
{

void send(int priority, const std::string& message, std::initializer_list<std::string> fields)
{
    const std::string text = "MESSAGE=" + message;
    char level[24];
    int levelSize = std::snprintf(level, sizeof level, "PRIORITY=%d", priority);
    std::vector<iovec> iov;
    iov.reserve(fields.size() + 2);
    iov.push_back({const_cast<char*>(text.data()), text.size()});
    iov.push_back({level, static_cast<size_t>(levelSize)});
    for (const std::string& field : fields)
        iov.push_back({const_cast<char*>(field.data()), field.size()});
    sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
}

} // namespace journal
