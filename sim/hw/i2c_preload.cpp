// Test-only stand-in for i2c-dev and the XDMA driver. Loaded with LD_PRELOAD
// (or linked into a test program), it takes the opens of "/dev/i2c-N" and
// "/dev/i2c/N" (and of "/dev/aspeed-xdma" when the model has an engine)
// while the environment names a model file (SIM_I2C_MODEL), backs each
// opened node with a regular file, answers I2C_SLAVE, I2C_RDWR, read and
// write from the model's devices (the XDMA write, poll, mmap and reset from
// its engine), logs the record-lock requests on its nodes and appends one
// JSON line per operation to the model's log.
// Everything else passes through to the C library.

#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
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

#include <bmc/export.h>
#include <sim/cpld_flash_state.hpp>
#include "i2c_model.hpp"
#include <platform/aspeed_xdma.h>
#include "xdma_device.hpp"

using sim::i2c::Bus;
using sim::i2c::BusModel;
using sim::i2c::Message;
using sim::i2c::NodeForm;

namespace
{

constexpr const char* kModelEnv = "SIM_I2C_MODEL";
// simIoctl rejects an I2C_RDWR with more messages than this with EINVAL, as it does one with no
// messages.
constexpr std::size_t kMaxMessages = 42; // I2C_RDWR_IOCTL_MAX_MSGS
// An I2C_RDWR message longer than this fails with EINVAL. A read or write asking for more is cut
// to this length, so a write of 10000 bytes moves 8192 and returns 8192.
constexpr std::size_t kMaxLength = 8192;

// ---- raw system calls for the library's own files ----

int sysOpen(const char* path, int flags, mode_t mode = 0)
{
    // Goes to the kernel directly, so the library's own files never pass through this library's
    // open, read, write and close. Those take the mutex that the callers here already hold.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags | O_LARGEFILE, mode));
}

void sysClose(int fd)
{
    ::syscall(SYS_close, fd);
}

// Loops until every byte is written and retries after EINTR. It gives up silently on an error or a
// zero-byte write, which can leave a partial line behind.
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
    // Uses the raw write on descriptor 2, so a warning given with the mutex held does not re-enter
    // the interposed write.
    sysWriteAll(2, "sim-i2c: " + what + "\n");
}

bool readFile(const char* path, std::string& out)
{
    // If the open fails, out is left untouched. Otherwise out is cleared and filled, and the
    // result is true only when the reads reached end of file.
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
    // Writes two lowercase digits per byte, high nibble first: {0x0a, 0xff} gives "0aff", and a
    // length of 0 gives "".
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
    // The bus number parsed from the node's path. dev and ino name the backing file the open
    // created; node() compares them with the descriptor's file on every call.
    int bus;
    dev_t dev;
    ino_t ino;
    // The target of read and write, set by I2C_SLAVE or I2C_SLAVE_FORCE. It is 0 until one of them
    // succeeds.
    uint16_t address = 0;
    // Set by I2C_TENBIT. It raises the I2C_SLAVE limit from 0x7f to 0x3ff and marks read and write
    // messages I2C_M_TEN.
    bool tenBit = false;
};

// One instance per process. Every member is read and changed only with mutex held; simFcntl
// releases the mutex around the real call.
struct State
{
    std::mutex mutex;
    // False until refresh first sees a named model path. Together with modelPath and modelStat it
    // decides whether the model file must be read again.
    bool loaded = false;
    std::string modelPath;
    struct stat modelStat = {};
    BusModel model;
    std::map<int, OpenNode> fds;
    // The mapped value is always 0; only the keys are looked up.
    std::map<int, int> xdmaFds; // descriptors of "/dev/aspeed-xdma"
};

State& state()
{
    static State* s = new State; // lives until exit: calls come until the end
    return *s;
}

