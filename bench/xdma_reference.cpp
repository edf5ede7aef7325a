// The work of a vessik run on the XDMA engine without the tool around it:
//   xdma-reference write LENGTH: a patterned write, the mapping filled with
//     the built-in pattern through a temporary buffer as vessik fills it;
//   xdma-reference read LENGTH: a read whose bytes are copied out and
//     formatted as vessik's dump in one buffer, written to standard output.
// Both make vessik's device calls: open, mmap, the operation record, poll,
// unmap, close.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <platform/aspeed_xdma.h>
#include <vessik/dump.hpp>
#include <vessik/pattern.hpp>

namespace
{

bool transfer(int fd, std::size_t length, bool upstream)
{
    xdma_op op{};
    op.host_addr = 0;
    op.len = static_cast<uint32_t>(length);
    op.upstream = upstream ? ASPEED_XDMA_UPSTREAM : ASPEED_XDMA_DOWNSTREAM;
    if (write(fd, &op, sizeof op) != sizeof op)
        return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, -1) == 1 && (p.revents & POLLIN) && !(p.revents & (POLLERR | POLLHUP));
}

bool writeAll(const char* text, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0)
            return false;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool dump(const uint8_t* map, std::size_t length)
{
    auto* copy = static_cast<uint8_t*>(std::malloc(length));
    auto* text = static_cast<char*>(std::malloc(vessik::dumpSize(length)));
    bool ok = copy && text;
    if (ok)
    {
        std::memcpy(copy, map, length);
        ok =
            writeAll(text, static_cast<std::size_t>(vessik::formatDump(copy, length, text) - text));
    }
    std::free(text);
    std::free(copy);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string mode = argv[1];
    const bool upstream = mode == "write";
    if (!upstream && mode != "read")
        return 2;
    const std::size_t length = std::strtoul(argv[2], nullptr, 0);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (length + page - 1) / page * page;
    if (length == 0 || length > UINT32_MAX - page)
        return 2;
    const int fd = open(ASPEED_XDMA_DEVICE, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 1;
    void* map = mmap(nullptr, size, upstream ? PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    auto* bytes = static_cast<uint8_t*>(map);
    if (upstream && !vessik::fillWithPattern(bytes, size, vessik::kBuiltinPattern,
                                             sizeof vessik::kBuiltinPattern))
        return 1;
    if (!transfer(fd, length, upstream) || (!upstream && !dump(bytes, length)))
        return 1;
    munmap(map, size);
    close(fd);
    return 0;
}
