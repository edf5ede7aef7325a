// Test-only stand-in for i2c-dev. Loaded with LD_PRELOAD (or linked into a
// test program), it takes the opens of "/dev/i2c-N" and "/dev/i2c/N" while
// the environment names a model file (SIM_I2C_MODEL), backs each opened node
// with a regular file, answers I2C_SLAVE, I2C_RDWR, read and write from the
// model's devices and appends one JSON line per operation to the model's log.
// Everything else passes through to the C library.

#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/export.h"
#include "i2c_model.hpp"

using sim::i2c::Bus;
using sim::i2c::BusModel;
using sim::i2c::Message;
using sim::i2c::NodeForm;

namespace
{

constexpr const char* kModelEnv = "SIM_I2C_MODEL";
constexpr std::size_t kMaxMessages = 42; // I2C_RDWR_IOCTL_MAX_MSGS
constexpr std::size_t kMaxLength = 8192;

// ---- raw system calls for the library's own files ----

int sysOpen(const char* path, int flags, mode_t mode = 0)
{
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

void sysClose(int fd)
{
    ::syscall(SYS_close, fd);
}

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

void warn(const std::string& what)
{
    sysWriteAll(2, "sim-i2c: " + what + "\n");
}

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

std::string hex(const uint8_t* data, std::size_t len)
{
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

// ---- state ----

struct OpenNode
{
    int bus;
    dev_t dev;
    ino_t ino;
    uint16_t address = 0;
    bool tenBit = false;
};

struct State
{
    std::mutex mutex;
    bool loaded = false;
    std::string modelPath;
    struct stat modelStat = {};
    BusModel model;
    std::map<int, OpenNode> fds;
};

State& state()
{
    static State* s = new State; // lives until exit: calls come until the end
    return *s;
}

std::atomic<int> trackedFds{0};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Loads the model file when it is new or has changed; a bad file keeps the
// model loaded before. False when no model is configured.
bool refresh(State& s)
{
    const char* path = std::getenv(kModelEnv);
    if (!path || !*path)
        return false;
    struct stat st = {};
    const bool newPath = !s.loaded || s.modelPath != path;
    if (::stat(path, &st) != 0)
    {
        if (newPath)
        {
            warn(std::string("cannot read model ") + path + ": " + std::strerror(errno));
            s.model = BusModel{};
            s.modelPath = path;
            s.modelStat = {};
            s.loaded = true;
        }
        return true;
    }
    if (!newPath && sameFile(st, s.modelStat))
        return true;
    s.modelPath = path;
    s.modelStat = st;
    s.loaded = true;
    std::string text;
    if (!readFile(path, text))
    {
        warn(std::string("cannot read model ") + path + ": " + std::strerror(errno));
        return true;
    }
    try
    {
        std::string dir = path;
        auto slash = dir.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
        s.model = sim::i2c::parseModel(nlohmann::json::parse(text), dir);
    }
    catch (const std::exception& e)
    {
        warn(std::string("bad model ") + path + ": " + e.what());
    }
    return true;
}

// Appends the line that build() makes; without a log nothing is built.
template <typename Build>
void logLine(const State& s, Build&& build)
{
    if (s.model.logPath.empty())
        return;
    nlohmann::ordered_json line = build();
    line["pid"] = static_cast<int>(::getpid());
    int fd = sysOpen(s.model.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    sysWriteAll(fd, line.dump() + "\n");
    sysClose(fd);
}

// True for an i2c-dev node name; bus is -1 for a name that no bus has
// (such as "/dev/i2c-05").
bool i2cNode(const char* path, int& bus, NodeForm& form)
{
    static constexpr char dash[] = "/dev/i2c-";
    static constexpr char slash[] = "/dev/i2c/";
    const char* digits;
    if (std::strncmp(path, dash, sizeof dash - 1) == 0)
    {
        form = NodeForm::Dash;
        digits = path + sizeof dash - 1;
    }
    else if (std::strncmp(path, slash, sizeof slash - 1) == 0)
    {
        form = NodeForm::Slash;
        digits = path + sizeof slash - 1;
    }
    else
    {
        return false;
    }
    bus = -1;
    const std::size_t len = std::strlen(digits);
    if (len == 0 || len > 7 || (digits[0] == '0' && len > 1))
        return true;
    int n = 0;
    for (std::size_t i = 0; i < len; ++i)
    {
        if (digits[i] < '0' || digits[i] > '9')
            return true;
        n = n * 10 + (digits[i] - '0');
    }
    bus = n;
    return true;
}

// Takes the open when path names an i2c-dev node and a model is configured.
bool simOpen(const char* path, int flags, int& result)
{
    int bus;
    NodeForm form;
    if (!i2cNode(path, bus, form))
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!refresh(s))
        return false;

    int error = ENOENT;
    if (auto b = s.model.buses.find(bus); b != s.model.buses.end())
        if (auto n = b->second.nodes.find(form); n != b->second.nodes.end())
            error = n->second;
    int fd = -1;
    struct stat st = {};
    if (error == 0)
    {
        const std::string backing = s.model.backingDir + "/i2c-" + std::to_string(bus);
        fd = sysOpen(backing.c_str(), (flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK)) | O_CREAT,
                     0600);
        if (fd < 0 || ::fstat(fd, &st) != 0)
        {
            error = errno;
            if (fd >= 0)
                sysClose(fd);
            fd = -1;
        }
    }

    logLine(s, [&] {
        nlohmann::ordered_json line{{"op", "open"}, {"path", path}, {"bus", bus}, {"fd", fd}};
        if (fd < 0)
            line["errno"] = sim::i2c::errnoName(error);
        return line;
    });

    if (fd < 0)
    {
        errno = error;
        result = -1;
        return true;
    }
    if (s.fds.insert_or_assign(fd, OpenNode{bus, st.st_dev, st.st_ino}).second)
        ++trackedFds;
    result = fd;
    return true;
}

// The node open on fd, if fd is still the file the simulation opened (a
// descriptor closed behind the library's back and reused is not).
OpenNode* node(State& s, int fd)
{
    auto it = s.fds.find(fd);
    if (it == s.fds.end())
        return nullptr;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_dev != it->second.dev || st.st_ino != it->second.ino)
    {
        s.fds.erase(it);
        --trackedFds;
        return nullptr;
    }
    return &it->second;
}

Bus& busOf(State& s, int bus)
{
    static Bus none;
    none = Bus{};
    auto it = s.model.buses.find(bus);
    return it == s.model.buses.end() ? none : it->second;
}

// Runs msgs on the node's bus; read data reach the caller's buffers only
// when the whole transfer succeeds, as with i2c-dev. 0 or an errno.
int runTransfer(State& s, int fd, const OpenNode& n, const char* kind, i2c_msg* msgs,
                std::size_t count)
{
    std::vector<std::vector<uint8_t>> data(count);
    std::vector<Message> copy(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        data[i].assign(msgs[i].buf, msgs[i].buf + msgs[i].len);
        copy[i] = Message{msgs[i].addr, msgs[i].flags, msgs[i].len, data[i].data()};
    }
    const int error = sim::i2c::transfer(busOf(s, n.bus), copy.data(), count);

    for (std::size_t i = 0; i < count; ++i)
        if ((msgs[i].flags & I2C_M_RD) && error == 0)
            std::memcpy(msgs[i].buf, data[i].data(), msgs[i].len);
    logLine(s, [&] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < count; ++i)
        {
            const bool read = msgs[i].flags & I2C_M_RD;
            list.push_back(
                {{"addr", msgs[i].addr},
                 {"flags", msgs[i].flags},
                 {"len", msgs[i].len},
                 {"data", read && error ? std::string() : hex(data[i].data(), msgs[i].len)}});
        }
        nlohmann::ordered_json line{{"op", "transfer"},
                                    {"kind", kind},
                                    {"bus", n.bus},
                                    {"fd", fd},
                                    {"msgs", std::move(list)}};
        // What the call returns: messages done for I2C_RDWR, bytes for read/write.
        const bool rdwr = std::strcmp(kind, "rdwr") == 0;
        line["result"] = error  ? -1
                         : rdwr ? static_cast<int>(count)
                                : static_cast<int>(msgs[0].len);
        if (error)
            line["errno"] = sim::i2c::errnoName(error);
        return line;
    });
    return error;
}

