// dravikd's poll cycle, many cycles in-process without real sleeps, for
// 8, 24 and 48 slots of each branch: CPLD-judged slots, absent drives and
// drives read over NVMe-MI. Per cycle: D-Bus messages sent (counted by a
// bus monitor), I2C opens and transfers, GPIO file reads, CPU time of the
// polling thread; resident memory after the run. Each row runs twice: on
// the platform (simulated i2c-dev nodes, GPIO files, fake services over the
// bus) and with hardware and properties answered from memory, which is the
// CPU of dravikd's own code. What each platform operation costs on its own
// (CPU and wall time) is timed in turn with each row's cycles. Runs inside
// sim/sandbox with SIM_GPIO=1.

#include <dravik/drive_poll.hpp>
#include <dravik/nvme_monitor.hpp>
#include <dravik/object_managers.hpp>

#include <sim/gpio.hpp>
#include <sim/i2c.hpp>
#include <sim/drive_platform.hpp>

#include <dbus/bus.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

namespace
{

using namespace dravik::nvme;
using dravik::test::Slot;

// The simulated I2C model file that writeHardware writes for each row; main creates its directory
// and points sim::i2c::kModelEnv at it before any device is opened.
constexpr const char* modelPath = "/tmp/bench-hw/model.json";
// MessageCounter treats a signal of this interface as the end of a count and never counts the
// signal itself.
constexpr const char* markerInterface = "bench.DriveMonitor";

// What the poll asks of the hardware, per run.
struct HardwareCounts
{
    // Incremented by smbusInit in both device classes.
    unsigned long opens = 0;
    unsigned long transfers = 0;
    unsigned long gpioReads = 0;
    // Only MemoryProperties increments this, so it stays 0 on the platform run, where the bus
    // monitor counts messages instead.
    unsigned long propertyCalls = 0; // in memory only
};

// The real i2c-dev access (on the simulated nodes) and GPIO files,
// counted; waits return at once.
class CountingDevices : public DeviceAccess
{
  public:
    // Counts first, then forwards, so a failed open is still counted.
    int smbusInit(int bus) override
    {
        ++counts.opens;
        return real_.smbusInit(bus);
    }
    int smbusWriteRead(int bus, uint8_t address, const uint8_t* command, uint8_t* out,
                       uint8_t length) override
    {
        ++counts.transfers;
        return real_.smbusWriteRead(bus, address, command, out, length);
    }
    void smbusClose(int bus) override { real_.smbusClose(bus); }
    std::string readGpioValue(const std::string& path) override
    {
        ++counts.gpioReads;
        return real_.readGpioValue(path);
    }
    void sleep(std::chrono::milliseconds) override {}

    // Public so that measure can zero it through a reference after the warm-up cycles.
    HardwareCounts counts;

  private:
    SystemDeviceAccess real_;
};

// The same hardware answered from memory, without a system call: every
// CPLD slot reads state 2 with 8 slots per CPLD, every NVMe-MI endpoint the
// drive writeHardware puts on the simulated buses; GPIO values by path.
class MemoryDevices : public DeviceAccess
{
  public:
    // Builds the fixed replies once from a default NvmeMiDrive: status_ holds 6 and then five
    // drive fields; ident_ holds 22, two vendorId bytes and up to 20 serial characters, so 1 + 2 +
    // 20 = 23 bytes; model_ holds the model text. A shorter serial or model is padded with spaces.
    explicit MemoryDevices(std::unordered_map<std::string, std::string> gpio) :
        gpio_(std::move(gpio))
    {
        const sim::i2c::NvmeMiDrive d;
        status_ = {6,
                   static_cast<uint8_t>(d.statusFlags),
                   static_cast<uint8_t>(d.smartWarnings),
                   static_cast<uint8_t>(d.temperature),
                   static_cast<uint8_t>(d.driveLifeUsed),
                   static_cast<uint8_t>(d.warningTemperature),
                   0,
                   0};
        ident_.fill(' ');
        ident_[0] = 22;
        ident_[1] = d.vendorId.at(0);
        ident_[2] = d.vendorId.at(1);
        const std::string serial = d.serial.get<std::string>();
        std::copy_n(serial.begin(), std::min<std::size_t>(serial.size(), 20), ident_.begin() + 3);
        model_.fill(' ');
        const std::string model = d.model.get<std::string>();
        std::copy_n(model.begin(), std::min<std::size_t>(model.size(), model_.size()),
                    model_.begin());
    }

