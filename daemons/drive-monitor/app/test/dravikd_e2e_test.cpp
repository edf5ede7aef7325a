// The shipped dravikd in the sandbox: start-up on the private bus.

#include <sim/i2c.hpp>
#include <sim/lock_holder.hpp>
#include <sim/testlib.hpp>
#include <sorrel/warning_summary.hpp>

#include <dbus/bus.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <variant>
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
using nlohmann::json;

// This must equal the daemon's busName for the calls below to reach it.
constexpr const char* busName = "xyz.openbmc_project.DRAVIK";
// How long a start-up may take on a loaded machine (sanitizers, preload).
constexpr auto startUp = 15s;

constexpr const char* itemPrefix =
    "/xyz/openbmc_project/inventory/system/chassis/motherboard/dravik";

// dravikd started with extra environment, ended when it goes.
class Daemon
{
  public:
    // The child sets the extra environment and execs the daemon. _exit rather than exit keeps a
    // failed exec from running the test process's exit handlers.
    explicit Daemon(std::map<std::string, std::string> env = {})
    {
        pid_ = ::fork();
        if (pid_ == 0)
        {
            for (auto& [k, v] : env)
                ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(DRAVIKD_PATH, DRAVIKD_PATH, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Daemon() { stop(); }

    // It reaps without blocking. Once reaped, the status is kept and pid_ becomes -1, so stop
    // never signals a pid that may have been reused.
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
        {
            status_ = status;
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // The exit status once it ended within `timeout`, else -1.
    int exitStatus(std::chrono::milliseconds timeout = 5s)
    {
        if (!sim::waitUntil([&] { return !running(); }, timeout))
            return -1;
        // An end by signal is reported as 128.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128;
    }
    // SIGTERM, then a blocking wait, so the daemon is gone before the next test starts.
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// A failed mkdir for an existing directory is ignored.
void writeConfig(const json& doc)
{
    ::mkdir("/etc/nvme", 0755);
    std::ofstream("/etc/nvme/nvme_config.json", std::ios::trunc) << doc.dump(2);
}

// The present and power-good pins are 0, and no LED paths are given.
json slot(int index, int bus, int cpldBus)
{
    return {{"NVMeDriveIndex", index},
            {"NVMeDriveBusID", bus},
            {"NVMeDriveCpldBusID", cpldBus},
            {"NVMeDrivePresentPin", 0},
            {"NVMeDrivePwrGoodPin", 0}};
}

using Value = std::variant<std::string, bool>;
using Props = std::map<std::string, Value>;
using Managed = std::map<dbus::ObjectPath, std::map<std::string, Props>>;

// Any bus error, such as the name not yet being owned, gives an empty map, so waitUntil simply
// asks again.
Managed inventory(dbus::Bus& bus)
{
    try
    {
        return bus
            .callMethod(busName, "/xyz/openbmc_project/inventory",
                        "org.freedesktop.DBus.ObjectManager", "GetManagedObjects")
            .read<Managed>();
    }
    catch (const dbus::Error&)
    {
        return {};
    }
}

bool hasOwner(dbus::Bus& bus)
{
    return bus
        .callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", std::string(busName))
        .read<bool>();
}

// Writes the struct as raw bytes, the same form that a later test reads back with ifstream.
void writeSummary(const WarningSummary& s)
{
    std::ofstream out("/var/compbook/summary.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&s), sizeof s);
}

class Dravikd : public testing::Test
{
  protected:
    // Removes the configuration so the next test starts without one, as the missing-configuration
    // test needs.
    void TearDown() override { ::unlink("/etc/nvme/nvme_config.json"); }
    dbus::Bus client = dbus::Bus::openSystem();
};

TEST_F(Dravikd, HostsOneItemPerSlotResetsItsSummaryAndWaitsForTheFirstPoll)
{
    // Indexes 0, 3, 300 and 3. The loader casts 300 through uint8_t to 44, and the repeated 3
    // gives one item only, so three items are expected.
    writeConfig({{"config", {slot(0, 4, 3), slot(3, 4, 3), slot(300, 5, 3), slot(3, 6, 0)}},
                 {"threshold", {{{"criticalHigh", 75}, {"warningHigh", 70}}}}});
    WarningSummary before{};
    before.entry[5] = {7, 3};
    before.entry[2] = {1, 1};
    writeSummary(before);

    ::mkdir("/tmp/hw", 0755);
    sim::i2c::Model model("/tmp/hw", "/tmp/hw/i2c.log");
    // The modelled hardware logs every access to i2c.log, which lets the end of the test see when
    // the first poll touches it.
    model.bus(3, {sim::i2c::backplane({2, 1, 0, 3})});
    model.bus(4, {sim::i2c::nvmeMi({})});
    sim::i2c::writeModel("/tmp/hw/model.json", model);
    std::string asan = sim::envOr("ASAN_OPTIONS", "");
    // The preload puts the simulation library ahead of the ASan runtime, so ASan's link-order
    // check is switched off while any existing options are kept.
    Daemon daemon(
        {{"LD_PRELOAD", SIM_I2C_PRELOAD_PATH},
         {sim::i2c::kModelEnv, "/tmp/hw/model.json"},
         {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}});
    // Measured from just after the fork, so the 6 s bound below also covers the daemon's own
    // start.
    auto started = std::chrono::steady_clock::now();

    Managed items;
    ASSERT_TRUE(sim::waitUntil(
        [&] {
            items = inventory(client);
            return items.size() == 3;
        },
        startUp))
        << items.size();
    std::vector<std::string> paths;
    for (auto& [path, ifaces] : items)
    {
        paths.push_back(path.str);
        // Present false and an empty PrettyName show that no poll has run yet.
        EXPECT_EQ(ifaces.at("xyz.openbmc_project.Inventory.Item"),
                  (Props{{"Present", false}, {"PrettyName", std::string()}}))
            << path.str;
    }
    EXPECT_THAT(paths, testing::UnorderedElementsAre(std::string(itemPrefix) + "0",
                                                     std::string(itemPrefix) + "3",
                                                     std::string(itemPrefix) + "44"));

    // The summary is reset after the items exist.
    WarningSummary after{};
    // The reset clears the first field of entry 5 and keeps its second; entry 2 stays as it was
    // written.
    ASSERT_EQ(Get_Summary(9, &after), 0);
    EXPECT_EQ(after.entry[5].first, 0);
    EXPECT_EQ(after.entry[5].second, 3);
    EXPECT_EQ(after.entry[2].first, 1);
    EXPECT_EQ(after.entry[2].second, 1);

    // A second instance cannot take the name and ends at once.
    Daemon second;
    // Started without the preload, it exits on the taken name before it could poll.
    EXPECT_EQ(second.exitStatus(startUp), 1);
    auto entry = sim::waitForJournalMessage("Failed to request the bus name.");
    ASSERT_FALSE(entry.is_null());
    EXPECT_EQ(entry["PRIORITY"], "3");
    EXPECT_THAT(entry["ERROR"].get<std::string>(), testing::Not(testing::IsEmpty()));
    // The failed instance leaves the first one's items in place.
    EXPECT_EQ(inventory(client).size(), 3u);

    // No hardware is touched before the first poll, 6 s after start-up.
    std::this_thread::sleep_until(started + 5s);
    EXPECT_TRUE(daemon.running());
    EXPECT_THAT(sim::i2c::readLog("/tmp/hw/i2c.log"), testing::IsEmpty());
    // The start of the daemon may lag the fork on a loaded machine.
    ASSERT_TRUE(
        sim::waitUntil([] { return !sim::i2c::readLog("/tmp/hw/i2c.log").empty(); }, 1s + startUp));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6s);
}

TEST_F(Dravikd, RunsWithoutItemsWhenTheConfigurationIsMissing)
{
    Daemon daemon;
    // Owning the name shows start-up got past the missing configuration.
    ASSERT_TRUE(sim::waitUntil([&] { return hasOwner(client); }));
    auto entry = sim::waitForJournalMessage("NVMe config JSON file not found");
    ASSERT_FALSE(entry.is_null());
    EXPECT_TRUE(inventory(client).empty());
    EXPECT_TRUE(daemon.running());
    // The entry names the line that logged it, relative to the source tree.
    EXPECT_EQ(entry.value("CODE_FILE", ""), "daemons/drive-monitor/core/drive_config.cpp");
    EXPECT_THAT(sim::loggedSourceLine(entry),
                testing::HasSubstr("\"NVMe config JSON file not found\""))
        << entry.dump();
    EXPECT_THAT(entry.value("CODE_FUNC", ""), testing::HasSubstr("loadDriveConfig"));
}

// Another user holds the component's lock file and a read lock on the
// summary: the start-up waits for neither beyond its bound, resets its
// entry and serves.
TEST_F(Dravikd, ServesWhileAnotherUserHoldsTheLocks)
{
    WarningSummary before{};
    before.entry[5] = {7, 3};
    writeSummary(before);
    ::close(::open("/var/COMPBOOK009_EVENT_LOCKFILE", O_WRONLY | O_CREAT, 0666));
    ::chmod("/var/COMPBOOK009_EVENT_LOCKFILE", 0777);
    std::optional<sim::LockHolder> lockFile, summary;
    // Helper processes hold a flock on the lock file and a read lock on the summary while the
    // daemon starts.
    lockFile.emplace(LOCK_HOLDER_PATH, "flock", "/var/COMPBOOK009_EVENT_LOCKFILE");
    summary.emplace(LOCK_HOLDER_PATH, "read", "/var/compbook/summary.dat");

    Daemon daemon;
    // Two bounded waits of a few seconds, then the answer.
    ASSERT_TRUE(sim::waitUntil(
        [&] {
            try
            {
                client.callMethod(busName, "/xyz/openbmc_project/inventory",
                                  "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
                return true;
            }
            catch (const dbus::Error&)
            {
                return false;
            }
        },
        startUp));
    EXPECT_TRUE(daemon.running());
    std::ifstream in("/var/compbook/summary.dat", std::ios::binary);
    WarningSummary after{};
    in.read(reinterpret_cast<char*>(&after), sizeof after);
    // The entry was reset even though the read lock was still held.
    EXPECT_EQ(after.entry[5].first, 0);
    EXPECT_EQ(after.entry[5].second, 3);

    // Once the holder lets go, the summary is the daemon's and the caller's
    // again without a wait.
    summary.reset();
    lockFile.reset();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Get_Summary(9, &after), 0);
    // Under a second shows Get_Summary met no lock left behind by the daemon.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(after.entry[5].second, 3);
    EXPECT_TRUE(daemon.running());
}

TEST_F(Dravikd, EndsNonZeroWithoutABus)
{
    // No bus listens at this socket path, so getting the system bus fails.
    Daemon daemon(std::map<std::string, std::string>{
        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/run/systemd/sim/no-bus"}});
    // Start-up logs the failure and returns 1 through fail.
    EXPECT_EQ(daemon.exitStatus(), 1);
    auto entry = sim::waitForJournalMessage("Failed to get the default system bus.");
    ASSERT_FALSE(entry.is_null());
    // Logged through start-up's own helper: the entry names its caller.
    EXPECT_EQ(entry.value("CODE_FILE", ""), "daemons/drive-monitor/app/startup.cpp");
    EXPECT_THAT(sim::loggedSourceLine(entry),
                testing::HasSubstr("\"Failed to get the default system bus.\""))
        << entry.dump();
}

} // namespace
