// The sweep of answer FIFOs that killed lookups left: only old FIFOs of the
// lookups' names that no process holds open go.

#include <palvend/answer_queues.hpp>
#include <palvend/answer_sweep.hpp>

#include <sim/temp_dir.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

enum class Kind
{
    fifo,
    file,
    socket,
    symlink,
    directory,
};

struct Entry
{
    const char* name;
    Kind kind;
    uid_t owner;
    bool held;
    bool removed; // once it is old
};

bool make(const std::string& path, Kind kind, const std::string& fifoElsewhere)
{
    switch (kind)
    {
        case Kind::fifo: return mkfifo(path.c_str(), 0600) == 0;
        case Kind::file:
            return close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)) == 0;
        case Kind::socket:
        {
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
            int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(s);
            return ok;
        }
        case Kind::symlink: return symlink(fifoElsewhere.c_str(), path.c_str()) == 0;
        case Kind::directory: return mkdir(path.c_str(), 0700) == 0;
    }
    return false;
}

int64_t ms(const timespec& t)
{
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

timespec fromMs(int64_t m)
{
    return timespec{static_cast<time_t>(m / 1000), static_cast<long>(m % 1000) * 1000000L};
}

// Makes the entries in a fresh directory and sweeps it twice: right when
// they were made (nothing goes) and an hour later.
void sweepTwice(const std::vector<Entry>& all, bool (*isAnswerName)(const char*), bool rootOnly)
{
    std::vector<Entry> entries;
    // Changing an entry's owner to another uid needs root, so without root those cases are dropped
    // instead of failing at lchown.
    for (const auto& e : all)
        if (e.owner == 0 || geteuid() == 0) // another owner needs root
            entries.push_back(e);
    sim::TempDir dir{"palvend-sweep"};
    const std::string elsewhere = dir.path() + "/link-target";
    ASSERT_EQ(mkfifo(elsewhere.c_str(), 0600), 0);
    std::vector<int> holders;
    // The oldest change time among the made entries is the first sweep's current time, so no entry
    // is older than that time when it runs.
    int64_t earliest = INT64_MAX;
    for (const auto& e : entries)
    {
        const std::string path = dir.path() + "/" + e.name;
        ASSERT_TRUE(make(path, e.kind, elsewhere)) << e.name;
        // lchown changes the link itself, not its target, so the FIFO outside the swept names
        // keeps its owner.
        ASSERT_EQ(lchown(path.c_str(), e.owner, e.owner), 0) << e.name;
        // O_RDWR with O_NONBLOCK opens a FIFO without waiting for a peer; the descriptor stays
        // open through both sweeps, so the FIFO is held during each.
        if (e.held)
            holders.push_back(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        // lstat, not stat, so a symlink's own change time counts rather than its target's.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        earliest = std::min(earliest, ms(st.st_ctim));
    }
    // The sweep gets the directory as a descriptor, which stays open until both sweeps are done.
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // lstat again: a symlink counts as present by itself, wherever it points.
    auto present = [&](const char* name) {
        struct stat st;
        return lstat((dir.path() + "/" + name).c_str(), &st) == 0;
    };
    palvend::sweepAnswerFifos(fd, isAnswerName, rootOnly, fromMs(earliest));
    for (const auto& e : entries)
        EXPECT_TRUE(present(e.name)) << e.name << " went while new";
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // An hour past the real time makes every entry old, so only kind, owner, name and hold decide
    // what goes.
    palvend::sweepAnswerFifos(fd, isAnswerName, rootOnly, fromMs(ms(now) + 3600 * 1000));
    for (const auto& e : entries)
        EXPECT_EQ(present(e.name), !e.removed) << e.name;
    // The link's target is a FIFO, so it is also a check that the sweep removes a symlink at most
    // and never what it points to.
    EXPECT_EQ(access(elsewhere.c_str(), F_OK), 0) << "a link's target stays";
    for (int h : holders)
        close(h);
    close(fd);
}

// The cases expect lower-case 16-hex-digit FIFOs to go whether owned by 0 or 65534 unless held,
// while the same names as file, socket, symlink or directory stay, as do upper-case and other
// names.
TEST(AnswerSweep, RemovesOldUnheldFifosOfUnprivilegedLookups)
{
    sweepTwice(
        {
            {"0123456789abcdef", Kind::fifo, 0, false, true},
            {"00000000000000bb", Kind::fifo, 65534, false, true},
            {"00000000000000aa", Kind::fifo, 65534, true, false}, // a lookup waits on it
            {"00000000000000cc", Kind::file, 0, false, false},
            {"00000000000000dd", Kind::socket, 0, false, false},
            {"00000000000000ee", Kind::symlink, 0, false, false},
            {"00000000000000ff", Kind::directory, 0, false, false},
            {"0123456789ABCDEF", Kind::fifo, 0, false, false},
            {"NSSRADIUSQ.4711", Kind::fifo, 0, false, false},
        },
        palvend::isPrivateAnswerName, false);
}

// With rootOnly set, root-owned unheld FIFOs named by the prefix and a decimal number go; one
// owned by 65534, a non-decimal suffix, the bare prefix, non-FIFOs and the other naming style
// stay.
TEST(AnswerSweep, RemovesOldUnheldRootFifosOfRootLookups)
{
    sweepTwice(
        {
            {"NSSRADIUSQ.4711", Kind::fifo, 0, false, true},
            {"NSSRADIUSQ.12", Kind::fifo, 0, true, false},
            {"NSSRADIUSQ.88", Kind::fifo, 65534, false, false},
            {"NSSRADIUSQ.99", Kind::file, 0, false, false},
            {"NSSRADIUSQ.77", Kind::symlink, 0, false, false},
            {"NSSRADIUSQ.7a", Kind::fifo, 0, false, false},
            {"NSSRADIUSQ", Kind::fifo, 0, false, false},
            {"0123456789abcdef", Kind::fifo, 0, false, false},
        },
        palvend::isRootAnswerName, true);
}

} // namespace