    // Opens nothing; 3 is only a return value, and it is the same for every bus.
    int smbusInit(int) override
    {
        ++counts.opens;
        return 3;
    }
    // Picks a reply by address and first command byte: 0x6a with 0x00 gives status_, 0x6a with
    // 0x08 gives ident_, 0x53 with 0x2e gives model_, command 0x11 at any address gives 8, and
    // commands 0x20 to 0x27 give 2. It returns 2 whatever the length.
    int smbusWriteRead(int, uint8_t address, const uint8_t* command, uint8_t* out,
                       uint8_t length) override
    {
        ++counts.transfers;
        const uint8_t* from = nullptr;
        std::size_t size = 0;
        uint8_t byte = 0;
        // The address tests come before the command-only tests, so 0x11 at address 0x6a still
        // falls through to the reply of 8.
        if (address == 0x6a && *command == 0x00)
            from = status_.data(), size = status_.size();
        else if (address == 0x6a && *command == 0x08)
            from = ident_.data(), size = ident_.size();
        else if (address == 0x53 && *command == 0x2e)
            from = model_.data(), size = model_.size();
        else if (*command == 0x11)
            byte = 8, from = &byte, size = 1;
        else if (*command >= 0x20 && *command < 0x28)
            byte = 2, from = &byte, size = 1;
        // Pads with 0xff past the reply, so an unknown command reads as all 0xff. For example, a
        // length of 10 on status_ gives its 8 bytes and then 0xff, 0xff.
        for (uint8_t i = 0; i < length; ++i)
            out[i] = i < size ? from[i] : 0xff;
        return 2;
    }
    void smbusClose(int) override {}
    // A path that gpioValues did not list reads as an empty string.
    std::string readGpioValue(const std::string& path) override
    {
        ++counts.gpioReads;
        auto it = gpio_.find(path);
        return it == gpio_.end() ? std::string() : it->second;
    }
    void sleep(std::chrono::milliseconds) override {}

    HardwareCounts counts;

  private:
    std::unordered_map<std::string, std::string> gpio_;
    std::array<uint8_t, 8> status_{};
    std::array<uint8_t, 23> ident_{};
    std::array<uint8_t, 39> model_{};
};

// Other services' properties in memory: a Get answers what was last set,
// or false and ""; counts the round trips the bus would make.
class MemoryProperties : public PropertyBus
{
  public:
    // Shares the HardwareCounts of a MemoryDevices, so property calls and transfers land in one
    // record. In run, that object is declared before the monitor and so outlives it.
    explicit MemoryProperties(HardwareCounts& counts) : counts_(&counts) {}

    // Keys ignore the service and interface, so the same property name on one path shares a single
    // entry. An unset key answers false, never nullopt.
    std::optional<bool> getBool(const std::string&, const std::string& path, const std::string&,
                                const std::string& property) override
    {
        ++counts_->propertyCalls;
        auto it = bools_.find(path + ' ' + property);
        return it != bools_.end() && it->second;
    }
    std::optional<std::string> getString(const std::string&, const std::string& path,
                                         const std::string&, const std::string& property) override
    {
        ++counts_->propertyCalls;
        auto it = strings_.find(path + ' ' + property);
        return it == strings_.end() ? std::string() : it->second;
    }
    void setBool(const std::string&, const std::string& path, const std::string&,
                 const std::string& property, bool value) override
    {
        ++counts_->propertyCalls;
        bools_[path + ' ' + property] = value;
    }
    void setString(const std::string&, const std::string& path, const std::string&,
                   const std::string& property, const std::string& value) override
    {
        ++counts_->propertyCalls;
        strings_[path + ' ' + property] = value;
    }
    // Always answers an empty list, though the call is still counted.
    std::vector<std::string> getSubTreePaths(const std::string&, int32_t,
                                             const std::vector<std::string>&) override
    {
        ++counts_->propertyCalls;
        return {};
    }

