/*
 * Models the XDMA engine with two plain files: a buffer file that callers map, and a host-memory
 * file that operations copy into or out of. parseEngine turns a JSON object into an Engine,
 * defaulting file paths to the model directory and turning "ok" or errno names into codes.
 * openBuffer creates both files at their sizes and returns a descriptor on the buffer; checkMap
 * vets mmap requests against it. run checks one written xdma_op record and copies between the two
 * files at the requested host offset. Files are opened and closed through raw system calls.
 */
#include "xdma_device.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "model_value.hpp"
#include <platform/aspeed_xdma.h>

namespace sim::xdma
{
namespace
{

// Calls openat directly with O_LARGEFILE added and returns the descriptor, or -1 with errno set.
int sysOpen(const std::string& path, int flags, mode_t mode = 0600)
{
    return static_cast<int>(
        ::syscall(SYS_openat, AT_FDCWD, path.c_str(), flags | O_LARGEFILE, mode));
}

void sysClose(int fd)
{
    ::syscall(SYS_close, fd);
}

// Makes the file at least size bytes long; 0 or an errno.
int ensureSize(int fd, uint64_t size, bool exact)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return errno;
    const auto have = static_cast<uint64_t>(st.st_size);
    // With exact set the file is resized to size either way; otherwise it only grows, and a larger
    // file keeps its length.
    if ((exact ? have != size : have < size) && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        return errno;
    return 0;
}

// Copies length bytes from one file to the other: 0 or an errno.
int copy(int from, off_t fromOffset, int to, off_t toOffset, std::size_t length)
{
    // One chunk of at most 1 MiB is reused for the whole copy.
    std::vector<uint8_t> chunk(std::min<std::size_t>(length, 1 << 20));
    while (length > 0)
    {
        const std::size_t n = std::min(length, chunk.size());
        const ssize_t got = ::pread(from, chunk.data(), n, fromOffset);
        if (got < 0)
            return errno;
        // Bytes past the end of the source read as zeros, because a short pread leaves the rest of
        // the chunk set to 0.
        std::memset(chunk.data() + got, 0, n - static_cast<std::size_t>(got));
        for (std::size_t done = 0; done < n;)
        {
            const ssize_t put =
                ::pwrite(to, chunk.data() + done, n - done, toOffset + static_cast<off_t>(done));
            // A pwrite that writes nothing would loop forever, so it ends the copy with EIO.
            if (put <= 0)
                return put < 0 ? errno : EIO;
            done += static_cast<std::size_t>(put);
        }
        length -= n;
        fromOffset += static_cast<off_t>(n);
        toOffset += static_cast<off_t>(n);
    }
    return 0;
}

[[noreturn]] void bad(const std::string& what)
{
    throw std::runtime_error("xdma model: " + what);
}

// A missing key gives the fallback; a present value that sim::model::number rejects throws.
long numberOr(const nlohmann::json& obj, const char* key, long fallback)
{
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    if (auto n = sim::model::number(*it))
        return *n;
    bad(std::string("bad number for ") + key + ": " + it->dump());
}

int errnoOf(const nlohmann::json& value)
{
    if (auto e = sim::model::errnoOf(value))
        return *e;
    bad("unknown errno " + value.dump());
}

} // namespace

Engine parseEngine(const nlohmann::json& x, const std::string& modelDir)
{
    if (!x.is_object())
        bad("the model must be an object");
    Engine xdma;
    // Backing files go to backing_dir when the model names one, otherwise to the model directory.
    const std::string backingDir = x.value("backing_dir", modelDir);
    xdma.logPath = x.value("log", "");
    if (auto it = x.find("device"); it != x.end() && *it != "ok")
        xdma.openError = errnoOf(*it);
    if (auto it = x.find("reset"); it != x.end() && *it != "ok")
        xdma.resetError = errnoOf(*it);
    // Without a completion key, Engine's own value stays; any name but the three listed throws.
    if (auto it = x.find("completion"); it != x.end())
    {
        const std::string c = it->get<std::string>();
        if (c == "POLLERR")
            xdma.completion = POLLERR;
        else if (c == "POLLHUP")
            xdma.completion = POLLHUP;
        else if (c != "POLLIN")
            bad("completion is \"POLLIN\", \"POLLERR\" or \"POLLHUP\"");
    }
    // Sizes default to 1 MiB of buffer and 16 MiB of host memory, and each must be at least 1.
    const long size = numberOr(x, "buffer_size", 1 << 20);
    if (size < 1)
        bad("buffer_size must be positive");
    xdma.bufferSize = static_cast<std::size_t>(size);
    xdma.bufferFile = x.value("buffer_file", backingDir + "/xdma-buffer");
    xdma.hostFile = x.value("host_memory", backingDir + "/xdma-host");
    const long host = numberOr(x, "host_size", 16 << 20);
    if (host < 1)
        bad("host_size must be positive");
    xdma.hostSize = static_cast<uint64_t>(host);
    return xdma;
}

// Host memory is created, grown and closed first. The returned descriptor is on the buffer file,
// which is sized exactly to bufferSize.
int openBuffer(const Engine& engine, int flags)
{
    const int host = sysOpen(engine.hostFile, O_RDWR | O_CREAT | O_CLOEXEC);
    if (host < 0)
        return -1;
    int error = ensureSize(host, engine.hostSize, false);
    sysClose(host);
    // If growing host memory failed, the buffer is never opened, and the saved errno is set again
    // at the end after the close.
    const int fd = error ? -1 : sysOpen(engine.bufferFile, O_RDWR | O_CREAT | (flags & O_CLOEXEC));
    if (fd >= 0 && (error = ensureSize(fd, engine.bufferSize, true)) != 0)
    {
        sysClose(fd);
        errno = error;
        return -1;
    }
    if (error)
        errno = error;
    return fd;
}

// Returns EINVAL for a private map, a nonzero offset, or a length of 0 or above bufferSize.
int checkMap(const Engine& engine, std::size_t length, int flags, off_t offset)
{
    if ((flags & MAP_TYPE) != MAP_SHARED || offset != 0 || length == 0 ||
        length > engine.bufferSize)
        return EINVAL;
    return 0;
}

int run(const Engine& engine, const void* record, std::size_t size, std::string& what)
{
    // Only a whole xdma_op record is accepted; what describes the attempt for the caller either
    // way.
    if (size != sizeof(xdma_op))
    {
        what = std::to_string(size) + "-byte write";
        return EINVAL;
    }
    xdma_op op;
    std::memcpy(&op, record, sizeof op);
    const uint64_t addr = op.host_addr;
    const uint32_t len = op.len;
    // Any upstream value other than ASPEED_XDMA_DOWNSTREAM counts as upstream.
    const bool upstream = op.upstream != ASPEED_XDMA_DOWNSTREAM;
    what = std::string(upstream ? "upstream" : "downstream") + " " + std::to_string(len) +
           " bytes at host " + std::to_string(addr);
    // addr is checked first so hostSize - addr cannot wrap. With 65536 bytes of host memory, addr
    // 65528 and len 16 fail because 16 > 8.
    if (len == 0 || len > engine.bufferSize || addr > engine.hostSize ||
        len > engine.hostSize - addr)
        return EINVAL;
    // A failing completion accepts the record but moves no data.
    if (engine.completion != POLLIN)
    {
        what += ", failing";
        return 0;
    }
    const int buffer = sysOpen(engine.bufferFile, O_RDWR | O_CLOEXEC);
    const int host = sysOpen(engine.hostFile, O_RDWR | O_CLOEXEC);
    // Upstream copies buffer offset 0 to host addr, and downstream the reverse. An open failure
    // returns its errno, and any descriptor that opened is closed either way.
    int error = buffer < 0 || host < 0 ? errno : 0;
    if (!error)
        error = upstream ? copy(buffer, 0, host, static_cast<off_t>(addr), len)
                         : copy(host, static_cast<off_t>(addr), buffer, 0, len);
    if (buffer >= 0)
        sysClose(buffer);
    if (host >= 0)
        sysClose(host);
    return error;
}

} // namespace sim::xdma