// Counts the entries of State::fds and is read without the mutex, so calls on ordinary descriptors
// skip the lock while no node is open. Every insert adds one and every erase takes one away.
std::atomic<int> trackedFds{0};
// Does the same for State::xdmaFds.
std::atomic<int> trackedXdma{0};

using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);

void* realMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    // Looked up once, on first use. The call must reach the next mmap, because this library's own
    // mmap would take the mutex again.
    static const auto fn = reinterpret_cast<MmapFn>(::dlsym(RTLD_NEXT, "mmap"));
    return fn ? fn(addr, length, prot, flags, fd, offset) : MAP_FAILED;
}

// Flash state files stay mapped for the life of the process, so a model
// read again finds the state where the last transfer left it.
struct FlashMapping
{
    // addr and size describe the live mapping. dev and ino identify the file it maps, so
    // attachFlash can notice a state file that was replaced at the same path.
    void* addr = nullptr;
    std::size_t size = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

bool attachFlash(sim::i2c::CpldFlash& flash)
{
    // Keyed by state path. An entry made by operator[] stays even when a later step fails, with
    // addr left null.
    static std::map<std::string, FlashMapping> mappings;
    // Converting to size_t first makes the page multiplication happen in size_t rather than in 32
    // bits.
    const std::size_t size =
        sim::i2c::kFlashDataOffset + std::size_t{flash.pages} * sim::i2c::kFlashPageSize;
    // O_CREAT makes a missing file empty (size 0), so it counts as fresh below.
    int fd = sysOpen(flash.statePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
    {
        warn("cannot open flash state " + flash.statePath + ": " + std::strerror(errno));
        if (fd >= 0)
            sysClose(fd);
        return false;
    }
    FlashMapping& m = mappings[flash.statePath];
    // A mapping is dropped when the model now asks for another size, for example after a changed
    // page count, or when the path now names another file. With the same file and size it is
    // reused as it stands.
    if (m.addr && (m.size != size || m.dev != st.st_dev || m.ino != st.st_ino))
    {
        ::munmap(m.addr, m.size);
        m = FlashMapping{};
    }
    // Judged from the file on disk. A new empty file, or one sized for another page count, differs
    // and forces resetFlash below.
    const bool fresh = static_cast<std::size_t>(st.st_size) != size;
    if (!m.addr)
    {
        // Only a fresh file is resized. ftruncate extends with zero bytes or cuts the file to the
        // expected size.
        if (fresh && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        {
            warn("cannot size flash state " + flash.statePath + ": " + std::strerror(errno));
            sysClose(fd);
            return false;
        }
        // MAP_SHARED sends every change to the file itself, so the state outlives the process and
        // other processes mapping the same file see it.
        void* addr = realMmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (addr == MAP_FAILED)
        {
            warn("cannot map flash state " + flash.statePath + ": " + std::strerror(errno));
            sysClose(fd);
            return false;
        }
        m = FlashMapping{addr, size, st.st_dev, st.st_ino};
    }
    // Closing the descriptor leaves the mapping in place.
    sysClose(fd);
    flash.state = static_cast<sim::i2c::FlashState*>(m.addr);
    flash.data = static_cast<uint8_t*>(m.addr) + sim::i2c::kFlashDataOffset;
    // A fresh file, a header without the magic, or a header recording another page count starts a
    // new state. A file of the right size but foreign contents is therefore reset.
    if (fresh ||
        std::memcmp(flash.state->magic, sim::i2c::kFlashMagic, sizeof flash.state->magic) != 0 ||
        flash.state->pages != flash.pages)
        sim::i2c::resetFlash(flash);
    return true;
}

void attachFlashes(BusModel& model)
{
    // Failures are warnings only. A flash that did not attach keeps state and data null.
    for (auto& [n, bus] : model.buses)
        for (auto& flash : bus.flashes)
            attachFlash(flash);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    // A rewrite that keeps the same inode, size and modification time to the nanosecond goes
    // unnoticed. A file replaced by rename has a new inode and is seen.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Loads the model file when it is new or has changed; a bad file keeps the
// model loaded before. False when no model is configured.
bool refresh(State& s)
{
    // Read on every call, so a change of the environment takes effect at the next call. When it is
    // unset or empty, refresh returns false and the open paths pass the call through.
    const char* path = std::getenv(kModelEnv);
    if (!path || !*path)
        return false;
    struct stat st = {};
    const bool newPath = !s.loaded || s.modelPath != path;
    // On a new path the warning is given once and the model is emptied, so every node open then
    // fails with ENOENT. On a path already loaded, a file that has vanished keeps the old model.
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
    // An unchanged file is not read again.
    if (!newPath && sameFile(st, s.modelStat))
        return true;
    // The stat is recorded before reading, so a file that fails to read or parse is not tried
    // again until it changes. Meanwhile the old model stays.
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
        // "/etc/m.json" gives "/etc", "/m.json" gives "/", and "m.json" gives ".".
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
        // A JSON parse error or a throw from parseModel skips the assignment below, so s.model
        // stays as it was.
        BusModel model = sim::i2c::parseModel(nlohmann::json::parse(text), dir);
        attachFlashes(model);
        s.model = std::move(model);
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
    // With no log path, build is never called, so building a line costs nothing.
    if (s.model.logPath.empty())
        return;
    nlohmann::ordered_json line = build();
    // Added after build, so every line carries the writer's process id, replacing any "pid" build
    // set.
    line["pid"] = static_cast<int>(::getpid());
    // The log is opened for each line with O_APPEND, so lines from several processes sharing the
    // log all land at its end. If the open fails, the line is dropped.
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
    // bus stays -1 unless the digits pass every check below.
    bus = -1;
    const std::size_t len = std::strlen(digits);
    // Empty digits, more than seven digits, or a leading zero give -1. Seven digits keep n below
    // 10^7, so it cannot overflow: "/dev/i2c-0" gives 0, "/dev/i2c-05" gives -1.
    if (len == 0 || len > 7 || (digits[0] == '0' && len > 1))
        return true;
    int n = 0;
    for (std::size_t i = 0; i < len; ++i)
    {
        // A non-digit anywhere, as in "/dev/i2c-1a", gives -1.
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

    // ENOENT stands when the bus or this node form is absent from the model. A present node's
    // value is 0 to open, or the errno the open fails with: with nodes {Dash: 0} on bus 3,
    // "/dev/i2c-3" opens and "/dev/i2c/3" fails with ENOENT.
    int error = ENOENT;
    if (auto b = s.model.buses.find(bus); b != s.model.buses.end())
        if (auto n = b->second.nodes.find(form); n != b->second.nodes.end())
            error = n->second;
    int fd = -1;
    struct stat st = {};
    if (error == 0)
    {
        // Both forms of a bus share one backing file. Only the access mode, O_CLOEXEC and
        // O_NONBLOCK are kept, and O_CREAT is added, so even a read-only open creates the file and
        // flags such as O_TRUNC are dropped.
        const std::string backing = s.model.backingDir + "/i2c-" + std::to_string(bus);
        fd = sysOpen(backing.c_str(), (flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK)) | O_CREAT,
                     0600);
        if (fd < 0 || ::fstat(fd, &st) != 0)
        {
            // errno is taken before sysClose can change it.
            error = errno;
            if (fd >= 0)
                sysClose(fd);
            fd = -1;
        }
    }

    // The line is written before errno is set, because the log's system calls may change errno.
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
    // If fd is already a key, as when a descriptor closed behind the library's back was reused,
    // the entry is replaced and the count is not raised twice.
    if (s.fds.insert_or_assign(fd, OpenNode{bus, st.st_dev, st.st_ino}).second)
        ++trackedFds;
    result = fd;
    return true;
}

// The node open on fd, if fd is still the file the simulation opened (a
// descriptor closed behind the library's back and reused is not).
OpenNode* node(State& s, int fd)
{
    // A descriptor that can no longer be checked by fstat, or now names another file, has its
    // entry dropped and counted down. The caller then passes the call through to the C library.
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

// An unknown bus, for example one removed from a reloaded model while its node stays open, gets a
// shared empty Bus. It is reset on each call so no notes or faults carry over, and the reference
// holds only until the next busOf.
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
    // The transfer runs on private copies of every message's bytes. A failed or stopped transfer
    // therefore never touches the caller's buffers.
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
    // The data of a read message are logged only when that message was performed in a successful
    // transfer. Write data are always logged.
    logLine(s, [&] {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < count; ++i)
        {
            const bool read = msgs[i].flags & I2C_M_RD;
            list.push_back(
                {{"addr", msgs[i].addr},
                 {"flags", msgs[i].flags},
                 {"len", msgs[i].len},
                 {"data", read && (error || i >= done) ? std::string()
                                                       : hex(data[i].data(), msgs[i].len)}});
        }
        nlohmann::ordered_json line{{"op", "transfer"},
                                    {"kind", kind},
                                    {"bus", n.bus},
                                    {"fd", fd},
                                    {"msgs", std::move(list)}};
        // What the call returns: messages done for I2C_RDWR, bytes for read/write.
        const bool rdwr = std::strcmp(kind, "rdwr") == 0;
        // Two I2C_RDWR messages performed give 2, and a read of four bytes gives 4. A read or
        // write stopped before its only message gives 0.
        line["result"] = error  ? -1
                         : rdwr ? static_cast<int>(done)
                         : done ? static_cast<int>(msgs[0].len)
                                : 0;
        if (error)
            line["errno"] = sim::i2c::errnoName(error);
        // The notes are those that transfer left on the bus for this call.
        if (!bus.notes.empty())
            line["notes"] = bus.notes;
        return line;
    });
    return error;
}

// Names for the log. A request without one is logged as its number. I2C_SMBUS is named here
// although simControl answers it with ENOTTY.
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
    // For the address and flag requests the argument is the value itself, not a pointer.
    const unsigned long value = reinterpret_cast<unsigned long>(arg);
    switch (request)
    {
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
            // 0x80 fails with EINVAL unless I2C_TENBIT was set first, in which case the limit is
            // 0x3ff.
            if (value > (n.tenBit ? 0x3ffUL : 0x7fUL))
                return EINVAL;
            // Only I2C_SLAVE honours claimed addresses; I2C_SLAVE_FORCE takes a claimed address as
            // well.
            if (request == I2C_SLAVE && bus.claimed.count(static_cast<int>(value)))
                return EBUSY;
            n.address = static_cast<uint16_t>(value);
            return 0;
        // The address already set is not checked again when ten-bit mode is turned off.
        case I2C_TENBIT: n.tenBit = value != 0; return 0;
        // Here arg is a pointer. Only plain I2C is reported, so a caller checking for SMBus
        // functions finds none.
        case I2C_FUNCS: *static_cast<unsigned long*>(arg) = I2C_FUNC_I2C; return 0;
        // Accepted and ignored.
        case I2C_RETRIES:
        case I2C_TIMEOUT:
        case I2C_PEC: return 0;
        default: return ENOTTY;
    }
}

// Takes an ioctl on a simulated node; false for other descriptors.
bool simIoctl(int fd, unsigned long request, void* arg, int& result)
{
    // Checked without the lock, so ioctls on other descriptors stay cheap while no node is open.
    if (trackedFds.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    OpenNode* n = node(s, fd);
    if (!n)
        return false;
    // The result is ignored: a descriptor opened as a node stays simulated even after the
    // environment stops naming a model.
    refresh(s);

    int error;
    if (request == I2C_RDWR)
    {
        auto* d = static_cast<i2c_rdwr_ioctl_data*>(arg);
        error = 0;
        // A null argument or message array gives EFAULT, and a bad count gives EINVAL. In both
        // cases the loop below never runs, so d is not read through.
        if (!d || !d->msgs)
            error = EFAULT;
        else if (d->nmsgs == 0 || d->nmsgs > kMaxMessages)
            error = EINVAL;
        // The first message with an overlong length (EINVAL), or with a length but no buffer
        // (EFAULT), decides the error.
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
        // After an incomplete fault this is the number of messages performed, fewer than nmsgs.
        result = error ? -1 : static_cast<int>(done);
    }
    else
    {
        error = simControl(*n, busOf(s, n->bus), request, arg);
        result = error ? -1 : 0;
        logLine(s, [&] {
            const char* name = requestName(request);
            nlohmann::ordered_json line{{"op", "ioctl"}, {"bus", n->bus}, {"fd", fd}};
            line["request"] = name ? nlohmann::ordered_json(name) : nlohmann::ordered_json(request);
            // The I2C_FUNCS argument is a pointer, so it is logged as 0. Other requests log their
            // integer value.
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
    // After the cut, count always fits the 16-bit message length.
    count = std::min(count, kMaxLength);
    i2c_msg msg{};
    // This is 0 when I2C_SLAVE was never called.
    msg.addr = n->address;
    msg.flags = static_cast<uint16_t>((read ? I2C_M_RD : 0) | (n->tenBit ? I2C_M_TEN : 0));
    msg.len = static_cast<uint16_t>(count);
    msg.buf = static_cast<uint8_t*>(buf);
    std::size_t done = 0;
    const int error = runTransfer(s, fd, *n, read ? "read" : "write", &msg, 1, done);
    // The result is the whole count when the message was performed, and 0 when an incomplete fault
    // stopped the transfer before it.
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
    // Only the entry is removed; close() then runs the real close in every case.
    auto it = s.fds.find(fd);
    if (it == s.fds.end())
        return;
    logLine(s, [&] {
        return nlohmann::ordered_json{{"op", "close"}, {"bus", it->second.bus}, {"fd", fd}};
    });
    s.fds.erase(it);
    --trackedFds;
}

// Record-lock requests: the command's name, or nullptr for another command.
const char* lockCommand(int cmd)
{
    // The 64-bit commands are logged under the same names. Any other command, including F_GETLK,
    // gives nullptr and is not logged.
    if (cmd == F_SETLK || cmd == F_SETLK64)
        return "F_SETLK";
    if (cmd == F_SETLKW || cmd == F_SETLKW64)
        return "F_SETLKW";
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

using FcntlFn = int (*)(int, int, ...);

// fcntl (or fcntl64) as real: a record-lock request on a simulated node
// is logged once it has been answered. The mutex is not held meanwhile, as
// F_SETLKW may wait.
int simFcntl(FcntlFn real, int fd, int cmd, void* arg)
{
    const char* command = lockCommand(cmd);
    // -2 means "not logged". No open node has this bus, because i2cNode gives only -1 or a
    // non-negative number.
    int bus = -2;
    if (command && arg && trackedFds.load() != 0)
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        if (const OpenNode* n = node(s, fd))
            bus = n->bus;
    }
    // With no next fcntl the call fails with ENOSYS and nothing is logged.
    if (!real)
    {
        errno = ENOSYS;
        return -1;
    }
    // Runs without the mutex, so a waiting F_SETLKW does not stop other threads' simulated calls.
    const int result = real(fd, cmd, arg);
    if (bus == -2)
        return result;
    // Saved before logging, whose system calls may change errno, and restored at the end.
    const int error = errno;
    short type; // l_type leads struct flock and struct flock64 alike
    std::memcpy(&type, arg, sizeof type);
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        logLine(s, [&] {
            nlohmann::ordered_json line{
                {"op", "lock"},           {"bus", bus},      {"fd", fd}, {"cmd", command},
                {"type", lockType(type)}, {"result", result}};
            if (result < 0)
                line["errno"] = sim::i2c::errnoName(error);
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
    // refresh runs first, so a changed ready flag applies to this poll. A poll whose only
    // descriptors are unready nodes can end only by timeout or signal.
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
    // Restores each descriptor and clears the revents the real poll wrote for its -1 entry.
    for (const auto& [i, fd] : hidden)
    {
        fds[i].fd = fd;
        fds[i].revents = 0;
    }
}

// ---- the XDMA engine ----

constexpr const char* kXdmaDevice = ASPEED_XDMA_DEVICE;

// Takes the open of the XDMA device when the model has an engine.
bool xdmaOpen(const char* path, int flags, int& result)
{
    if (std::strcmp(path, kXdmaDevice) != 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Without a model or an engine, the open goes to the real device.
    if (!refresh(s) || !s.model.xdma)
        return false;
    const sim::i2c::Xdma& x = *s.model.xdma;
    int fd = -1;
    // A nonzero openError fails the open with that errno before any buffer is made.
    int error = x.openError;
    if (!error)
    {
        fd = sim::xdma::openBuffer(x, flags);
        if (fd < 0)
            error = errno;
    }
    logLine(s, [&] {
        nlohmann::ordered_json line{{"op", "open"}, {"path", path}, {"fd", fd}};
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
    // The mapped value is unused.
    if (s.xdmaFds.insert_or_assign(fd, 0).second)
        ++trackedXdma;
    result = fd;
    return true;
}

// The engine when fd is an open XDMA device; the caller holds the mutex.
const sim::i2c::Xdma* xdmaOf(State& s, int fd)
{
    // refresh runs only for a known descriptor. When the reloaded model has no engine, the callers
    // pass the call through on this descriptor.
    if (!s.xdmaFds.count(fd))
        return nullptr;
    refresh(s);
    return s.model.xdma ? &*s.model.xdma : nullptr;
}

bool xdmaIoctl(int fd, unsigned long request, int& result)
{
    if (trackedXdma.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const sim::i2c::Xdma* x = xdmaOf(s, fd);
    if (!x)
        return false;
    // Only the reset is answered, with the model's resetError (0 for success). Every other request
    // gets ENOTTY.
    const int error = request == ASPEED_XDMA_IOCTL_RESET ? x->resetError : ENOTTY;
    result = error ? -1 : 0;
    logLine(s, [&] {
        nlohmann::ordered_json line{{"op", "ioctl"}, {"fd", fd}};
        line["request"] = request == ASPEED_XDMA_IOCTL_RESET ? nlohmann::ordered_json("XDMA_RESET")
                                                             : nlohmann::ordered_json(request);
        line["result"] = result;
        if (error)
            line["errno"] = sim::i2c::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

bool xdmaWrite(int fd, const void* buf, std::size_t count, ssize_t& result)
{
    if (trackedXdma.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const sim::i2c::Xdma* x = xdmaOf(s, fd);
    if (!x)
        return false;
    std::string what;
    const int error = sim::xdma::run(*x, buf, count, what);
    // On success the whole count is reported as written.
    result = error ? -1 : static_cast<ssize_t>(count);
    logLine(s, [&] {
        nlohmann::ordered_json line{{"op", "xdma"}, {"fd", fd}, {"what", what}};
        // The operation's fields are logged only for a write of exactly one xdma_op. Other sizes
        // log only what run reported.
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
            line["errno"] = sim::i2c::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

bool xdmaMmap(std::size_t length, int prot, int flags, int fd, off_t offset, void*& result)
{
    if (trackedXdma.load() == 0)
        return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const sim::i2c::Xdma* x = xdmaOf(s, fd);
    if (!x)
        return false;
    int error = sim::xdma::checkMap(*x, length, flags, offset);
    // The descriptor's own file is mapped from offset 0 with the caller's prot and flags. The
    // caller's address hint is not passed on, and checkMap alone decides which lengths, flags and
    // offsets pass.
    result = error ? MAP_FAILED : realMmap(nullptr, length, prot, flags, fd, 0);
    // errno comes from the real mmap.
    if (!error && result == MAP_FAILED)
        error = errno;
    logLine(s, [&] {
        nlohmann::ordered_json line{{"op", "mmap"},
                                    {"fd", fd},
                                    {"length", length},
                                    {"offset", offset},
                                    {"shared", (flags & MAP_TYPE) == MAP_SHARED}};
        line["result"] = error ? -1 : 0;
        if (error)
            line["errno"] = sim::i2c::errnoName(error);
        return line;
    });
    if (error)
        errno = error;
    return true;
}

// Completion of an XDMA operation: its descriptors report POLLIN at once,
// or what a failing engine reports instead.
void xdmaPolled(pollfd* fds, nfds_t nfds, int& result)
{
    // Runs after the real poll. A failed poll is left as it is.
    if (trackedXdma.load() == 0 || result < 0)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    refresh(s);
    bool any = false;
    int ready = 0;
    for (nfds_t i = 0; i < nfds; ++i)
    {
        if (s.xdmaFds.count(fds[i].fd))
        {
            any = true;
            // POLLERR and POLLHUP need not be asked for.
            const sim::i2c::Xdma* x = s.model.xdma ? &*s.model.xdma : nullptr;
            // With the default POLLIN completion, revents is the requested subset of POLLIN and
            // POLLRDNORM: events POLLIN|POLLOUT give POLLIN. Any other completion is reported
            // whatever was requested, as is the default when the engine has gone from the model.
            fds[i].revents = x && x->completion != POLLIN
                                 ? x->completion
                                 : static_cast<short>(fds[i].events & (POLLIN | POLLRDNORM));
            logLine(s, [&] {
                return nlohmann::ordered_json{
                    {"op", "poll"}, {"fd", fds[i].fd}, {"revents", fds[i].revents}};
            });
        }
        // Every entry is counted again, because XDMA revents were just rewritten.
        ready += fds[i].revents != 0;
    }
    // The poll's own result stands when no XDMA descriptor was in the set.
    if (any)
        result = ready;
}

void xdmaClose(int fd)
{
    if (trackedXdma.load() == 0)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.xdmaFds.erase(fd) == 0)
        return;
    --trackedXdma;
    logLine(s, [&] {
        return nlohmann::ordered_json{{"op", "close"}, {"path", kXdmaDevice}, {"fd", fd}};
    });
}

// ---- the C library's functions that pass through ----

template <typename Fn>
Fn next(const char* name)
{
    // The next definition after this library's own, or null when there is none.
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
    // With no next definition, openat is made as a direct system call.
    return static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
}

mode_t modeArg(int flags, va_list ap)
{
    // The mode is read only when the flags announce one. O_TMPFILE is compared as a whole mask,
    // because it includes O_DIRECTORY's bit.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

} // namespace

extern "C" {

// Exported as well, so opens that reach the C library's checked open variants rather than open are
// taken too.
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
    // An i2c-dev node is tried before the XDMA device; only when neither takes the path does the
    // real open run.
    if (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd))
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
    if (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd))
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
    // Only absolute paths are checked. A relative path against dirfd passes through even if it
    // resolves to a node.
    if (path[0] == '/' && (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd)))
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
    if (path[0] == '/' && (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd)))
        return fd;
    return passOpenAt("openat64", dirfd, path, flags, mode);
}

BMC_EXPORT int __open_2(const char* path, int flags)
{
    int fd;
    if (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags, 0);
}

BMC_EXPORT int __open64_2(const char* path, int flags)
{
    int fd;
    if (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd))
        return fd;
    static const auto fn = next<Open2Fn>("__open64_2");
    return fn ? fn(path, flags) : passOpenAt("openat", AT_FDCWD, path, flags | O_LARGEFILE, 0);
}

BMC_EXPORT int __openat_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd)))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags, 0);
}

BMC_EXPORT int __openat64_2(int dirfd, const char* path, int flags)
{
    int fd;
    if (path[0] == '/' && (simOpen(path, flags, fd) || xdmaOpen(path, flags, fd)))
        return fd;
    static const auto fn = next<OpenAt2Fn>("__openat64_2");
    return fn ? fn(dirfd, path, flags) : passOpenAt("openat", dirfd, path, flags | O_LARGEFILE, 0);
}

BMC_EXPORT int close(int fd)
{
    // The descriptor is forgotten by both simulations before the real close, whether or not that
    // close succeeds.
    simClose(fd);
    xdmaClose(fd);
    static const auto fn = next<int (*)(int)>("close");
    return fn ? fn(fd) : static_cast<int>(::syscall(SYS_close, fd));
}

BMC_EXPORT int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list ap;
    va_start(ap, request);
    // The third argument is always fetched as a pointer; simControl reads it as an integer where
    // the request carries a value.
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int result;
    if (simIoctl(fd, request, arg, result) || xdmaIoctl(fd, request, result))
        return result;
    static const auto fn = next<int (*)(int, unsigned long, ...)>("ioctl");
    return fn ? fn(fd, request, arg) : static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

BMC_EXPORT int fcntl(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static const auto fn = next<FcntlFn>("fcntl");
    // simFcntl passes every call through itself and logs only lock requests on nodes.
    return simFcntl(fn, fd, cmd, arg);
}

BMC_EXPORT int fcntl64(int fd, int cmd, ...)
{
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    static const auto fn = next<FcntlFn>("fcntl64");
    return simFcntl(fn, fd, cmd, arg);
}

BMC_EXPORT ssize_t read(int fd, void* buf, size_t count)
{
    ssize_t result;
    // An i2c-dev node reads through the model; any other descriptor, including the XDMA device,
    // reads through the C library.
    if (simReadWrite(fd, buf, count, true, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, void*, size_t)>("read");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_read, fd, buf, count);
}

BMC_EXPORT ssize_t write(int fd, const void* buf, size_t count)
{
    ssize_t result;
    // A node is tried first, then the XDMA device.
    if (simReadWrite(fd, const_cast<void*>(buf), count, false, result) ||
        xdmaWrite(fd, buf, count, result))
        return result;
    static const auto fn = next<ssize_t (*)(int, const void*, size_t)>("write");
    return fn ? fn(fd, buf, count) : ::syscall(SYS_write, fd, buf, count);
}

BMC_EXPORT void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    void* result;
    if (xdmaMmap(length, prot, flags, fd, offset, result))
        return result;
    return realMmap(addr, length, prot, flags, fd, offset);
}

#if !defined(__USE_FILE_OFFSET64) && defined(__USE_LARGEFILE64) && __SIZEOF_POINTER__ == 4
BMC_EXPORT void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    void* result;
    // Only offsets that fit off_t can reach the XDMA engine.
    if (offset == static_cast<off_t>(offset) &&
        xdmaMmap(length, prot, flags, fd, static_cast<off_t>(offset), result))
        return result;
    static const auto fn = next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    return fn ? fn(addr, length, prot, flags, fd, offset) : MAP_FAILED;
}
#endif

BMC_EXPORT int poll(pollfd* fds, nfds_t nfds, int timeout)
{
    static const auto fn = next<int (*)(pollfd*, nfds_t, int)>("poll");
    // Unready nodes are hidden before the real poll and put back after it, so xdmaPolled sees the
    // caller's own descriptors.
    const auto hidden = hideUnready(fds, nfds);
    int result = fn ? fn(fds, nfds, timeout) : -1;
    putBack(fds, hidden);
    xdmaPolled(fds, nfds, result);
    return result;
}

} // extern "C"