  private:
    HardwareCounts* counts_;
    std::unordered_map<std::string, bool> bools_;
    std::unordered_map<std::string, std::string> strings_;
};

// Counts the messages one connection sends, as a bus monitor sees them.
// A signal of markerInterface ends a count.
class MessageCounter
{
  public:
    // Opens a connection of its own as a monitor and asks the bus for only the messages of
    // `sender`. The marker signal from take goes out on that same connection, so it passes the
    // filter. The thread starts only after the monitor is set up.
    explicit MessageCounter(const std::string& sender)
    {
        check(sd_bus_new(&bus_), "sd_bus_new");
        check(sd_bus_set_address(bus_, std::getenv("DBUS_SYSTEM_BUS_ADDRESS")), "address");
        check(sd_bus_set_bus_client(bus_, 1), "bus client");
        check(sd_bus_set_monitor(bus_, 1), "monitor");
        check(sd_bus_start(bus_), "sd_bus_start");
        const std::string rule = "sender='" + sender + "'";
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor", &error,
                                   nullptr, "asu", 1, rule.c_str(), 0u);
        if (r < 0)
        {
            std::fprintf(stderr, "BecomeMonitor: %s\n", error.message ? error.message : "");
            std::exit(1);
        }
        sd_bus_error_free(&error);
        thread_ = std::thread([this] { run(); });
    }
    // run checks stop_ at least every 100 ms (the sd_bus_wait timeout), so join waits no longer
    // than that plus one message.
    ~MessageCounter()
    {
        stop_ = true;
        thread_.join();
        sd_bus_flush_close_unref(bus_);
    }

    // Messages seen up to the marker that `sendMarker` sent; restarts the count.
    unsigned long take(dbus::Bus& sender)
    {
        // markers_ is cleared before the signal is emitted, so a marker left over from an earlier
        // take cannot end this wait.
        std::unique_lock lock(mutex_);
        markers_ = 0;
        lock.unlock();
        sender.emitSignal("/bench", markerInterface, "Mark");
        // Without the flush, the signal could sit in the sender's queue and the wait below would
        // not end.
        sender.flush();
        lock.lock();
        cv_.wait(lock, [this] { return markers_ > 0; });
        // The bus passes on one connection's messages in the order they were sent, so every
        // message sent before the marker is already in count_.
        unsigned long n = count_;
        count_ = 0;
        return n;
    }

  private:
    static void check(int r, const char* what)
    {
        if (r < 0)
        {
            std::fprintf(stderr, "monitor: %s: %s\n", what, std::strerror(-r));
            std::exit(1);
        }
    }

