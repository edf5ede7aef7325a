// The i2c-dev nodes: opens of "/dev/i2c-N" and "/dev/i2c/N" while
// SIM_I2C_MODEL names a model file, each backed by a regular file;
// I2C_SLAVE, I2C_RDWR, read and write answered from the model's devices,
// record locks and poll on them, and one log line per operation.

#include "i2c_nodes.hpp"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "i2c_model.hpp"
#include "model_value.hpp"
#include "preload_io.hpp"

namespace sim::i2c
{

using preload::logLine;
using preload::sysClose;
using preload::sysOpen;
using preload::warn;

namespace
{

constexpr const char* kModelEnv = "SIM_I2C_MODEL";
constexpr std::size_t kMaxMessages = 42; // I2C_RDWR_IOCTL_MAX_MSGS
constexpr std::size_t kMaxLength = 8192;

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
    preload::ModelFile file{kModelEnv};
    BusModel model;
    std::map<int, OpenNode> fds;
};

State& state()
{
    static State* s = new State; // lives until exit: calls come until the end
    return *s;
}

std::atomic<int> trackedFds{0};

void attachFlashes(BusModel& model)
{
    for (auto& [n, bus] : model.buses)
        for (auto& flash : bus.flashes)
            attachFlash(flash);
}

// Loads the model file when it is new or has changed; a bad file keeps the
// model loaded before. False when no model is configured.
bool refresh(State& s)
{
    std::string text, dir;
    switch (s.file.check(text, dir))
    {
        case preload::ModelFile::Change::Unnamed: return false;
        case preload::ModelFile::Change::Same: return true;
        case preload::ModelFile::Change::Gone: s.model = BusModel{}; return true;
        case preload::ModelFile::Change::Text: break;
    }
    try
    {
        BusModel model = parseModel(nlohmann::json::parse(text), dir);
        attachFlashes(model);
        s.model = std::move(model);
    }
    catch (const std::exception& e)
    {
        warn("bad model " + s.file.path() + ": " + e.what());
    }
    return true;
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

} // namespace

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