const char* requestName(unsigned long request)
{
    switch (request)
    {
        case I2C_SLAVE: return "I2C_SLAVE";
        case I2C_SLAVE_FORCE: return "I2C_SLAVE_FORCE";
        case I2C_TENBIT: return "I2C_TENBIT";
        case I2C_FUNCS: return "I2C_FUNCS";
        case I2C_RETRIES: return "I2C_RETRIES";
        case I2C_TIMEOUT: return "I2C_TIMEOUT";
        case I2C_PEC: return "I2C_PEC";
        case I2C_SMBUS: return "I2C_SMBUS";
        default: return nullptr;
    }
}

// An ioctl other than I2C_RDWR on a simulated node: 0 or an errno.
int simControl(OpenNode& n, unsigned long request, void* arg)
{
    const unsigned long value = reinterpret_cast<unsigned long>(arg);
    switch (request)
    {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            if (value > (n.tenBit ? 0x3ffUL : 0x7fUL))
                return EINVAL;
            n.address = static_cast<uint16_t>(value);
            return 0;
        case I2C_TENBIT: n.tenBit = value != 0; return 0;
        case I2C_FUNCS: *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C; return 0;
        case I2C_RETRIES:
        case I2C_TIMEOUT:
        case I2C_PEC: return 0;
        default: return ENOTTY;
    }
}