    // Handles one message per sd_bus_process call. It waits only when that call reports nothing
    // done (r == 0), so a burst of messages is drained without waiting.
    void run()
    {
        while (!stop_)
        {
            sd_bus_message* m = nullptr;
            int r = sd_bus_process(bus_, &m);
            if (r < 0)
                return;
            if (m)
            {
                std::lock_guard lock(mutex_);
                if (sd_bus_message_is_signal(m, markerInterface, "Mark"))
                {
                    ++markers_;
                    cv_.notify_all();
                }
                else
                    ++count_;
                sd_bus_message_unref(m);
            }
            if (r == 0)
                sd_bus_wait(bus_, 100'000);
        }
    }

    sd_bus* bus_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned long count_ = 0;
    int markers_ = 0;
};

// fake-services without a call log (it would grow with every call).
class Services
{
  public:
    // Writes the fixture, removes any ready file left by an earlier row, then forks and runs
    // fake-services with its stdout sent to /dev/null. The parent polls for the ready file up to
    // 1000 times at 10 ms, so about 10 s, then exits.
    explicit Services(const nlohmann::json& fixture)
    {
        const char* program = std::getenv("SIM_FAKE_SERVICES");
        if (!program)
        {
            std::fprintf(stderr, "SIM_FAKE_SERVICES is not set\n");
            std::exit(1);
        }
        const std::string file = "/tmp/bench-hw/fixture.json", ready = "/tmp/bench-hw/ready";
        std::ofstream(file) << fixture.dump();
        ::unlink(ready.c_str());
        pid_ = ::fork();
        if (pid_ == 0)
        {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execl(program, program, "--fixture", file.c_str(), "--ready", ready.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 1000 && ::access(ready.c_str(), F_OK) != 0; ++i)
            ::usleep(10'000);
        if (::access(ready.c_str(), F_OK) != 0)
        {
            std::fprintf(stderr, "fake-services did not get ready\n");
            std::exit(1);
        }
    }
    // Waits for the child to exit, so the next row's fake-services starts only after this one is
    // gone.
    ~Services()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

enum class Branch
{
    Cpld,       // no present pin: judged by the backplane CPLD
    Absent,     // present pin "1"
    PowerFault, // present "0", power-good "0": read over NVMe-MI
};

const char* branchName(Branch b)
{
    switch (b)
    {
        case Branch::Cpld: return "CPLD slot";
        case Branch::Absent: return "absent drive";
        case Branch::PowerFault: return "NVMe-MI read";
    }
    return "";
}

// Slot i uses bus 10 + i and all slots share CPLD bus 2, so 48 slots use buses 10 to 57. Absent
// slots get present pin 100 + i; PowerFault slots get present pin 200 + i and power-good pin 300 +
// i; Cpld slots keep Slot's default pins.
std::vector<Slot> slotsOf(Branch branch, int count)
{
    std::vector<Slot> slots;
    for (int i = 0; i < count; ++i)
    {
        Slot s{.index = i, .bus = 10 + i, .cpldBus = 2};
        if (branch == Branch::Absent)
            s.presentPin = 100 + i;
        if (branch == Branch::PowerFault)
        {
            s.presentPin = 200 + i;
            s.pwrGoodPin = 300 + i;
        }
        slots.push_back(s);
    }
    return slots;
}

// One config per slot, all with the same thresholds. The narrowing to uint8_t holds because the
// highest bus used, 57, fits.
std::vector<NvmeDriveConfig> configsOf(const std::vector<Slot>& slots)
{
    std::vector<NvmeDriveConfig> out;
    for (const auto& s : slots)
    {
        NvmeDriveConfig c;
        c.index = std::to_string(s.index);
        c.busID = static_cast<uint8_t>(s.bus);
        c.cpldBusID = static_cast<uint8_t>(s.cpldBus);
        c.presentPin = static_cast<uint16_t>(s.presentPin);
        c.pwrGoodPin = static_cast<uint16_t>(s.pwrGoodPin);
        c.faultLedGroupPath = dravik::test::faultGroup(s.index);
        c.locateLedGroupPath = dravik::test::locateGroup(s.index);
        c.locateLedControllerBusName = dravik::test::ledController;
        c.locateLedControllerPath = dravik::test::physicalLed(s.index);
        c.criticalHigh = 75;
        c.warningHigh = 70;
        c.maxValue = 127;
        c.minValue = -128;
        out.push_back(c);
    }
    return out;
}

// Puts a backplane on bus 2 that reports state 2 for every slot, and one NVMe-MI device on each
// slot's bus. The present pin reads "0" when the slot has a power-good pin and "1" otherwise;
// power-good reads "0". gpioValues gives the memory run the same values.
void writeHardware(const std::vector<Slot>& slots)
{
    sim::i2c::Model model("/tmp/bench-hw", "");
    std::vector<int> states(slots.size(), 2);
    model.bus(2, {sim::i2c::backplane(states)});
    for (const auto& s : slots)
        model.bus(s.bus, {sim::i2c::nvmeMi({})});
    sim::i2c::writeModel(modelPath, model);
    for (const auto& s : slots)
    {
        if (s.presentPin)
            sim::gpio::setValue(s.presentPin, s.pwrGoodPin ? "0" : "1");
        if (s.pwrGoodPin)
            sim::gpio::setValue(s.pwrGoodPin, "0");
    }
}

// User-mode CPU of this thread, ms.
double threadUserMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3;
}

// Includes kernel time, unlike threadUserMs, so the two differ by the time spent in system calls.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// atol skips the spaces after "VmRSS:" and stops at " kB". The result is -1 if no such line
// exists.
long rssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Handles every queued reply and signal, so nothing from one cycle is left over into the next or
// into a timed block.
void drain(dbus::Bus& bus)
{
    while (bus.process())
        ;
}

// Keys are value-file paths, the form readGpioValue is given, with the same values that
// writeHardware sets.
std::unordered_map<std::string, std::string> gpioValues(const std::vector<Slot>& slots)
{
    std::unordered_map<std::string, std::string> values;
    for (const auto& s : slots)
    {
        if (s.presentPin)
            values[gpioValuePath(s.presentPin)] = s.pwrGoodPin ? "0" : "1";
        if (s.pwrGoodPin)
            values[gpioValuePath(s.pwrGoodPin)] = "0";
    }
    return values;
}

// Totals over all measured cycles; run divides them by the cycle count.
struct Figures
{
    unsigned long messages = 0;
    HardwareCounts hardware;
    double cpuMs = 0;
    double userMs = 0;
    double wallMs = 0;
    long rssBefore = 0;
    long rssAfter = 0;
};

// What one platform operation costs, CPU of this thread and wall time, µs.
struct Cost
{
    double cpu = 0;
    double wall = 0;
};

// Returns µs per call: ms × 1000 / rounds. For example, 50 rounds taking 2 ms of CPU give 40 µs.
template <typename F>
Cost costOf(int rounds, F&& f)
{
    const double cpu0 = threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    return {(threadCpuMs() - cpu0) * 1000 / rounds, wall * 1000 / rounds};
}

// A few cycles publish what changed; then `cycles` cycles in which nothing
// changes are measured, in `blocks` blocks with `between` called, not timed,
// after each.
template <typename F>
Figures measure(Nvme& monitor, HardwareCounts& counts, int cycles, dbus::Bus& bus,
                MessageCounter& counter, int blocks, F&& between)
{
    // Three warm-up polls publish the initial state. The take that follows discards their
    // messages, and the reset of counts discards their hardware calls.
    monitor.createDiskItems();
    drain(bus);
    for (int i = 0; i < 3; ++i)
    {
        monitor.pollDrives();
        drain(bus);
    }
    counter.take(bus);
    counts = {};

    Figures f;
    f.rssBefore = rssKiB();
    for (int block = 0; block < blocks; ++block)
    {
        // Splits the cycles so the blocks add up exactly. With 1000 cycles and 10 blocks, each
        // block gets 100; with 25 cycles, block 0 gets 2 and block 1 gets 5 − 2 = 3.
        const int n = cycles * (block + 1) / blocks - cycles * block / blocks;
        const double cpu0 = threadCpuMs(), user0 = threadUserMs();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i)
        {
            monitor.pollDrives();
            drain(bus);
        }
        f.cpuMs += threadCpuMs() - cpu0;
        f.userMs += threadUserMs() - user0;
        f.wallMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0)
                .count();
        // Taken after the clocks stop, so waiting for the marker is not timed.
        f.messages += counter.take(bus);
        between();
        // Discards the messages that between() sent, such as the UnitCosts property Gets, so only
        // poll cycles are counted.
        counter.take(bus);
    }
    f.hardware = counts;
    f.rssAfter = rssKiB();
    return f;
}

// The platform's operations one by one, on the row's own hardware and
// services: an open and close of the simulated I2C node, one transfer, one
// property Get round trip, one GPIO value file read. Each call adds one
// figure of each, of which the median counts.
class UnitCosts
{
  public:
    // GPIO 999 is given a value so that the timed read finds a file; no slot uses a pin that high.
    explicit UnitCosts(dbus::Bus& bus) : properties_(bus) { sim::gpio::setValue(spareGpio, "1"); }

