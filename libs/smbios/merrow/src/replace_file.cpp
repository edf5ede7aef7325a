// 32-bit readdir fails with EOVERFLOW on file systems with large inode
// numbers or directory offsets.
#define _FILE_OFFSET_BITS 64

#include "replace_file.hpp"

#include <bmc/sys.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string_view>

namespace merrow
{

namespace
{

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        const ssize_t n = BMC_EINTR_RETRY(::write(fd, p, left));
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

struct Place
{
    std::string dir;  // with its trailing slash, or empty
    std::string base; // the file's name
};

Place placeOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool allOf(std::string_view s, std::string_view chars)
{
    return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

// The writer's process id in "<pid>.<counter>.<ticks>", the suffix that
// createUnique gives; 0 for anything else.
pid_t writerOf(std::string_view suffix)
{
    auto first = suffix.find('.');
    auto second = first == std::string_view::npos ? first : suffix.find('.', first + 1);
    if (second == std::string_view::npos)
        return 0;
    auto pid = suffix.substr(0, first);
    auto counter = suffix.substr(first + 1, second - first - 1);
    auto ticks = suffix.substr(second + 1);
    if (!allOf(pid, "0123456789") || !allOf(counter, "0123456789") ||
        !allOf(ticks, "0123456789abcdef"))
        return 0;
    pid_t value = 0;
    auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    return ec == std::errc() && end == pid.data() + pid.size() ? value : 0;
}

// Removes the temporaries of writers that died before their rename: files of
// createUnique's name form whose process no longer exists.
void removeDeadTemporaries(const Place& place)
{
    std::string dirPath = place.dir.empty() ? "." : place.dir;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + place.base + ".";
    while (const dirent* entry = ::readdir(dir))
    {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix)
            continue;
        pid_t pid = writerOf(name.substr(prefix.size()));
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0); // a directory stays
    }
    ::closedir(dir);
}

// Creates a file of a name no one else uses in the directory of path.
int createUnique(const Place& place, std::string& name, mode_t mode)
{
    static std::atomic<unsigned> counter{0};
    const std::string& dir = place.dir;
    const std::string& base = place.base;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx", static_cast<long>(::getpid()),
                      counter++, static_cast<unsigned long long>(ticks) & 0xffffff);
        name = dir + "." + base + suffix;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Gives the new file what a rewrite in place would keep: the old file's
// owner and group where this process may set them, then its mode (a change
// of owner clears the set-id bits).
void keepOwnerAndMode(int fd, const struct stat& old)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
    {
        // The caller's own then, as for a new file.
    }
    ::fchmod(fd, old.st_mode & 07777);
}

// The rename needs only the directory's permission; a rewrite in place
// also needs the document's own. A missing document may be created.
bool mayReplace(const std::string& path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

} // namespace

bool replaceFile(const std::string& path, const std::string& text)
{
    Place place = placeOf(path);
    removeDeadTemporaries(place);
    struct stat old;
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string name;
    // Never more open than the old file, even for a moment.
    int fd = createUnique(place, name, replacing ? old.st_mode & 0777 : 0666);
    if (fd < 0)
        return false;
    if (replacing)
        keepOwnerAndMode(fd, old);
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && mayReplace(path) && ::rename(name.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(name.c_str());
    return ok;
}

} // namespace merrow
