// The device calls of a patterned vessik write, with the buffer filled by
// one memcpy: open, mmap, the operation record, poll, unmap, close.

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <platform/aspeed_xdma.h>

namespace
{
unsigned char pattern[1 << 20];
}

int main(int argc, char** argv)
{
    const std::size_t length = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : sizeof pattern;
    if (length == 0 || length > sizeof pattern)
        return 2;
    const int fd = open(ASPEED_XDMA_DEVICE, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 1;
    void* map = mmap(nullptr, length, PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return 1;
    std::memcpy(map, pattern, length);
    xdma_op op{};
    op.host_addr = 0;
    op.len = static_cast<uint32_t>(length);
    op.upstream = ASPEED_XDMA_UPSTREAM;
    if (write(fd, &op, sizeof op) != sizeof op)
        return 1;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0)
        return 1;
    munmap(map, length);
    close(fd);
    return 0;
}