    // Each call adds one figure per operation, each averaged over 50 rounds. The transfers run
    // inside one open of bus 2, so their cost leaves out the open.
    void operator()()
    {
        constexpr int rounds = 50;
        openClose_.push_back(costOf(rounds, [this] {
            devices_.smbusInit(2);
            devices_.smbusClose(2);
        }));
        devices_.smbusInit(2);
        transfer_.push_back(costOf(rounds, [this] {
            uint8_t command = 0x20, byte = 0;
            devices_.smbusWriteRead(2, 0x68, &command, &byte, 1);
        }));
        devices_.smbusClose(2);
        get_.push_back(costOf(rounds, [this] {
            properties_.getBool("xyz.openbmc_project.LED.GroupManager",
                                dravik::test::locateGroup(0), "xyz.openbmc_project.Led.Group",
                                "Asserted");
        }));
        const std::string pin = gpioValuePath(spareGpio);
        gpio_.push_back(costOf(rounds, [this, &pin] { devices_.readGpioValue(pin); }));
    }

    // There is one figure per measured block; with 10 blocks, the median is the sorted element at
    // index 5.
    Cost openClose() const { return median(openClose_); }
    Cost transfer() const { return median(transfer_); }
    Cost get() const { return median(get_); }
    Cost gpio() const { return median(gpio_); }

