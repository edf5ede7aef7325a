// "/dev/aspeed-xdma" while SIM_XDMA_MODEL names a model file: the device
// is the DMA buffer's file, so mmap of it is real; a write of an operation
// record runs it, poll reports its completion, the reset ioctl answers as
// the model says, and each call is one log line.

#include "xdma_node.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "model_value.hpp"
#include <platform/aspeed_xdma.h>
#include "preload_io.hpp"
#include "xdma_device.hpp"

namespace sim::xdma
{

using preload::logLine;

namespace
{

constexpr const char* kModelEnv = "SIM_XDMA_MODEL";
constexpr const char* kXdmaDevice = ASPEED_XDMA_DEVICE;

struct State
{
    std::mutex mutex;
    preload::ModelFile file{kModelEnv};
    std::optional<Engine> engine; // none: "/dev/aspeed-xdma" is not simulated
    std::map<int, int> fds;       // descriptors of "/dev/aspeed-xdma"

    const std::string& logPath() const
    {
        static const std::string none;
        return engine ? engine->logPath : none;
    }
};

State& state()
{
    static State* s = new State; // lives until exit: calls come until the end
    return *s;
}

std::atomic<int> trackedFds{0};

// Loads the model file when it is new or has changed; a bad file keeps the
// engine loaded before. False when no model is configured.
bool refresh(State& s)
{
    std::string text, dir;
    switch (s.file.check(text, dir))
    {
        case preload::ModelFile::Change::Unnamed: return false;
        case preload::ModelFile::Change::Same: return true;
        case preload::ModelFile::Change::Gone: s.engine.reset(); return true;
        case preload::ModelFile::Change::Text: break;
    }
    try
    {
        s.engine = parseEngine(nlohmann::json::parse(text), dir);
    }
    catch (const std::exception& e)
    {
        preload::warn("bad model " + s.file.path() + ": " + e.what());
    }
    return true;
}

// The engine when fd is an open XDMA device; the caller holds the mutex.
const Engine* engineOf(State& s, int fd)
{
    if (!s.fds.count(fd))
        return nullptr;
    refresh(s);
    return s.engine ? &*s.engine : nullptr;
}

} // namespace

// Takes the open of the XDMA device when the model has an engine.
bool deviceOpen(const char* path, int flags, int& result)
{
    if (std::strcmp(path, kXdmaDevice) != 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!refresh(s) || !s.engine)
        return false;
    const Engine& x = *s.engine;
    int fd = -1;
    int error = x.openError;
    if (!error)
    {
        fd = openBuffer(x, flags);
        if (fd < 0)
            error = errno;
    }
    logLine(s.logPath(), [&] {
        nlohmann::ordered_json line{{"op", "open"}, {"path", path}, {"fd", fd}};
        if (fd < 0)
            line["errno"] = sim::model::errnoName(error);
        return line;
    });
    if (fd < 0)
    {
        errno = error;
        result = -1;
        return true;
    }
    if (s.fds.insert_or_assign(fd, 0).second)
        ++trackedFds;
    result = fd;
    return true;
}

bool deviceIoctl(int fd, unsigned long request, int& result)
{
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Engine* x = engineOf(s, fd);
    if (!x)
        return false;
    const int error = request == ASPEED_XDMA_IOCTL_RESET ? x->resetError : ENOTTY;
    result = error ? -1 : 0;
    logLine(s.logPath(), [&] {
        nlohmann::ordered_json line{{"op", "ioctl"}, {"fd", fd}};
        line["request"] = request == ASPEED_XDMA_IOCTL_RESET ? nlohmann::ordered_json("XDMA_RESET")
                                                             : nlohmann::ordered_json(request);
        line["result"] = result;
        if (error)
            line["errno"] = sim::model::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

bool deviceWrite(int fd, const void* buf, std::size_t count, ssize_t& result)
{
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Engine* x = engineOf(s, fd);
    if (!x)
        return false;
    std::string what;
    const int error = run(*x, buf, count, what);
    result = error ? -1 : static_cast<ssize_t>(count);
    logLine(s.logPath(), [&] {
        nlohmann::ordered_json line{{"op", "xdma"}, {"fd", fd}, {"what", what}};
        if (count == sizeof(xdma_op))
        {
            xdma_op op;
            std::memcpy(&op, buf, sizeof op);
            line["addr"] = static_cast<uint64_t>(op.host_addr);
            line["len"] = static_cast<uint32_t>(op.len);
            line["upstream"] = static_cast<uint32_t>(op.upstream);
        }
        line["result"] = result;
        if (error)
            line["errno"] = sim::model::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

bool deviceMmap(std::size_t length, int prot, int flags, int fd, off_t offset, void*& result)
{
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Engine* x = engineOf(s, fd);
    if (!x)
        return false;
    int error = checkMap(*x, length, flags, offset);
    result = error ? MAP_FAILED : preload::realMmap(nullptr, length, prot, flags, fd, 0);
    if (!error && result == MAP_FAILED)
        error = errno;
    logLine(s.logPath(), [&] {
        nlohmann::ordered_json line{{"op", "mmap"},
                                    {"fd", fd},
                                    {"length", length},
                                    {"offset", offset},
                                    {"shared", (flags & MAP_TYPE) == MAP_SHARED}};
        line["result"] = error ? -1 : 0;
        if (error)
            line["errno"] = sim::model::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

// Completion of an XDMA operation: its descriptors report POLLIN at once,
// or what a failing engine reports instead.
void devicePolled(pollfd* fds, nfds_t nfds, int& result)
{
    if (trackedFds.load() == 0 || result < 0)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    bool any = false;
    int ready = 0;
    for (nfds_t i = 0; i < nfds; ++i)
    {
        if (s.fds.count(fds[i].fd))
        {
            any = true;
            // POLLERR and POLLHUP need not be asked for.
            const Engine* x = s.engine ? &*s.engine : nullptr;
            fds[i].revents = x && x->completion != POLLIN
                                 ? x->completion
                                 : static_cast<short>(fds[i].events & (POLLIN | POLLRDNORM));
            logLine(s.logPath(), [&] {
                return nlohmann::ordered_json{
                    {"op", "poll"}, {"fd", fds[i].fd}, {"revents", fds[i].revents}};
            });
        }
        ready += fds[i].revents != 0;
    }
    if (any)
        result = ready;
}

void deviceClose(int fd)
{
    if (trackedFds.load() == 0)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.fds.erase(fd) == 0)
        return;
    --trackedFds;
    logLine(s.logPath(), [&] {
        return nlohmann::ordered_json{{"op", "close"}, {"path", kXdmaDevice}, {"fd", fd}};
    });
}

} // namespace sim::xdma
