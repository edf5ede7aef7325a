/*
 * Raw system calls for the library's own files, so that reading a model or writing the log never
 * re-enters the interposed open, write or close. On top of these sit the log appender and
 * ModelFile. On each check, ModelFile uses the environment variable and a stat to decide whether
 * the model must be read again.
 */
#include "preload_io.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim::preload
{
namespace
{

// Compares device, inode, size and nanosecond mtime. A file replaced by rename has a new inode
// even when its size and mtime agree.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

int sysOpen(const char* path, int flags, mode_t mode)
{
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

void sysClose(int fd)
{
    ::syscall(SYS_close, fd);
}

// Retries on EINTR and continues after a partial write. Any other failure, or a write of zero,
// stops silently and leaves the rest unwritten.
void sysWriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        long n = ::syscall(SYS_write, fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// Returns true only on reaching end of file. out is cleared only once the open succeeds, and after
// a read error it keeps what was read so far.
bool readFile(const char* path, std::string& out)
{
    int fd = sysOpen(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;)
    {
        long n = ::syscall(SYS_read, fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            sysClose(fd);
            return n == 0;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void warn(const std::string& what)
{
    sysWriteAll(2, "sim-i2c: " + what + "\n");
}

using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);

void* realMmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    static const auto fn = reinterpret_cast<MmapFn>(::dlsym(RTLD_NEXT, "mmap"));
    return fn ? fn(addr, length, prot, flags, fd, offset) : MAP_FAILED;
}

std::string hex(const uint8_t* data, std::size_t len)
{
    // Two lowercase digits per byte, high nibble first: {0x0a, 0xff} gives "0aff".
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i)
    {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0xf]);
    }
    return s;
}

// Opens and closes the log for each line, so lines from several processes, told apart by pid, land
// in one file. When the log cannot be opened, the line is dropped.
void appendLog(const std::string& path, nlohmann::ordered_json line)
{
    line["pid"] = static_cast<int>(::getpid());
    int fd = sysOpen(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    sysWriteAll(fd, line.dump() + "\n");
    sysClose(fd);
}

// The variable is read on every call, so naming another file switches to it. A new path that stat
// cannot find warns once and stores a zero stat, so the next successful stat reloads it. A read
// failure still records the stat, so the file is read again only once it changes.
ModelFile::Change ModelFile::check(std::string& text, std::string& dir)
{
    const char* path = std::getenv(env_);
    if (!path || !*path)
        return Change::Unnamed;
    struct stat st = {};
    const bool newPath = !loaded_ || path_ != path;
    if (::stat(path, &st) != 0)
    {
        if (!newPath)
            return Change::Same;
        warn(std::string("cannot read model ") + path + ": " + std::strerror(errno));
        path_ = path;
        stat_ = {};
        loaded_ = true;
        return Change::Gone;
    }
    if (!newPath && sameFile(st, stat_))
        return Change::Same;
    path_ = path;
    stat_ = st;
    loaded_ = true;
    if (!readFile(path, text))
    {
        warn(std::string("cannot read model ") + path + ": " + std::strerror(errno));
        return Change::Same;
    }
    auto slash = path_.rfind('/');
    // "/a/m.json" gives "/a", "/m.json" gives "/" and "m.json" gives ".".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    return Change::Text;
}

} // namespace sim::preload