  private:
    static constexpr unsigned spareGpio = 999;

    // Takes the median of each field separately, so the CPU and wall figures may come from
    // different calls.
    static Cost median(std::vector<Cost> v)
    {
        auto mid = [&v](double Cost::*field) {
            std::vector<double> x;
            for (const auto& c : v)
                x.push_back(c.*field);
            std::sort(x.begin(), x.end());
            return x[x.size() / 2];
        };
        return {mid(&Cost::cpu), mid(&Cost::wall)};
    }

    // A device access of its own, so these probes never add to the CountingDevices counts.
    SystemDeviceAccess devices_;
    BusPropertyBus properties_;
    std::vector<Cost> openClose_, transfer_, get_, gpio_;
};

// The platform run comes first, in a scope whose end stops fake-services and destroys its monitor.
// The in-memory run follows as a single block with nothing between blocks.
void run(Branch branch, int count, int cycles, dbus::Bus& bus, sd_event* event,
         MessageCounter& counter)
{
    const auto slots = slotsOf(branch, count);
    constexpr int blocks = 10;
    Figures platform, own;
    Cost openClose, transfer, get, gpio;
    {
        writeHardware(slots);
        Services services(dravik::test::platformFixture(slots));
        CountingDevices devices;
        Nvme monitor(bus, event,
                     std::make_unique<DrivePoll>(devices, std::make_unique<BusPropertyBus>(bus),
                                                 processBackplaneSlotFlags()));
        monitor.configs = configsOf(slots);
        // The unit costs in turn with the row's blocks of cycles.
        UnitCosts units(bus);
        // units is passed by reference, so the figures it collects between blocks are the ones
        // read below.
        platform = measure(monitor, devices.counts, cycles, bus, counter, blocks, units);
        openClose = units.openClose();
        transfer = units.transfer();
        get = units.get();
        gpio = units.gpio();
    }
    {
        MemoryDevices devices(gpioValues(slots));
        Nvme monitor(bus, event,
                     std::make_unique<DrivePoll>(devices,
                                                 std::make_unique<MemoryProperties>(devices.counts),
                                                 processBackplaneSlotFlags()));
        monitor.configs = configsOf(slots);
        own = measure(monitor, devices.counts, cycles, bus, counter, 1, [] {});
    }
    // The in-memory run should send no bus messages, make as many property calls as the platform
    // sent messages, and make the same number of transfers. A difference only prints a warning.
    if (own.messages != 0 || own.hardware.propertyCalls != platform.messages ||
        own.hardware.transfers != platform.hardware.transfers)
        std::fprintf(stderr,
                     "warning: the in-memory run differs: %lu messages, %lu calls, %lu "
                     "transfers\n",
                     own.messages, own.hardware.propertyCalls, own.hardware.transfers);
    const double n = cycles;
    const HardwareCounts& h = platform.hardware;
    // Counts times unit costs, plus dravikd's own code; every message priced
    // as one Get round trip.
    auto estimate = [&](double Cost::*field) {
        // Multiplies each count by its unit cost in µs, then divides by 1000 and by the cycle
        // count to get ms per cycle. For example, 8000 transfers at 20 µs over 1000 cycles add
        // 0.16 ms. The same own CPU time is added to both the CPU and the wall estimate.
        return (h.opens * (openClose.*field) + h.transfers * (transfer.*field) +
                platform.messages * (get.*field) + h.gpioReads * (gpio.*field)) /
                   1000 / n +
               own.cpuMs / n;
    };
    std::printf("%-13s %5d %8.1f %6.1f %9.1f %5.1f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9ld %9ld "
                "| %5.1f %5.1f %6.1f %5.1f / %5.1f %5.1f %6.1f %5.1f\n",
                branchName(branch), count, platform.messages / n, h.opens / n, h.transfers / n,
                h.gpioReads / n, platform.cpuMs / n, platform.userMs / n, platform.wallMs / n,
                own.cpuMs / n, estimate(&Cost::cpu), estimate(&Cost::wall), platform.rssBefore,
                platform.rssAfter, openClose.cpu, transfer.cpu, get.cpu, gpio.cpu, openClose.wall,
                transfer.wall, get.wall, gpio.wall);
    std::fflush(stdout);
}

// Requires a system bus address in the environment and /sys/class mounted as tmpfs.
bool inSandbox()
{
    struct statfs fs = {};
    return std::getenv("DBUS_SYSTEM_BUS_ADDRESS") && ::statfs("/sys/class", &fs) == 0 &&
           fs.f_type == TMPFS_MAGIC;
}

} // namespace