    logLine(s.model.logPath, [&] {
        nlohmann::ordered_json line{{"op", "open"}, {"path", path}, {"bus", bus}, {"fd", fd}};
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
    if (s.fds.insert_or_assign(fd, OpenNode{bus, st.st_dev, st.st_ino}).second)
        ++trackedFds;
    result = fd;
    return true;
}

namespace
{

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
                std::size_t count, std::size_t& done)
{
    std::vector<std::vector<uint8_t>> data(count);
    std::vector<Message> copy(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        data[i].assign(msgs[i].buf, msgs[i].buf + msgs[i].len);
        copy[i] = Message{msgs[i].addr, msgs[i].flags, msgs[i].len, data[i].data()};
    }
    Bus& bus = busOf(s, n.bus);
    const int error = sim::i2c::transfer(bus, copy.data(), count, done);

    // A zero-length message may come without a buffer.
    for (std::size_t i = 0; i < done; ++i)
        if ((msgs[i].flags & I2C_M_RD) && error == 0 && msgs[i].len != 0)
            std::memcpy(msgs[i].buf, data[i].data(), msgs[i].len);
    logLine(s.model.logPath, [&] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < count; ++i)
        {
            const bool read = msgs[i].flags & I2C_M_RD;
            list.push_back({{"addr", msgs[i].addr},
                            {"flags", msgs[i].flags},
                            {"len", msgs[i].len},
                            {"data", read && (error || i >= done)
                                         ? std::string()
                                         : preload::hex(data[i].data(), msgs[i].len)}});
        }
        nlohmann::ordered_json line{{"op", "transfer"},
                                    {"kind", kind},
                                    {"bus", n.bus},
                                    {"fd", fd},
                                    {"msgs", std::move(list)}};
        // What the call returns: messages done for I2C_RDWR, bytes for read/write.
        const bool rdwr = std::strcmp(kind, "rdwr") == 0;
        line["result"] = error  ? -1
                         : rdwr ? static_cast<int>(done)
                         : done ? static_cast<int>(msgs[0].len)
                                : 0;
        if (error)
            line["errno"] = sim::model::errnoName(error);
        if (!bus.notes.empty())
            line["notes"] = bus.notes;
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
int simControl(OpenNode& n, const Bus& bus, unsigned long request, void* arg)
{
    const unsigned long value = reinterpret_cast<unsigned long>(arg);
    switch (request)
    {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            if (value > (n.tenBit ? 0x3ffUL : 0x7fUL))
                return EINVAL;
            if (request == I2C_SLAVE && bus.claimed.count(static_cast<int>(value)))
                return EBUSY;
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

} // namespace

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
        std::size_t done = 0;
        if (error == 0)
            error = runTransfer(s, fd, *n, "rdwr", d->msgs, d->nmsgs, done);
        result = error ? -1 : static_cast<int>(done);
    }
    else
    {
        error = simControl(*n, busOf(s, n->bus), request, arg);
        result = error ? -1 : 0;
        logLine(s.model.logPath, [&] {
            const char* name = requestName(request);
            nlohmann::ordered_json line{{"op", "ioctl"}, {"bus", n->bus}, {"fd", fd}};
            line["request"] = name ? nlohmann::ordered_json(name) : nlohmann::ordered_json(request);
            line["arg"] = request == I2C_FUNCS ? 0UL : reinterpret_cast<unsigned long>(arg);
            line["result"] = result;
            if (error)
                line["errno"] = sim::model::errnoName(error);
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
    std::size_t done = 0;
    const int error = runTransfer(s, fd, *n, read ? "read" : "write", &msg, 1, done);
    result = error ? -1 : done ? static_cast<ssize_t>(count) : 0;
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
    logLine(s.model.logPath, [&] {
        return nlohmann::ordered_json{{"op", "close"}, {"bus", it->second.bus}, {"fd", fd}};
    });
    s.fds.erase(it);
    --trackedFds;
}

namespace
{

// Record-lock requests: the command's name, or nullptr for another command.
const char* lockCommand(int cmd)
{
    if (cmd == F_SETLK || cmd == F_SETLK64)
        return "F_SETLK";
    if (cmd == F_SETLKW || cmd == F_SETLKW64)
        return "F_SETLKW";
    if (cmd == F_OFD_SETLK)
        return "F_OFD_SETLK";
    if (cmd == F_OFD_SETLKW)
        return "F_OFD_SETLKW";
    return nullptr;
}

const char* lockType(short type)
{
    switch (type)
    {
        case F_RDLCK: return "F_RDLCK";
        case F_WRLCK: return "F_WRLCK";
        case F_UNLCK: return "F_UNLCK";
        default: return "?";
    }
}

} // namespace

// fcntl (or fcntl64) as real: a record-lock request on a simulated node
// is logged once it has been answered. The mutex is not held meanwhile, as
// F_SETLKW and F_OFD_SETLKW may wait.
int simFcntl(FcntlFn real, int fd, int cmd, void* arg)
{
    const char* command = lockCommand(cmd);
    int bus = -2;
    if (command && arg && trackedFds.load() != 0)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (const OpenNode* n = node(s, fd))
            bus = n->bus;
    }
    if (!real)
    {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fd, cmd, arg);
    if (bus == -2)
        return result;
    const int error = errno;
    short type; // l_type leads struct flock and struct flock64 alike
    std::memcpy(&type, arg, sizeof type);
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        logLine(s.model.logPath, [&] {
            nlohmann::ordered_json line{
                {"op", "lock"},           {"bus", bus},      {"fd", fd}, {"cmd", command},
                {"type", lockType(type)}, {"result", result}};
            if (result < 0)
                line["errno"] = sim::model::errnoName(error);
            return line;
        });
    }
    errno = error;
    return result;
}

// Takes the nodes of buses that never become ready out of a poll (their
// entries get descriptor -1, which poll skips): the descriptors taken, by
// index, for putBack.
std::vector<std::pair<nfds_t, int>> hideUnready(pollfd* fds, nfds_t nfds)
{
    std::vector<std::pair<nfds_t, int>> hidden;
    if (trackedFds.load() == 0)
        return hidden;
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    for (nfds_t i = 0; i < nfds; ++i)
        if (const OpenNode* n = node(s, fds[i].fd); n && !busOf(s, n->bus).ready)
        {
            hidden.emplace_back(i, fds[i].fd);
            fds[i].fd = -1;
        }
    return hidden;
}

void putBack(pollfd* fds, const std::vector<std::pair<nfds_t, int>>& hidden)
{
    for (const auto& [i, fd] : hidden)
    {
        fds[i].fd = fd;
        fds[i].revents = 0;
    }
}

} // namespace sim::i2c
