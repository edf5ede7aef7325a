/*
 * Reads a byte range of a file into a vector. The file is opened only as a regular file, then read
 * with pread in chunks of at most 64 KiB from the requested offset; each chunk grows the vector
 * before the read and is trimmed to the bytes actually read. Reading stops at the range end or the
 * end of the file, and a read error discards everything read so far.
 */
#include <carvel/file_range.hpp>

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <bmc/regular_file.hpp>
#include <bmc/sys.h>

namespace carvel
{

std::vector<uint8_t> readFileRange(const char* path, uint32_t offset, uint32_t size)
{
    std::vector<uint8_t> bytes;
    // A zero size returns at once, without opening the file.
    if (size == 0)
        return bytes;
    const bmc::Fd fd = bmc::openRegularFile(path);
    if (!fd)
        return bytes;
    // The end is computed in 64 bits: offset 4294967280 plus size 4294967295 does not wrap, it
    // simply lies past any such file's end.
    const uint64_t end = uint64_t{offset} + size;
    uint64_t at = offset;
    constexpr size_t chunk = 64 * 1024;
    while (at < end)
    {
        size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, end - at));
        size_t have = bytes.size();
        // The buffer grows before the read so pread can write into it, and is cut back to n right
        // after.
        bytes.resize(have + want);
        const ssize_t n =
            BMC_EINTR_RETRY(::pread(fd.get(), bytes.data() + have, want, static_cast<off_t>(at)));
        if (n < 0)
        {
            bytes.clear();
            break;
        }
        bytes.resize(have + static_cast<size_t>(n));
        // n == 0 marks the end of the file; a short read otherwise continues from the new
        // position.
        if (n == 0)
            break;
        at += static_cast<uint64_t>(n);
    }
    // Releases the spare capacity a short final read leaves.
    bytes.shrink_to_fit();
    return bytes;
}

} // namespace carvel