int main(int argc, char** argv)
{
    if (!inSandbox())
    {
        std::fprintf(stderr, "run me as: SIM_GPIO=1 sim/sandbox %s [CYCLES [BRANCH]]\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is not a number, which the check below rejects.
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string only = argc > 2 ? argv[2] : "";
    if (cycles <= 0 || argc > 3 ||
        (!only.empty() && only != "cpld" && only != "absent" && only != "nvme"))
    {
        std::fprintf(stderr, "usage: %s [CYCLES [cpld|absent|nvme]]\n", argv[0]);
        return 2;
    }
    ::mkdir("/tmp/bench-hw", 0755);
    ::setenv(sim::i2c::kModelEnv, modelPath, 1);

    dbus::Bus bus = dbus::Bus::defaultSystem();
    sd_event* event = nullptr;
    sd_event_default(&event);
    ObjectManagers managers(bus);
    // Given this process's unique name, the counter sees only the messages this process sends.
    MessageCounter counter(bus.uniqueName());

    std::printf("%d cycles per run; per cycle: D-Bus messages sent, I2C opens and transfers, GPIO "
                "file reads, CPU ms of the polling thread (all, user mode) and wall ms on the "
                "platform, CPU ms of dravikd's own code (hardware and properties in memory), "
                "the counts times the unit costs plus dravikd's own code (CPU ms, wall ms); "
                "resident KiB before and after the run; then the unit costs, timed in turn "
                "with the row's cycles, us CPU / us wall: I2C open and close, one transfer, "
                "property Get round trip, GPIO value read\n",
                cycles);
    std::printf("%-13s %5s %8s %6s %9s %5s %8s %8s %8s %8s %8s %8s %9s %9s | %s\n", "branch",
                "slots", "messages", "opens", "transfers", "gpio", "cpu ms", "user ms", "wall ms",
                "own ms", "est cpu", "est wall", "rss0 KiB", "rss KiB",
                "open  xfer    get  gpio (CPU / wall)");
    const std::pair<Branch, const char*> branches[] = {
        {Branch::Cpld, "cpld"}, {Branch::Absent, "absent"}, {Branch::PowerFault, "nvme"}};
    // Each selected branch runs three rows, for 8, 24 and 48 slots.
    for (const auto& [branch, name] : branches)
        if (only.empty() || only == name)
            for (int count : {8, 24, 48})
                run(branch, count, cycles, bus, event, counter);
    sd_event_unref(event);
    return 0;
}
