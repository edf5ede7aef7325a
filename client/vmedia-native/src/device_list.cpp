/*
 * Finds local block devices by running lsblk and parsing what it prints. listDevices runs the
 * command through execCmd, then addDevices cuts each line into a NAME word and a TYPE word with
 * word() and keeps the rest of the line as the model text. execCmd gathers all output before it
 * checks the exit status, so a command that exits nonzero but below 126 still yields its output.
 */
#include <vmdisk/device_list.hpp>

#include <sys/wait.h>

#include <cstdio>

namespace vmdisk
{

bool startsWith(const std::string& s, const std::string& prefix)
{
    // Compares at most prefix.size() characters from the start, so a shorter s gives false:
    // startsWith("f", "fd") fails.
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> execCmd(const char* command)
{
    FILE* pipe = ::popen(command, "r");
    if (!pipe)
        return std::nullopt;
    std::string output;
    char piece[128];
    size_t n;
    // Reads 127 bytes at a time until EOF, so a 300-byte line arrives over three chunks and is
    // joined here.
    while ((n = std::fread(piece, 1, sizeof piece - 1, pipe)) > 0)
        output.append(piece, n);
    int status = ::pclose(pipe);
    if (status == -1)
        return std::nullopt;
    // 126 and 127: the shell could not run it; above 128: a signal ended it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127 ||
        WEXITSTATUS(status) > 128)
        return std::nullopt;
    return output;
}

namespace
{

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// The next blank-separated word of line from at; at ends after it.
std::string word(const std::string& line, size_t& at)
{
    // Blanks before the word are skipped but blanks after it are not, so the remainder after TYPE
    // keeps them: "sda  disk   WDC" leaves "   WDC".
    while (at < line.size() && blank(line[at]))
        ++at;
    size_t start = at;
    while (at < line.size() && !blank(line[at]))
        ++at;
    return line.substr(start, at - start);
}

} // namespace

void addDevices(const std::string& listing, const char* type, const char* skipPrefix,
                DeviceMap& devices)
{
    size_t start = 0;
    while (start < listing.size())
    {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        std::string line = listing.substr(start, end - start);
        // On a last line without a newline, end is the size, so start moves past it and the loop
        // stops.
        start = end + 1;

        size_t at = 0;
        std::string name = word(line, at);
        std::string lineType = word(line, at);
        if (name.empty() || lineType != type)
            continue;
        if (skipPrefix && startsWith(name, skipPrefix))
            continue;
        // emplace leaves an existing name unchanged, so a name listed twice keeps its first model.
        devices.emplace(name, line.substr(at));
    }
}

bool listDevices(const char* type, const char* skipPrefix, DeviceMap& devices)
{
    auto listing = execCmd("lsblk -ndo NAME,TYPE,MODEL");
    if (!listing)
        return false;
    addDevices(*listing, type, skipPrefix, devices);
    return true;
}

} // namespace vmdisk
