// The shipped dravikd polling the simulated backplane and drives in the
// sandbox, across several 6 s cycles, against the fake platform services.

#include <sim/gpio.hpp>
#include <sim/i2c.hpp>
#include <sim/drive_platform.hpp>
#include <sim/testlib.hpp>
#include <sorrel/warning_summary.hpp>

#include <dbus/bus.hpp>
#include <dbus/properties.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using namespace dravik::test;
using testing::ElementsAre;
using Clock = std::chrono::steady_clock;

// Name the daemon claims; the test waits for it before timing cycles and reads sensors and items
// from it.
constexpr const char* busName = "xyz.openbmc_project.DRAVIK";
// A sensor object is this prefix plus the drive index.
constexpr const char* sensorPrefix = "/xyz/openbmc_project/sensors/temperature/nvme";
// Model of the simulated I2C buses, rewritten by Hardware::writeModel and passed to the daemon
// through the environment.
constexpr const char* modelPath = "/tmp/hw/model.json";

// Runs the daemon binary as a child for the object's lifetime; the destructor sends SIGTERM and
// reaps it so no process outlives the test.
class Daemon
{
  public:
    Daemon()
    {
        // Read before fork so the child can append to the existing options.
        std::string asan = sim::envOr("ASAN_OPTIONS", "");
        pid_ = ::fork();
        // In the child, the simulated I2C library is preloaded and pointed at the model, and
        // verify_asan_link_order=0 is appended because ASan otherwise rejects a library preloaded
        // ahead of its runtime.
        if (pid_ == 0)
        {
            ::setenv("LD_PRELOAD", SIM_I2C_PRELOAD_PATH, 1);
            ::setenv(sim::i2c::kModelEnv, modelPath, 1);
            ::setenv("ASAN_OPTIONS",
                     (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
            // The daemon's stderr goes to this file, which the test reads at the end for the
            // fprintf lines.
            int err = ::open("/tmp/dravikd.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::execl(DRAVIKD_PATH, DRAVIKD_PATH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Daemon()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

// Signals from dravikd, seen on a connection and thread of their own.
class Signals
{
  public:
    // The thread starts in the constructor's initializer, so thread_ must stay the last member:
    // members are built in declaration order and run() uses stop_, mutex_ and seen_.
    Signals() : thread_([this] { run(); }) {}
    ~Signals()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

  private:
    void run()
    {
        // A connection of its own, so signal handling never shares the client connection that the
        // test thread uses.
        dbus::Bus bus = dbus::Bus::openSystem();
        auto record = [this](dbus::Message& m) {
            // Lines take the form "path member". For InterfacesRemoved the first argument, the
            // removed object's path, replaces the sender path; a lone double argument is appended
            // truncated to int, e.g. "...nvme4 CriticalHighAlarmAsserted 72".
            std::string line = m.path() + " " + m.member();
            if (m.member() == "InterfacesRemoved")
                line = m.read<dbus::ObjectPath>().str + " " + m.member();
            else if (m.signature() == "d")
                line += " " + std::to_string(static_cast<int>(m.read<double>()));
            std::lock_guard lock(mutex_);
            seen_.push_back(line);
        };
        // Matches both threshold interfaces and InterfacesRemoved from any sender; the match
        // handles live until run returns.
        auto a = bus.addMatch(
            "type='signal',interface='xyz.openbmc_project.Sensor.Threshold.Critical'", record);
        auto b = bus.addMatch(
            "type='signal',interface='xyz.openbmc_project.Sensor.Threshold.Warning'", record);
        auto c = bus.addMatch("type='signal',member='InterfacesRemoved'", record);
        // Drains every pending message, then waits with a timeout so stop_ is seen soon after the
        // destructor sets it.
        while (!stop_)
        {
            while (bus.process())
                ;
            bus.wait(50'000);
        }
    }

    // Written by the test thread and read by the signal thread.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::thread thread_;
};

// "property=value" of every Set at path, in order.
std::vector<std::string> setsAt(const std::vector<sim::Json>& log, const std::string& path)
{
    // Set arguments are interface, property and value; the value is JSON-dumped, so strings keep
    // their quotes, e.g. Manufacturer="Samsung" next to Present=true.
    std::vector<std::string> out;
    for (const auto& c : log)
        if (c["member"] == "Set" && c["path"] == path)
            out.push_back(c["args"][1].get<std::string>() + "=" + c["args"][2].dump());
    return out;
}

// Each IpmiSelAddWarn call as the dump of its whole argument array.
std::vector<std::string> selRecords(const std::vector<sim::Json>& log)
{
    std::vector<std::string> out;
    for (const auto& c : log)
        if (c["member"] == "IpmiSelAddWarn")
            out.push_back(c["args"].dump());
    return out;
}

// Counts over the whole journal, not one cycle, so later checks see running totals; field is
// matched as a substring of the dumped entry, e.g. "INDEX":"4".
int journalCount(const std::string& message, const std::string& field = {})
{
    int n = 0;
    for (const auto& e : sim::journal())
        if (e.value("MESSAGE", "") == message &&
            (field.empty() || e.dump().find(field) != std::string::npos))
            ++n;
    return n;
}

// Same quoted form that setsAt produces for the State property.
std::string led(bool on)
{
    return std::string("State=\"xyz.openbmc_project.Led.Physical.Action.") + (on ? "On" : "Off") +
           "\"";
}

// Simulated hardware state; after each change writeModel must run again for the daemon to see it.
struct Hardware
{
    sim::i2c::NvmeMiDrive drive4;
    // One state per backplane slot; the cycle notes use 2 for an NVMe drive, 1 for a SAS drive and
    // 0 for an empty slot.
    std::vector<int> backplane{2, 0, 3, 3, 3, 3, 3, 3};

    void writeModel() const
    {
        sim::i2c::Model model("/tmp/hw", "/tmp/hw/i2c.log");
        // The backplane sits on bus 2, the cpldBus of slots 0, 1 and 4, and drive 4 is an NVMe-MI
        // device on bus 5; buses 6 and 7 are not modelled.
        model.bus(2, {sim::i2c::backplane(backplane)});
        model.bus(5, {sim::i2c::nvmeMi(drive4)});
        sim::i2c::writeModel(modelPath, model);
    }
};

double sensorValue(dbus::Bus& bus, int i, const char* iface, const char* property)
{
    return dbus::getProperty<double>(bus, busName, sensorPrefix + std::to_string(i), iface,
                                     property);
}

bool sensorBool(dbus::Bus& bus, int i, const char* iface, const char* property)
{
    return dbus::getProperty<bool>(bus, busName, sensorPrefix + std::to_string(i), iface, property);
}

TEST(DrivePoll, SlotsDrivesLedsAndInventoryAcrossCycles)
{
    // The GPIO pins below exist only in a sandbox that simulates sysfs GPIO.
    ASSERT_TRUE(std::filesystem::is_directory("/sys/class/gpio")) << "sandbox without SIM_GPIO=1";
    // Slots 0 and 1 exist only as backplane bits without LEDs; slots 4 to 6 have their own buses
    // and pins, and slot 4 also sits on the backplane bus.
    const std::vector<Slot> slots = {
        {.index = 0, .cpldBus = 2, .leds = false},
        {.index = 1, .cpldBus = 2, .leds = false},
        {.index = 4, .bus = 5, .cpldBus = 2, .presentPin = 40, .pwrGoodPin = 41},
        {.index = 5, .bus = 6, .presentPin = 50, .pwrGoodPin = 51},
        {.index = 6, .bus = 7, .presentPin = 60, .pwrGoodPin = 61},
    };
    ::mkdir("/etc/nvme", 0755);
    std::ofstream("/etc/nvme/nvme_config.json") << driveConfig(slots, {{"criticalHigh", 80},
                                                                       {"warningHigh", 75},
                                                                       {"criticalLow", 5},
                                                                       {"warningLow", 10},
                                                                       {"maxValue", 127},
                                                                       {"minValue", -128}})
                                                       .dump();
    auto services = sim::FakeServices::fromJson(platformFixture(slots), "drive-poll");
    ::mkdir("/tmp/hw", 0755);
    Hardware hw;
    hw.drive4.warningTemperature = 70;
    hw.writeModel();
    // A "0" on a present pin means present, since cycle 4 pulls drive 4 by writing "1"; drives 4
    // and 5 are present without power good, and drive 6 is absent.
    for (int pin : {40, 41, 50, 51})
        sim::gpio::setValue(pin, "0");
    sim::gpio::setValue(60, "1");

    dbus::Bus client = dbus::Bus::openSystem();
    Signals signals;
    Daemon daemon;
    // Cycle timing starts only once the daemon owns its name.
    ASSERT_TRUE(sim::waitUntil([&] {
        return client
            .callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "NameHasOwner", std::string(busName))
            .read<bool>();
    }));
    const auto start = Clock::now();
    // Each check waits until 3 s past the nth 6 s mark from that point, e.g. 9 s for cycle 1, so
    // it falls between polls.
    auto afterCycle = [&](int n) { std::this_thread::sleep_until(start + n * 6s + 3s); };
    const std::string item0 = motherboard + "dravik0", item1 = motherboard + "dravik1";
    const std::string nvme4 = motherboard + "nvme4", slot4 = motherboard + "dravik4";
    const std::string critical = groupPrefix + "status_critical";
    // Reads the daemon's own inventory items through its bus name.
    auto itemProperty = [&](const std::string& path, const char* p) {
        return dbus::getProperty<std::variant<std::monostate, bool, std::string>>(
            client, busName, path, "xyz.openbmc_project.Inventory.Item", p);
    };
    using Item = std::variant<std::monostate, bool, std::string>;

    // ---- cycle 1: slot 0 holds an NVMe drive, slot 1 is empty (state 0);
    // drive 4 has no power-good and answers; drive 5's bus is missing.
    afterCycle(1);
    auto log = services.log();
    // The empty slot 1 gives one offline record with severity 1 and entry 5; slot 0, holding a
    // drive, gives none.
    EXPECT_THAT(selRecords(log),
                ElementsAre(R"(["Front HardDisk BP slot 1, DiskBP1 offline\n",1,5])"));
    // Slot 0 is handled first while the word is still 0, so the zero branch deasserts; slot 1 then
    // moves the word from 0x0 to 0x2 and asserts.
    EXPECT_THAT(setsAt(log, critical), ElementsAre("Asserted=false", "Asserted=true"));
    WarningSummary summary{};
    // Reads the summary through the same library the sink writes to; the offline slot counted
    // entry 5 up once.
    ASSERT_EQ(Get_Summary(9, &summary), 0);
    EXPECT_EQ(summary.entry[5].first, 1);
    EXPECT_EQ(itemProperty(item0, "Present"), Item(true));
    EXPECT_EQ(itemProperty(item0, "PrettyName"), Item(std::string("NVME")));
    EXPECT_EQ(itemProperty(item1, "Present"), Item(false));
    EXPECT_THAT(setsAt(log, diskPrefix + "0"), ElementsAre("Health=true"));
    EXPECT_THAT(setsAt(log, diskPrefix + "1"), ElementsAre("Health=false"));

    EXPECT_THAT(setsAt(log, nvme4),
                ElementsAre("Present=true", "Manufacturer=\"Samsung\"",
                            "SerialNumber=\"S4EMNX0R123456\"", "Model=\"MZQLB960HAJR-00007\"",
                            "DriveLifeUsed=\"3\"", "StatusFlags=\"bf\"", "SmartWarnings=\"ff\"",
                            "CapacityFault=false", "TemperatureFault=false", "DegradesFault=false",
                            "MediaFault=false", "BackupDeviceFault=false"));
    // The slot path got only cleared data on a fresh cache, which writes nothing.
    EXPECT_TRUE(setsAt(log, slot4).empty());
    const char* crit = "xyz.openbmc_project.Sensor.Threshold.Critical";
    const char* warn = "xyz.openbmc_project.Sensor.Threshold.Warning";
    const char* value = "xyz.openbmc_project.Sensor.Value";
    EXPECT_EQ(sensorValue(client, 4, value, "Value"), 35);
    // Maximum, minimum and the low limits come from the config thresholds.
    EXPECT_EQ(sensorValue(client, 4, value, "MaxValue"), 127);
    EXPECT_EQ(sensorValue(client, 4, value, "MinValue"), -128);
    EXPECT_EQ(sensorValue(client, 4, crit, "CriticalHigh"), 70); // the drive's own limit
    EXPECT_EQ(sensorValue(client, 4, warn, "WarningHigh"), 70);
    EXPECT_EQ(sensorValue(client, 4, crit, "CriticalLow"), 5);
    EXPECT_EQ(sensorValue(client, 4, warn, "WarningLow"), 10);
    EXPECT_FALSE(sensorBool(client, 4, crit, "CriticalAlarmHigh"));
    // Fault asserted for the missing power-good, then cleared by the good read.
    EXPECT_THAT(setsAt(log, faultGroup(4)), ElementsAre("Asserted=true", "Asserted=false"));
    EXPECT_THAT(setsAt(log, physicalLed(4)), ElementsAre(led(false), led(true)));
    // Each drive 4 message appears once after the first cycle.
    EXPECT_EQ(journalCount("Present pin is true but power good pin is false.", "\"INDEX\":\"4\""),
              1);
    EXPECT_EQ(journalCount("Erase SSD from map and d-bus.", "\"INDEX\":\"4\""), 1);
    EXPECT_EQ(journalCount("SSD plug.", "\"INDEX\":\"4\""), 1);

    // Drive 5 cannot be read: value -127, both low alarms.
    EXPECT_EQ(sensorValue(client, 5, value, "Value"), -127);
    // Reading the sensor failed, so both low alarms are asserted.
    EXPECT_TRUE(sensorBool(client, 5, crit, "CriticalAlarmLow"));
    EXPECT_TRUE(sensorBool(client, 5, warn, "WarningAlarmLow"));
    // These counts stay at 1 after cycle 2 as well, so each failure is logged once, not on every
    // poll.
    EXPECT_EQ(journalCount("smbusInit fail!"), 1);
    EXPECT_EQ(journalCount("Drive status is good but can not get data.", "\"OBJ_PATH\":\"5\""), 1);
    EXPECT_THAT(setsAt(log, faultGroup(5)), ElementsAre("Asserted=true"));
    EXPECT_THAT(setsAt(log, physicalLed(5)), ElementsAre(led(false), led(false)));
    // Drive 6 is absent: its LED goes off, its fault group already is.
    EXPECT_THAT(setsAt(log, physicalLed(6)), ElementsAre(led(false)));
    // The group already starts deasserted in the fixture, so no write is needed.
    EXPECT_TRUE(setsAt(log, faultGroup(6)).empty());
    // A superset check, since other signals may also arrive in this cycle.
    EXPECT_THAT(
        signals.seen(),
        testing::IsSupersetOf({std::string(sensorPrefix) + "5 CriticalLowAlarmAsserted -127",
                               std::string(sensorPrefix) + "5 WarningLowAlarmAsserted -127"}));

    // ---- cycle 2: a SAS drive goes into slot 1; drive 4 reports a
    // temperature warning and 72 degrees; drive 6 is being located.
    hw.backplane[1] = 1;
    hw.drive4.smartWarnings = 0xfd;
    hw.drive4.temperature = 72;
    hw.writeModel();
    // Drive 6's locate group is asserted before cycle 2, which is expected to block its LED
    // writes.
    dbus::setProperty(client, "xyz.openbmc_project.LED.GroupManager", locateGroup(6),
                      "xyz.openbmc_project.Led.Group", "Asserted", true);
    signals.clear();
    // Log size before the cycle; slicing from it keeps only this cycle's calls.
    std::size_t before = services.log().size();
    afterCycle(2);
    log = services.log();
    std::vector<sim::Json> cycle2(log.begin() + before, log.end());
    EXPECT_THAT(selRecords(cycle2),
                ElementsAre(R"(["Front HardDisk BP slot 1, DiskBP1 online\n",0,5])"));
    // The word returns to 0, the reset summary compares all zero, and the LED goes off.
    EXPECT_THAT(setsAt(cycle2, critical), ElementsAre("Asserted=false"));
    ASSERT_EQ(Get_Summary(9, &summary), 0);
    EXPECT_EQ(summary.entry[5].first, 0);
    EXPECT_EQ(itemProperty(item1, "PrettyName"), Item(std::string("SAS/SATA")));
    EXPECT_THAT(setsAt(cycle2, diskPrefix + "1"), ElementsAre("Health=true"));

    // The slot path gets the cleared data, the NVMe path the read again.
    EXPECT_THAT(setsAt(cycle2, slot4),
                ElementsAre("Present=true", "Manufacturer=\"\"", "SerialNumber=\"\"", "Model=\"\"",
                            "DriveLifeUsed=\"\"", "StatusFlags=\"\"", "SmartWarnings=\"\"",
                            "CapacityFault=false", "TemperatureFault=false", "DegradesFault=false",
                            "MediaFault=false", "BackupDeviceFault=false"));
    // Indexes follow update's order: five identity writes, StatusFlags, SmartWarnings at 6, then
    // the faults with TemperatureFault at 8.
    auto nvmeSets = setsAt(cycle2, nvme4);
    ASSERT_EQ(nvmeSets.size(), 12u);
    EXPECT_EQ(nvmeSets[6], "SmartWarnings=\"fd\"");
    EXPECT_EQ(nvmeSets[8], "TemperatureFault=true");
    EXPECT_EQ(sensorValue(client, 4, value, "Value"), 72);
    // 72 is above the drive's own limit of 70, so both high alarms are asserted and signalled.
    EXPECT_TRUE(sensorBool(client, 4, crit, "CriticalAlarmHigh"));
    EXPECT_THAT(signals.seen(),
                ElementsAre(std::string(sensorPrefix) + "4 CriticalHighAlarmAsserted 72",
                            std::string(sensorPrefix) + "4 WarningHighAlarmAsserted 72"));
    EXPECT_THAT(setsAt(cycle2, faultGroup(4)), ElementsAre("Asserted=true"));
    EXPECT_THAT(setsAt(cycle2, physicalLed(4)), ElementsAre(led(false), led(false)));
    // The asserted locate group keeps drive 6's LED untouched.
    EXPECT_TRUE(setsAt(cycle2, physicalLed(6)).empty());
    EXPECT_EQ(journalCount("smbusInit fail!"), 1);
    EXPECT_EQ(journalCount("Drive status is good but can not get data."), 1);
    // Running total: the power-good message went from 1 to 2, so it was logged once more during
    // cycle 2.
    EXPECT_EQ(journalCount("Present pin is true but power good pin is false."), 2);

    // ---- cycle 3: drive 4 is healthy again but being located; the drive
    // of slot 0 is pulled.
    hw.backplane[0] = 0;
    hw.drive4.smartWarnings = 0xff;
    hw.writeModel();
    dbus::setProperty(client, "xyz.openbmc_project.LED.GroupManager", locateGroup(4),
                      "xyz.openbmc_project.Led.Group", "Asserted", true);
    before = services.log().size();
    afterCycle(3);
    log = services.log();
    std::vector<sim::Json> cycle3(log.begin() + before, log.end());
    EXPECT_THAT(selRecords(cycle3),
                ElementsAre(R"(["Front HardDisk BP slot 0, DiskBP0 offline\n",1,5])"));
    // The word goes from 0x0 to 0x1 for slot 0, so the critical LED is asserted again.
    EXPECT_THAT(setsAt(cycle3, critical), ElementsAre("Asserted=true"));
    EXPECT_EQ(itemProperty(item0, "Present"), Item(false));
    EXPECT_THAT(setsAt(cycle3, nvme4), testing::Contains("SmartWarnings=\"ff\""));
    // Drive 4's asserted locate group blocks fault and LED writes even though its warnings
    // cleared.
    EXPECT_TRUE(setsAt(cycle3, faultGroup(4)).empty());
    EXPECT_TRUE(setsAt(cycle3, physicalLed(4)).empty());

    // ---- cycle 4: drive 4 is pulled once nobody locates it.
    sim::gpio::setValue(40, "1");
    // Releasing the locate group lets the pull of drive 4 reach its LEDs in cycle 4.
    dbus::setProperty(client, "xyz.openbmc_project.LED.GroupManager", locateGroup(4),
                      "xyz.openbmc_project.Led.Group", "Asserted", false);
    signals.clear();
    before = services.log().size();
    afterCycle(4);
    log = services.log();
    std::vector<sim::Json> cycle4(log.begin() + before, log.end());
    // Pulling drive 4 removes its sensor object, seen as InterfacesRemoved for its path, and reads
    // of it then fail.
    EXPECT_THAT(signals.seen(), ElementsAre(std::string(sensorPrefix) + "4 InterfacesRemoved"));
    EXPECT_THROW(sensorValue(client, 4, value, "Value"), dbus::Error);
    EXPECT_THAT(setsAt(cycle4, faultGroup(4)), ElementsAre("Asserted=false"));
    EXPECT_THAT(setsAt(cycle4, physicalLed(4)), ElementsAre(led(false)));
    // Present false reaches the slot's inventory object.
    auto slotSets = setsAt(cycle4, slot4);
    ASSERT_FALSE(slotSets.empty());
    // The first write to the slot's inventory object is Present=false.
    EXPECT_EQ(slotSets[0], "Present=false");
    // The backplane did not change, so no SEL record is added.
    EXPECT_TRUE(selRecords(cycle4).empty());

    std::ifstream err("/tmp/dravikd.err");
    std::string stderrText((std::istreambuf_iterator<char>(err)), {});
    // Both lines come from cycle 1: the state report for slot 1 and the fprintf in
    // BackplaneSlotFlags::update.
    EXPECT_THAT(stderrText, testing::HasSubstr("hdd index 1, state 0\n"));
    EXPECT_THAT(stderrText, testing::HasSubstr("hdd state change from 0x0 to 0x2\n"));
}

} // namespace
