/*
 * Reads sysfs GPIO value files for SystemDeviceAccess. readGpioValue opens the file and returns
 * its first whitespace-delimited token. When the open fails, it logs, waits through the
 * overridable sleep and tries again, for three attempts in all. sleep is the only wait, so tests
 * subclass it to record waits instead of sleeping.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <dravik/device_access.hpp>
#include <bmc/journal.hpp>
#include <bmc/sys.h>

namespace dravik::nvme
{
namespace
{

constexpr int gpioAttempts = 3;
constexpr std::chrono::milliseconds gpioRetryWait{2000};

// The first whitespace-delimited token of what fd holds.
std::string firstToken(int fd)
{
    std::string content;
    char buf[256];
    for (;;)
    {
        // Reading ends at end of file or on a read error. The size check also stops it once more
        // than 4096 bytes are held, so at most 4352 bytes are kept.
        const ssize_t n = BMC_EINTR_RETRY(::read(fd, buf, sizeof buf));
        if (n <= 0 || content.size() > 4096)
            break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    // Example: " \n 0 1\n" skips to the '0' and stops at the space after it, giving "0". Empty or
    // all-whitespace content gives "".
    std::size_t begin = 0;
    while (begin < content.size() && space(content[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < content.size() && !space(content[end]))
        ++end;
    return content.substr(begin, end - begin);
}

} // namespace

std::string SystemDeviceAccess::readGpioValue(const std::string& path)
{
    for (int attempt = 0; attempt < gpioAttempts; ++attempt)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
        {
            std::string token = firstToken(fd);
            ::close(fd);
            return token;
        }
        // errno is turned into text right after the failed open, before the wait and the journal
        // call run.
        const std::string reason = std::strerror(errno);
        // The wait also follows the last failed attempt, so a path that never opens costs three
        // waits, 6 s in all. The result is then "", the same as for an empty file.
        sleep(gpioRetryWait);
        journal::error("Can not open gpio path.", {"MSG=" + reason});
    }
    return {};
}

void SystemDeviceAccess::sleep(std::chrono::milliseconds duration)
{
    bmc_sleep_ms(duration.count());
}

std::string gpioValuePath(unsigned pin)
{
    // Example: pin 17 gives /sys/class/gpio/gpio17/value.
    return "/sys/class/gpio/gpio" + std::to_string(pin) + "/value";
}

} // namespace dravik::nvme
