// tamric as a process on the private bus, with the fake SEL logger and LED
// group manager, fed through "/tmp/warn-event".

#include <sorrel/warning_summary.hpp>
#include <tamric/reader.hpp>

#include <dbus/bus.hpp>
#include <dbus/properties.hpp>
#include <sim/lock_holder.hpp>
#include <sim/testlib.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

constexpr const char* warnFifo = "/tmp/warn-event";
constexpr int checkIntervalMs = tamric::fifoCheckIntervalMs;
constexpr const char* outPath = "/run/systemd/sim/tamric.out";
constexpr const char* ledService = "xyz.openbmc_project.LED.GroupManager";
constexpr const char* ledPath = "/xyz/openbmc_project/led/groups/status_critical";

using Bytes = std::vector<unsigned char>;

Bytes record(uint8_t category, uint8_t flag, const std::string& text)
{
    Bytes r(151, 0);
    r[4] = 151;
    r[12] = category;
    r[22] = flag;
    std::memcpy(r.data() + 23, text.data(), std::min<size_t>(text.size(), 128));
    return r;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

sim::Json fixture(bool withLogger = true)
{
    std::ifstream in(WARNING_READER_FIXTURE);
    auto doc = sim::Json::parse(in);
    if (!withLogger)
        for (auto& s : doc["services"])
            if (s["name"] == "xyz.openbmc_project.Logging.IPMI")
                s["absent"] = true;
    return doc;
}

// A FIFO of root at the path: one that tamric may be reading.
bool isFifoOfRoot(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid();
}

// The FIFO tamric makes: root's, and no other user may open it.
bool isOwnFifo(const char* path)
{
    struct stat st;
    return isFifoOfRoot(path) && lstat(path, &st) == 0 && (st.st_mode & 07777) == 0600;
}

ino_t inodeAt(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 ? st.st_ino : 0;
}

bool canGiveFilesAway()
{
    int probe = open("/tmp/probe", O_CREAT | O_WRONLY, 0600);
    close(probe);
    bool can = chown("/tmp/probe", 65534, 65534) == 0;
    unlink("/tmp/probe");
    return can;
}

// uid 65534 opening `path` to read and copying what it reads to `taken`,
// for as long as it lives.
class OtherUserReader
{
  public:
    OtherUserReader(const char* path, const char* taken)
    {
        int said[2];
        if (pipe2(said, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0)
        {
            int out = open(taken, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0 || dup2(said[1], 2) < 0)
                _exit(126);
            execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                   "-c", "exec 3<\"$0\" || exit 3; echo opened >&2; exec cat <&3", path,
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(said[1]);
        // Until it says it opened the path, or ends.
        std::string text;
        char buf[256];
        struct pollfd p = {said[0], POLLIN, 0};
        while (text.find("opened\n") == std::string::npos && poll(&p, 1, 5000) == 1)
        {
            ssize_t n = read(said[0], buf, sizeof buf);
            if (n <= 0)
                break;
            text.append(buf, n);
        }
        close(said[0]);
        opened = text.find("opened\n") != std::string::npos;
        said_ = text;
    }
    ~OtherUserReader()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    OtherUserReader(const OtherUserReader&) = delete;
    OtherUserReader& operator=(const OtherUserReader&) = delete;

    bool opened = false;
    const std::string& said() const { return said_; }

  private:
    pid_t pid_ = -1;
    std::string said_;
};

class Tamric : public testing::Test
{
  protected:
    void SetUp() override
    {
        unlink(warnFifo);
        ASSERT_EQ(Clear_Summary(9), 0);
    }
    void TearDown() override { stop(true); }

    void startServices(bool withLogger = true)
    {
        services_.emplace(sim::FakeServices::fromJson(fixture(withLogger), "tamric"));
    }

    // Starts tamric; with `ready`, waits until it reads the FIFO (it has
    // reset its summary entry then).
    void start(bool ready = true)
    {
        unlink(outPath);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0)
        {
            int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0)
                _exit(126);
            execl(TAMRIC_PATH, TAMRIC_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (ready)
            send({});
    }

    // Stops tamric; `running` says it must not have ended on its own.
    void stop(bool running)
    {
        if (pid_ <= 0)
            return;
        int status = 0;
        if (running)
        {
            EXPECT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "tamric ended, status " << status;
        }
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Stops tamric where it is, until resume().
    void pause()
    {
        ASSERT_EQ(kill(pid_, SIGSTOP), 0);
        ASSERT_TRUE(sim::waitUntil([&] {
            std::string stat = procText("stat");
            auto end = stat.rfind(") ");
            return end != std::string::npos && stat.compare(end + 2, 1, "T") == 0;
        })) << "tamric did not stop";
    }
    void resume() { ASSERT_EQ(kill(pid_, SIGCONT), 0); }

    // tamric's descriptor of the FIFO now at the path, or -1.
    int fifoDescriptor()
    {
        ino_t fifo = inodeAt(warnFifo);
        std::string dir = "/proc/" + std::to_string(pid_) + "/fd";
        for (auto& e : std::filesystem::directory_iterator(dir))
        {
            struct stat st;
            if (stat(e.path().c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == fifo)
                return std::stoi(e.path().filename());
        }
        return -1;
    }

    // Writes `data` in one write once tamric reads the FIFO (nothing: only
    // opens and closes it).
    void send(const Bytes& data, std::chrono::milliseconds wait = 5s)
    {
        int fd = -1;
        ASSERT_TRUE(sim::waitUntil(
            [&] {
                if (!isFifoOfRoot(warnFifo))
                    return false;
                fd = open(warnFifo, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                return fd >= 0;
            },
            wait))
            << "no reader on " << warnFifo;
        if (!data.empty())
        {
            EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        }
        close(fd);
    }

    // Writes `data` and waits until tamric has read it all and waits for
    // more, so that nothing written later meets what it drops.
    void sendAndSettle(const Bytes& data)
    {
        long before = readCalls();
        send(data);
        ASSERT_TRUE(sim::waitUntil([&] { return readCalls() > before && waitsForRecords(); }))
            << "tamric did not come back to reading the FIFO";
    }
    // tamric waits in poll for the FIFO ("do_sys_poll", "poll_schedule_timeout").
    bool waitsForRecords() { return procText("wchan").find("poll") != std::string::npos; }
    std::string procText(const char* name)
    {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    long readCalls()
    {
        std::string io = procText("io");
        auto at = io.find("syscr: ");
        return at == std::string::npos ? -1 : std::stol(io.substr(at + 7));
    }

    std::vector<sim::Json> warnings() { return services_->calls("IpmiSelAddWarn"); }
    // The values of every Set of the LED's "Asserted", in order.
    std::vector<bool> ledSets()
    {
        std::vector<bool> out;
        for (auto& c : services_->calls("Set", "org.freedesktop.DBus.Properties"))
            if (c["path"] == ledPath && c["args"][0] == "xyz.openbmc_project.Led.Group" &&
                c["args"][1] == "Asserted")
                out.push_back(c["args"][2].get<bool>());
        return out;
    }
    void waitForWarnings(size_t n)
    {
        ASSERT_TRUE(sim::waitUntil([&] { return warnings().size() >= n; }))
            << warnings().size() << " warnings, not " << n;
        EXPECT_EQ(warnings().size(), n);
    }
    void waitForLedSets(size_t n)
    {
        ASSERT_TRUE(sim::waitUntil([&] { return ledSets().size() >= n; }))
            << ledSets().size() << " LED updates, not " << n;
        EXPECT_EQ(ledSets().size(), n);
    }
    bool ledAsserted()
    {
        auto bus = dbus::Bus::openSystem();
        return dbus::getProperty<bool>(bus, ledService, ledPath, "xyz.openbmc_project.Led.Group",
                                       "Asserted");
    }
    std::string output()
    {
        std::ifstream in(outPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::optional<sim::FakeServices> services_;
    pid_t pid_ = -1;
};

TEST_F(Tamric, ForwardsTheRecordsOfWritersInTurnQuietly)
{
    startServices();
    // Entry 9's second counter is reset at start.
    ASSERT_EQ(Add_Summary(9, 9, 2, 0), 0);
    ASSERT_EQ(Add_Summary(9, 9, 1, 0), 0);
    start();
    send(record(5, 1, "Slot 3 offline"));
    waitForWarnings(1);
    // The writer closed; the next one is read as well.
    send(record(5, 0, "Slot 3 online"));
    waitForWarnings(2);

    auto w = warnings();
    EXPECT_EQ(w[0]["args"], sim::Json::parse(R"(["Slot 3 offline", 1, 5])"));
    EXPECT_EQ(w[1]["args"], sim::Json::parse(R"(["Slot 3 online", 0, 5])"));
    WarningSummary s;
    ASSERT_EQ(Get_Summary(9, &s), 0);
    EXPECT_EQ(s.entry[9].second, 0);
    EXPECT_EQ(s.entry[9].first, 1);
    EXPECT_EQ(output(), "");
    EXPECT_TRUE(isOwnFifo(warnFifo));
}

TEST_F(Tamric, LosesNoRecordOfAWriterThatComesAsTheLastOneLeaves)
{
    startServices();
    start();
    // Each writer writes one record, stays until it is forwarded and closes;
    // the next one opens a few microseconds later, at times that meet the
    // reader just as it finds the pipe without writers.
    constexpr size_t writers = 300;
    std::minstd_rand random(7);
    // A reader that goes between a writer's open and its write is a failed
    // write here, not the end of the test.
    signal(SIGPIPE, SIG_IGN);
    for (size_t i = 0; i < writers; ++i)
    {
        int fd = -1;
        ASSERT_TRUE(sim::waitUntil([&] {
            fd = open(warnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        }));
        Bytes r = record(5, 1, "Slot " + std::to_string(i));
        ASSERT_EQ(write(fd, r.data(), r.size()), 151)
            << "record " << i << ": " << std::strerror(errno);
        bool forwarded = sim::waitUntil([&] { return warnings().size() > i; }, 2s);
        close(fd);
        ASSERT_TRUE(forwarded) << "record " << i << " of " << writers << " was lost";
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 200);
        while (std::chrono::steady_clock::now() < until)
        {}
    }
    auto w = warnings();
    ASSERT_EQ(w.size(), writers);
    for (size_t i = 0; i < writers; ++i)
        EXPECT_EQ(w[i]["args"][0], "Slot " + std::to_string(i));
    EXPECT_EQ(output(), "");
}

TEST_F(Tamric, DiscardsAShortWriteAndForwardsTwoRecordsOfOneWrite)
{
    startServices();
    start();
    send(Bytes(100, 'a'));
    ASSERT_TRUE(sim::waitUntil([&] { return !output().empty(); }));
    EXPECT_EQ(output(), "read error, buflen=[100]\n");

    send(record(5, 1, "Slot 1 offline") + record(9, 1, "RAID degraded"));
    waitForWarnings(2);
    auto w = warnings();
    EXPECT_EQ(w[0]["args"], sim::Json::parse(R"(["Slot 1 offline", 1, 5])"));
    EXPECT_EQ(w[1]["args"], sim::Json::parse(R"(["RAID degraded", 1, 9])"));
    EXPECT_EQ(output(), "read error, buflen=[100]\n");
}

TEST_F(Tamric, ForwardsNothingOutOfStepWithTheRecords)
{
    startServices();
    start();
    // A fragment ahead of three records, all waiting together: every read
    // would be out of step, so all of it is dropped.
    sendAndSettle(Bytes(100, 'a') + record(5, 1, "Slot 1 offline") +
                  record(5, 1, "Slot 2 offline") + record(5, 1, "Slot 3 offline"));
    // One byte ahead of a record, and a record whose length field is 0.
    sendAndSettle(Bytes(1, 0) + record(5, 1, "Slot 4 offline"));
    Bytes noLength = record(5, 1, "Slot 5 offline");
    noLength[4] = 0;
    sendAndSettle(noLength);
    send(record(5, 1, "Slot 6 offline"));
    waitForWarnings(1);
    EXPECT_EQ(warnings()[0]["args"], sim::Json::parse(R"(["Slot 6 offline", 1, 5])"));
    // Only the tail of each misaligned write was a short read.
    EXPECT_EQ(output().find("buflen=[151]"), std::string::npos);
}

TEST_F(Tamric, LedFollowsTheSummary)
{
    startServices();
    start();
    // Entry 9 from 0 to 2: asserted once.
    ASSERT_EQ(Add_Summary(9, 9, 2, 0), 0);
    ASSERT_EQ(Add_Summary(9, 9, 2, 0), 0);
    send(record(9, 1, "RAID degraded"));
    waitForLedSets(1);
    EXPECT_EQ(ledSets(), std::vector<bool>{true});
    EXPECT_TRUE(ledAsserted());
    send(record(9, 1, "RAID still degraded"));
    waitForWarnings(2);

    // Entry 9 back to 0 while entry 5 counts: no change.
    ASSERT_EQ(Add_Summary(9, 5, 1, 0), 0);
    ASSERT_EQ(Add_Summary(9, 9, 2, 1), 0);
    ASSERT_EQ(Add_Summary(9, 9, 2, 1), 0);
    send(record(9, 0, "RAID optimal"));
    send(record(5, 1, "Slot 2 offline"));
    waitForWarnings(4);
    EXPECT_EQ(ledSets(), std::vector<bool>{true});
    EXPECT_TRUE(ledAsserted());

    // The whole summary zero: the next record deasserts.
    ASSERT_EQ(Add_Summary(9, 5, 1, 1), 0);
    send(record(5, 0, "Slot 2 online"));
    waitForLedSets(2);
    EXPECT_EQ(ledSets(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(ledAsserted());
    EXPECT_EQ(warnings().size(), 5u);
}

TEST_F(Tamric, GoesOnWithoutTheLogger)
{
    startServices(false);
    start();
    ASSERT_EQ(Add_Summary(9, 9, 1, 0), 0);
    send(record(9, 1, "RAID degraded"));
    waitForLedSets(1);
    ASSERT_EQ(Add_Summary(9, 9, 1, 1), 0);
    send(record(9, 0, "RAID optimal"));
    waitForLedSets(2);
    EXPECT_EQ(ledSets(), (std::vector<bool>{true, false}));
    EXPECT_EQ(output(), "");
}

TEST_F(Tamric, NeverForwardsWhatAnotherUserPlanted)
{
    startServices();
    Bytes forged = record(5, 1, "forged");
    const char* target = "/tmp/planted-fifo";
    struct Case
    {
        const char* what;
        std::function<int()> plant; // returns a descriptor to hold, or -1
    } cases[] = {
        {"regular file",
         [&] {
             int fd = open(warnFifo, O_WRONLY | O_CREAT | O_EXCL, 0666);
             EXPECT_EQ(write(fd, forged.data(), forged.size()), 151);
             close(fd);
             EXPECT_EQ(chown(warnFifo, 65534, 65534), 0);
             return -1;
         }},
        {"link to another user's fifo",
         [&] {
             unlink(target);
             EXPECT_EQ(mkfifo(target, 0666), 0);
             EXPECT_EQ(chown(target, 65534, 65534), 0);
             int fd = open(target, O_RDWR | O_NONBLOCK);
             EXPECT_EQ(write(fd, forged.data(), forged.size()), 151);
             EXPECT_EQ(symlink(target, warnFifo), 0);
             EXPECT_EQ(lchown(warnFifo, 65534, 65534), 0);
             return fd;
         }},
        {"another user's fifo",
         [&] {
             EXPECT_EQ(mkfifo(warnFifo, 0666), 0);
             EXPECT_EQ(chown(warnFifo, 65534, 65534), 0);
             int fd = open(warnFifo, O_RDWR | O_NONBLOCK);
             EXPECT_EQ(write(fd, forged.data(), forged.size()), 151);
             return fd;
         }},
    };
    if (!canGiveFilesAway())
        GTEST_SKIP() << "cannot give a file to another user here";
    size_t sent = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        unlink(warnFifo);
        int held = c.plant();
        start();
        send(record(5, 1, std::string("genuine ") + c.what));
        waitForWarnings(++sent);
        EXPECT_EQ(warnings().back()["args"][0], std::string("genuine ") + c.what);
        EXPECT_TRUE(isOwnFifo(warnFifo));
        stop(true);
        if (held >= 0)
            close(held);
    }
    for (auto& w : warnings())
        EXPECT_NE(w["args"][0], "forged");
    struct stat st;
    ASSERT_EQ(lstat(target, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // the link's target is left alone
    unlink(target);
}

// Another user holds the component's lock file, then a read lock on the
// summary as well: each wait for a lock ends after its bound, so tamric
// starts, and forwards every record.
TEST_F(Tamric, ForwardsEveryRecordWhileAnotherUserHoldsTheLocks)
{
    constexpr auto bound = 2s, margin = 3s;
    constexpr int records = 5;
    auto flood = [&](const char* text) {
        Bytes all;
        for (int i = 0; i < records; ++i)
            all = all + record(9, 1, text + std::to_string(i));
        send(all, 2 * bound + margin);
    };
    auto raidEntry = [] {
        // Read as it is, without waiting for a lock.
        std::ifstream in("/var/compbook/summary.dat", std::ios::binary);
        WarningSummary s{};
        in.read(reinterpret_cast<char*>(&s), sizeof s);
        return s.entry[9];
    };
    // Each record finds the summary zero (entry 9's second counter is reset
    // at start) and deasserts the LED: a flood is through once the LED
    // update of its last record is made. One record goes at once, each of
    // the others after one summary read.
    auto floodThrough = [&](size_t n) {
        ASSERT_TRUE(sim::waitUntil([&] { return warnings().size() >= n && ledSets().size() >= n; },
                                   records * bound + margin))
            << warnings().size() << " records and " << ledSets().size() << " LED updates, not "
            << n;
        EXPECT_EQ(warnings().size(), n);
        EXPECT_EQ(ledSets(), std::vector<bool>(n, false));
    };
    startServices();
    ASSERT_EQ(Add_Summary(9, 9, 2, 0), 0);
    // unique_ptr, not optional: gcc 12 at -O3 takes an optional's holder
    // for uninitialised on the early returns of ASSERT.
    std::unique_ptr<sim::LockHolder> lockFile, summary;
    lockFile = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "flock",
                                                 "/var/COMPBOOK009_EVENT_LOCKFILE");
    start(false);
    flood("held ");
    ASSERT_NO_FATAL_FAILURE(floodThrough(records));
    EXPECT_EQ(raidEntry().second, 0); // reset at start all the same

    // The read lock on the summary: writers wait for it, as tamric does at
    // start.
    summary =
        std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "read", "/var/compbook/summary.dat");
    stop(true);
    start(false);
    flood("both held ");
    ASSERT_NO_FATAL_FAILURE(floodThrough(2 * records));
    auto w = warnings();
    for (int i = 0; i < records; ++i)
    {
        EXPECT_EQ(w[i]["args"][0], "held " + std::to_string(i));
        EXPECT_EQ(w[records + i]["args"][0], "both held " + std::to_string(i));
    }

    // Once the holder lets go, records go at once and the LED follows.
    summary.reset();
    lockFile.reset();
    std::string before = output();
    ASSERT_EQ(Add_Summary(9, 9, 2, 0), 0);
    size_t sets = ledSets().size();
    auto sent = std::chrono::steady_clock::now();
    send(record(9, 1, "RAID degraded"));
    waitForLedSets(sets + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, bound);
    EXPECT_TRUE(ledSets().back());
    EXPECT_EQ(output(), before);
}

// Whatever another user leaves at the path, a directory included, is moved
// out of the way; a directory that is not empty stays under its new name.
TEST_F(Tamric, TakesThePathFromADirectory)
{
    startServices();
    struct Case
    {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"empty directory", [] { ASSERT_EQ(mkdir(warnFifo, 0755), 0); }},
        {"directory of another user with a file in it",
         [] {
             ASSERT_EQ(mkdir(warnFifo, 0777), 0);
             close(open("/tmp/warn-event/kept", O_CREAT | O_WRONLY, 0644));
             ASSERT_EQ(chown("/tmp/warn-event/kept", 65534, 65534), 0);
             ASSERT_EQ(chown(warnFifo, 65534, 65534), 0);
         }},
    };
    size_t sent = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        unlink(warnFifo);
        c.plant();
        start();
        send(record(5, 1, c.what));
        waitForWarnings(++sent);
        EXPECT_TRUE(isOwnFifo(warnFifo));
        EXPECT_EQ(output(), "");
        stop(true);
    }
    // The file is still there, in a directory beside the FIFO.
    size_t kept = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator("/tmp"))
        if (e.path().filename() == "kept")
            ++kept;
    EXPECT_EQ(kept, 1u);
}

// A path that cannot be taken (a mount point here) is tried again every
// second, with one message, until it can.
TEST_F(Tamric, WaitsForAPathItCannotTake)
{
    startServices();
    ASSERT_EQ(mkdir(warnFifo, 0755), 0);
    ASSERT_EQ(mount("none", warnFifo, "tmpfs", 0, nullptr), 0);
    start(false);
    std::this_thread::sleep_for(3s);
    umount(warnFifo);
    EXPECT_EQ(output(), "create fifo error /tmp/warn-event \nopen fifo error \n");
    send(record(5, 1, "Slot 1 offline"), 3s);
    waitForWarnings(1);
    EXPECT_TRUE(isOwnFifo(warnFifo));
}

// The FIFO removed or replaced while tamric reads it: what is left in the
// old one is forwarded, and a new one is made at the path.
TEST_F(Tamric, MakesTheFifoAnewWhenItIsRemovedOrReplaced)
{
    startServices();
    start();
    struct Case
    {
        const char* what;
        std::function<void()> replace;
    } cases[] = {
        {"removed", [] { ASSERT_EQ(unlink(warnFifo), 0); }},
        {"replaced by another user's fifo",
         [] {
             ASSERT_EQ(mkfifo("/tmp/other", 0666), 0);
             ASSERT_EQ(chown("/tmp/other", 65534, 65534), 0);
             ASSERT_EQ(rename("/tmp/other", warnFifo), 0);
         }},
        {"replaced by a file",
         [] {
             close(open("/tmp/other", O_CREAT | O_WRONLY, 0644));
             ASSERT_EQ(rename("/tmp/other", warnFifo), 0);
         }},
    };
    size_t sent = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(isOwnFifo(warnFifo));
        int old = open(warnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(old, 0);
        // Stopped for longer than the check interval, tamric finds the path
        // changed before it reads the record left in the old FIFO: only
        // reading what is left before closing it forwards the record.
        pause();
        c.replace();
        Bytes left = record(5, 1, std::string("left in the old one, ") + c.what);
        EXPECT_EQ(write(old, left.data(), left.size()), 151);
        std::this_thread::sleep_for(std::chrono::milliseconds(checkIntervalMs + 200));
        resume();
        ASSERT_NO_FATAL_FAILURE(waitForWarnings(++sent));
        EXPECT_EQ(warnings().back()["args"][0], std::string("left in the old one, ") + c.what);
        // Within a few seconds the path is a FIFO of tamric's again.
        send(record(5, 1, std::string("new one, ") + c.what), 10s);
        ASSERT_NO_FATAL_FAILURE(waitForWarnings(++sent));
        EXPECT_EQ(warnings().back()["args"][0], std::string("new one, ") + c.what);
        close(old);
    }
    EXPECT_EQ(output(), "");
}

// Another user cannot open tamric's FIFO to read, so takes no record; a FIFO
// that others may read, left at the path by root and opened by such a reader
// before tamric starts, is replaced rather than kept.
TEST_F(Tamric, NoOtherUserTakesRecords)
{
    if (!canGiveFilesAway())
        GTEST_SKIP() << "no other user to run as here";
    startServices();
    constexpr int batches = 4, perBatch = 10;
    const char* taken = "/tmp/taken";
    struct Case
    {
        const char* what;
        bool leftByRoot; // a FIFO of mode 0644 at the path before tamric starts
    } cases[] = {
        {"tamric's own fifo", false},
        {"a fifo others may read, left at the path", true},
    };
    size_t sent = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        unlink(warnFifo);
        int writer = -1;
        if (c.leftByRoot)
        {
            ASSERT_EQ(mkfifo(warnFifo, 0600), 0);
            ASSERT_EQ(chmod(warnFifo, 0644), 0);
            // A writer end, so that the reader's open does not wait.
            writer = open(warnFifo, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(writer, 0);
        }
        else
            start();
        const ino_t before = inodeAt(warnFifo);
        OtherUserReader reader(warnFifo, taken);
        EXPECT_EQ(reader.opened, c.leftByRoot) << reader.said();
        if (!c.leftByRoot)
        {
            EXPECT_NE(reader.said().find("Permission denied"), std::string::npos) << reader.said();
        }
        else
        {
            start(false);
            EXPECT_TRUE(sim::waitUntil([&] {
                return isOwnFifo(warnFifo) && inodeAt(warnFifo) != before;
            })) << "the FIFO others may read was kept";
        }
        EXPECT_TRUE(isOwnFifo(warnFifo));
        for (int b = 0; b < batches; ++b)
        {
            Bytes batch;
            for (int i = 0; i < perBatch; ++i)
                batch = batch + record(5, 1, "Slot " + std::to_string(b * perBatch + i));
            send(batch);
        }
        sent += batches * perBatch;
        waitForWarnings(sent);
        EXPECT_EQ(std::filesystem::file_size(taken), 0u);
        stop(true);
        if (writer >= 0)
            close(writer);
    }
    EXPECT_EQ(output(), "");
}

// A link at the path that leads to tamric's open FIFO through /proc is not
// its FIFO: a producer that refuses links could deliver nothing, so the
// FIFO is made anew at the next check.
TEST_F(Tamric, MakesTheFifoAnewOverALinkToItsDescriptor)
{
    startServices();
    start();
    std::ifstream protectedIn("/proc/sys/fs/protected_symlinks");
    int protectedLinks = -1;
    protectedIn >> protectedLinks;
    struct Case
    {
        const char* what;
        bool ofAnotherUser;
    } cases[] = {{"root's link", false}, {"another user's link", true}};
    size_t sent = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.ofAnotherUser && protectedLinks != 0)
            std::cout << "fs.protected_symlinks is " << protectedLinks
                      << ": root follows no link of another user in /tmp here, so " << c.what
                      << " shows nothing\n";
        int fd = fifoDescriptor();
        ASSERT_GE(fd, 0);
        const ino_t before = inodeAt(warnFifo);
        ASSERT_EQ(unlink(warnFifo), 0);
        const std::string link = "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd);
        ASSERT_EQ(symlink(link.c_str(), warnFifo), 0);
        if (c.ofAnotherUser && lchown(warnFifo, 65534, 65534) != 0)
            GTEST_SKIP() << "cannot give a link to another user here";
        send(record(5, 1, c.what), std::chrono::milliseconds(3 * checkIntervalMs));
        ASSERT_NO_FATAL_FAILURE(waitForWarnings(++sent));
        EXPECT_EQ(warnings().back()["args"][0], c.what);
        EXPECT_TRUE(isOwnFifo(warnFifo));
        EXPECT_NE(inodeAt(warnFifo), before);
    }
    EXPECT_EQ(output(), "");
}

// A producer that keeps the old FIFO open and writes more often than the
// path is checked: the check is made all the same, what was written to the
// old FIFO is forwarded, and the new one is read.
TEST_F(Tamric, MakesTheFifoAnewWhileRecordsKeepComing)
{
    startServices();
    start();
    signal(SIGPIPE, SIG_IGN);
    int old = open(warnFifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(old, 0);
    const ino_t before = inodeAt(warnFifo);
    ASSERT_EQ(unlink(warnFifo), 0);
    auto madeAnew = [&] { return isOwnFifo(warnFifo) && inodeAt(warnFifo) != before; };
    constexpr auto every = std::chrono::milliseconds(checkIntervalMs / 4);
    const auto until =
        std::chrono::steady_clock::now() + 5 * std::chrono::milliseconds(checkIntervalMs);
    size_t written = 0;
    while (!madeAnew() && std::chrono::steady_clock::now() < until)
    {
        Bytes r = record(5, 1, "kept open " + std::to_string(written));
        ssize_t n = write(old, r.data(), r.size());
        if (n < 0 && errno == EPIPE)
            break; // tamric has let go of the old FIFO
        ASSERT_EQ(n, 151) << std::strerror(errno);
        ASSERT_NO_FATAL_FAILURE(waitForWarnings(++written));
        // Paced by a wait for the new FIFO.
        sim::waitUntil(madeAnew, every);
    }
    close(old);
    ASSERT_TRUE(madeAnew()) << "no new FIFO at the path while a record came every " << every.count()
                            << " ms";
    EXPECT_GE(written, 4u);
    auto w = warnings();
    for (size_t i = 0; i < written; ++i)
        EXPECT_EQ(w[i]["args"][0], "kept open " + std::to_string(i));
    send(record(5, 1, "new one"));
    ASSERT_NO_FATAL_FAILURE(waitForWarnings(written + 1));
    EXPECT_EQ(warnings().back()["args"][0], "new one");
    EXPECT_EQ(output(), "");
}

} // namespace