// Takes an ioctl on a simulated node; false for other descriptors.
bool simIoctl(int fd, unsigned long request, void* arg, int& result)
{
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenNode* n = node(s, fd);
    if (!n)
        return false;
    refresh(s);

    int error;
    if (request == I2C_RDWR)
    {
        auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
        error = 0;
        if (!d || !d->msgs)
            error = EFAULT;
        else if (d->nmsgs == 0 || d->nmsgs > kMaxMessages)
            error = EINVAL;
        for (std::size_t i = 0; error == 0 && i < d->nmsgs; ++i)
        {
            if (d->msgs[i].len > kMaxLength)
                error = EINVAL;
            else if (d->msgs[i].len && !d->msgs[i].buf)
                error = EFAULT;
        }
        if (error == 0)
            error = runTransfer(s, fd, *n, "rdwr", d->msgs, d->nmsgs);
        result = error ? -1 : static_cast<int>(d->nmsgs);
    }
    else
    {
        error = simControl(*n, request, arg);
        result = error ? -1 : 0;
        logLine(s, [&] {
            const char* name = requestName(request);
            nlohmann::ordered_json line{{"op", "ioctl"}, {"bus", n->bus}, {"fd", fd}};
            line["request"] = name ? nlohmann::ordered_json(name) : nlohmann::ordered_json(request);
            line["arg"] = request == I2C_FUNCS ? 0UL : reinterpret_cast<unsigned long>(arg);
            line["result"] = result;
            if (error)
                line["errno"] = sim::i2c::errnoName(error);
            return line;
        });
    }
    if (error)
        errno = error;
    return true;
}

// Takes a read or write on a simulated node: one message at the address
// set by I2C_SLAVE.
bool simReadWrite(int fd, void* buf, std::size_t count, bool read, ssize_t& result)
{
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenNode* n = node(s, fd);
    if (!n)
        return false;
    refresh(s);
    count = std::min(count, kMaxLength);
    i2c_msg msg{};
    msg.addr = n->address;
    msg.flags = static_cast<uint16_t>((read ? I2C_M_RD : 0) | (n->tenBit ? I2C_M_TEN : 0));
    msg.len = static_cast<uint16_t>(count);
    msg.buf = static_cast<uint8_t*>(buf);
    const int error = runTransfer(s, fd, *n, read ? "read" : "write", &msg, 1);
    result = error ? -1 : static_cast<ssize_t>(count);
    if (error)
        errno = error;
    return true;
}

void simClose(int fd)
{
    if (trackedFds.load() == 0)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.fds.find(fd);
    if (it == s.fds.end())
        return;
    logLine(s, [&] {
        return nlohmann::ordered_json{{"op", "close"}, {"bus", it->second.bus}, {"fd", fd}};
    });
    s.fds.erase(it);
    --trackedFds;
}

// ---- the C library's functions that pass through ----

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using OpenAt2Fn = int (*)(int, const char*, int);

int passOpenAt(const char* name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (auto fn = next<OpenAtFn>(name))
        return fn(dirfd, path, flags, mode);
    return static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
}

mode_t modeArg(int flags, va_list ap)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

BMC_EXPORT int __open_2(const char* path, int flags);
BMC_EXPORT int __open64_2(const char* path, int flags);
BMC_EXPORT int __openat_2(int dirfd, const char* path, int flags);
BMC_EXPORT int __openat64_2(int dirfd, const char* path, int flags);

BMC_EXPORT int open(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenFn>("open");
    return fn ? fn(path, flags, mode) : passOpenAt("openat", AT_FDCWD, path, flags, mode);
}

BMC_EXPORT int open64(const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenFn>("open64");
    return fn ? fn(path, flags, mode)
              : passOpenAt("openat", AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

BMC_EXPORT int openat(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (path[0] == '/' && simOpen(path, flags, fd))
        return fd;
    return passOpenAt("openat", dirfd, path, flags, mode);
}

BMC_EXPORT int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArg(flags, ap);
    va_end(ap);
    int fd;
    if (path[0] == '/' && simOpen(path, flags, fd))
        return fd;
    return passOpenAt("openat64", dirfd, path, flags, mode);
}

BMC_EXPORT int __open_2(const char* path, int flags)
{
    int fd;
    if (simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags, 0);
}

BMC_EXPORT int __open64_2(const char* path, int flags)
{
    int fd;
    if (simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open64_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

BMC_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags, 0);
}

BMC_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && simOpen(path, flags, fd))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat64_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags | O_LARGEFILE, 0);
}

BMC_EXPORT int close(int fd)
{
    simClose(fd);
    static const auto fn = next<int (*)(int)>("close");
    return fn ? fn(fd) : static_cast<int>(::syscall(SYS_close, fd));
}

BMC_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int result;
    if (simIoctl(fd, request, arg, result))
        return result;
    static const auto fn = next<int (*)(int, unsigned long, ...)>("ioctl");
    return fn ? fn(fd, request, arg) : static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

BMC_EXPORT ssize_t read(int fd, void* buf, size_t count)
{
    ssize_t result;
    if (simReadWrite(fd, buf, count, true, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, void*, size_t)>("read");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_read, fd, buf, count);
}

BMC_EXPORT ssize_t write(int fd, const void* buf, size_t count)
{
    ssize_t result;
    if (simReadWrite(fd, const_cast<void*>(buf), count, false, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, const void*, size_t)>("write");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_write, fd, buf, count);
}

} // extern "C"
