// readdir and fstatat with 64-bit inode numbers and offsets, which a 32-bit
// build otherwise refuses (EOVERFLOW) on file systems that use them.
#define _FILE_OFFSET_BITS 64

#include <palvend/answer_sweep.hpp>

#include <palvend/answer_queues.hpp>

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace palvend
{

namespace
{

// A lookup holds its answer FIFO open from just after making it until its
// answer or its time-out (1 s); one left unchanged for longer and open in
// no process belongs to a lookup that is gone.
constexpr int64_t sweptAfterMs = 1000;

int64_t toMs(const timespec& t)
{
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

// An open for writing that does not wait finds no reader (ENXIO) only when
// no process has the FIFO open: a lookup opens its own read-write.
bool heldOpen(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno != ENXIO;
    ::close(fd);
    return true;
}

} // namespace

void sweepAnswerFifos(int dir, bool (*isAnswerName)(const char* name), bool rootOnly,
                      const timespec& now)
{
    const int copy = ::dup(dir);
    DIR* entries = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!entries)
    {
        if (copy >= 0)
            ::close(copy);
        return;
    }
    ::rewinddir(entries);
    while (const dirent* e = ::readdir(entries))
    {
        struct stat st;
        if (!isAnswerName(e->d_name) || ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISFIFO(st.st_mode) || (rootOnly && st.st_uid != 0) ||
            toMs(now) - toMs(st.st_ctim) <= sweptAfterMs || heldOpen(dir, e->d_name))
            continue;
        ::unlinkat(dir, e->d_name, 0);
    }
    ::closedir(entries);
}

void sweepAnswerFifos(int privateDir)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int var = ::open("/var", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (var >= 0)
    {
        sweepAnswerFifos(var, isRootAnswerName, true, now);
        ::close(var);
    }
    if (privateDir >= 0)
        sweepAnswerFifos(privateDir, isPrivateAnswerName, false, now);
}

} // namespace palvend
