#include "journal.hpp"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <vector>

namespace journal
{

void send(int priority, const std::string& message, std::initializer_list<std::string> fields)
{
    std::vector<std::string> items;
    items.reserve(fields.size() + 2);
    items.push_back("MESSAGE=" + message);
    items.push_back("PRIORITY=" + std::to_string(priority));
    items.insert(items.end(), fields.begin(), fields.end());
    std::vector<iovec> iov;
    iov.reserve(items.size());
    for (auto& item : items)
        iov.push_back({item.data(), item.size()});
    sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
}

} // namespace journal
