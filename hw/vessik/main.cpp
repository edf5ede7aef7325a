// vessik: DMA between the BMC and host memory through the XDMA engine.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <bmc/fd.hpp>
#include <bmc/standard_fds.hpp>
#include <bmc/sys.h>

#include "options.hpp"
#include <vessik/dump.hpp>
#include <vessik/pattern.hpp>
#include <platform/aspeed_xdma.h>

namespace
{

using vessik::Operation;
using vessik::Options;

// Lets a Buffer own memory from malloc or calloc.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// The device's DMA buffer mapped into the process, unmapped when it goes.
class Mapping
{
  public:
    // A failed mmap leaves addr_ as MAP_FAILED, so callers must check failed() before using
    // bytes().
    Mapping(const bmc::Fd& device, std::size_t size, int prot) :
        addr_(::mmap(nullptr, size, prot, MAP_SHARED, device.get(), 0)), size_(size)
    {}
    ~Mapping()
    {
        if (addr_ != MAP_FAILED)
            ::munmap(addr_, size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool failed() const { return addr_ == MAP_FAILED; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(addr_); }

  private:
    void* addr_;
    std::size_t size_;
};

// Rounds length up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 4096 stays 4096.
std::size_t mappedSize(uint32_t length)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (static_cast<std::size_t>(length) + page - 1) / page * page;
}

// The ioctl's result is returned as the exit status, so a failed reset exits non-zero.
int reset(int fd)
{
    std::fputs("Performing reset...", stdout);
    std::fflush(stdout);
    const int rc = ::ioctl(fd, ASPEED_XDMA_IOCTL_RESET);
    if (rc != 0)
        std::fprintf(stderr, "Failed to reset: %s\n", std::strerror(errno));
    return rc;
}

void pattern(uint8_t* map, std::size_t size, const uint8_t* data, std::size_t dataLength)
{
    if (!vessik::fillWithPattern(map, size, data, dataLength))
        std::fputs("Failed to allocate memory for patterning.\n", stderr);
}

// Copies length bytes out of the mapping into heap memory and dumps the copy; a failed allocation
// prints a message and dumps nothing.
void dump(const uint8_t* map, uint32_t length)
{
    Buffer copy(static_cast<uint8_t*>(std::malloc(length)));
    if (!copy)
    {
        std::fputs("Failed to allocate memory to display data.\n", stderr);
        return;
    }
    std::memcpy(copy.get(), map, length);
    vessik::writeDump(copy.get(), length, stdout);
}

// Starts the operation on the mapped buffer and waits for it: 0 or -1.
int transfer(int fd, const Options& options)
{
    // The operation is started by writing the whole struct; a short write counts as failure.
    xdma_op op{};
    // options.address must hold a value here, because it is dereferenced without a check.
    op.host_addr = *options.address;
    op.len = options.length;
    op.upstream =
        options.operation == Operation::Write ? ASPEED_XDMA_UPSTREAM : ASPEED_XDMA_DOWNSTREAM;
    if (::write(fd, &op, sizeof op) != static_cast<ssize_t>(sizeof op))
    {
        std::fprintf(stderr, "Failed to start DMA operation: %s.\n", std::strerror(errno));
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits with no timeout until the engine signals; BMC_EINTR_RETRY repeats the poll when a
    // signal interrupts it.
    const int n = BMC_EINTR_RETRY(::poll(&p, 1, -1));
    if (n < 0)
    {
        std::fprintf(stderr, "Failed to complete DMA operation: %s.\n", std::strerror(errno));
        return -1;
    }
    // Done only when the engine reports the buffer readable, with no error
    // and no hang-up.
    if (!(p.revents & POLLIN) || (p.revents & (POLLERR | POLLHUP)))
    {
        std::fprintf(stderr, "Failed to complete DMA operation: %s.\n", std::strerror(EIO));
        return -1;
    }
    return 0;
}

int run(const Options& options)
{
    // The mapping, the pattern source and the fill all cover size, a whole number of pages, not
    // just length.
    const std::size_t size = mappedSize(options.length);
    Buffer data;
    std::size_t dataLength = 0;
    if (options.operation != Operation::None && options.data)
    {
        // The buffer is zeroed at the mapped size and decodePattern writes at most length bytes of
        // it; for example, the text "AABB" gives a 2-byte pattern and the rest stays 0.
        data.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
        if (!data)
            return vessik::kNoMemory;
        dataLength = vessik::decodePattern(*options.data, data.get(), options.length);
    }

    const bmc::Fd device(::open(ASPEED_XDMA_DEVICE, O_RDWR | O_CLOEXEC));
    if (device.get() < 0)
    {
        std::fprintf(stderr, "Failed to open %s.\n", ASPEED_XDMA_DEVICE);
        return vessik::kNoDevice;
    }
    // A reset returns before any mapping or transfer.
    if (options.reset)
        return reset(device.get());

    const bool write = options.operation == Operation::Write;
    // A write maps the buffer for writing only, and a read maps it for reading only.
    const Mapping map(device, size, write ? PROT_WRITE : PROT_READ);
    if (map.failed())
    {
        std::fprintf(stderr, "Failed to mmap %s.\n", std::strerror(errno));
        return vessik::kNoMemory;
    }
    // Only writes are patterned, with the decoded data when given and kBuiltinPattern otherwise.
    // The fill covers the whole mapping, so with length 100 and 4096-byte pages the pattern
    // repeats over 4096 bytes.
    if (write && options.pattern)
    {
        if (data)
            pattern(map.bytes(), size, data.get(), std::min(dataLength, size));
        else
            pattern(map.bytes(), size, vessik::kBuiltinPattern, sizeof vessik::kBuiltinPattern);
    }
    const int rc = transfer(device.get(), options);
    // Only a successful read dumps, and only its first length bytes.
    if (rc == 0 && !write)
        dump(map.bytes(), options.length);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    bmc::openStandardFds();
    int status = 0;
    // When no options come back, status holds the exit code that parseOptions chose.
    const auto options = vessik::parseOptions(argc, argv, status);
    const int result = options ? run(*options) : status;
    // Flushes any buffered dump text before main returns.
    std::fflush(stdout);
    return result;
}
