#include <carvel/file_range.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <bmc/fd.hpp>

namespace carvel
{

std::vector<uint8_t> readFileRange(const char* path, uint32_t offset, uint32_t size)
{
    std::vector<uint8_t> bytes;
    if (size == 0)
        return bytes;
    // Without O_NONBLOCK a FIFO would hold the open until a writer comes.
    const bmc::Fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return bytes;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return bytes;
    const uint64_t end = uint64_t{offset} + size;
    uint64_t at = offset;
    constexpr size_t chunk = 64 * 1024;
    while (at < end)
    {
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, end - at));
        size_t have = bytes.size();
        bytes.resize(have + want);
        ssize_t n = ::pread(fd.get(), bytes.data() + have, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
        {
            bytes.resize(have);
            continue;
        }
        if (n < 0)
        {
            bytes.clear();
            break;
        }
        bytes.resize(have + static_cast<size_t>(n));
        if (n == 0)
            break;
        at += static_cast<uint64_t>(n);
    }
    bytes.shrink_to_fit();
    return bytes;
}

} // namespace carvel
