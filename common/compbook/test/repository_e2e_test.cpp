// Runs inside the sandbox: "/var" is a private tmpfs with "/var/compbook".
// The exported functions on the production directory, in either build.
#include <compbook/compbook.hpp>
#include <locking/unixlib.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sim/bounded.hpp>
#include <sim/lock_holder.hpp>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;
using Bytes = std::vector<uint8_t>;

namespace
{

// Size of every test record. AddCompBook accepts only records whose length field equals the event
// size, and event() sets it to R.
constexpr unsigned R = compBookEventSize;
const std::string repo = "/var/compbook/";

// Reads four bytes without alignment concerns. The tests apply it to a record's start to get its
// id.
uint32_t u32At(const uint8_t* b)
{
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// A complete record with the given id and a fixed text. Writers pass id 0, since AddCompBook
// overwrites the id with the one it assigns.
Bytes event(uint32_t id)
{
    CompBookEvent_T e{};
    e.recordId = id;
    e.recordLength = R;
    e.category = 9;
    std::strcpy(e.text, "RAID warning");
    Bytes b(R);
    std::memcpy(b.data(), &e, R);
    return b;
}

// Deletes every file whose name starts with the component's three-digit prefix, header included,
// so Get_CompBook_ReposInfo returns -2 until a header is written.
void removeComponent(int comp)
{
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03d_", comp);
    for (const auto& entry : fs::directory_iterator(repo))
        if (entry.path().filename().string().starts_with(prefix))
            fs::remove(entry.path());
}

// Stores records 1..n of a fresh component with 1000 slots.
void store(unsigned char comp, uint32_t n)
{
#ifdef COMPBOOK_TOSKAR
    // The header starts with zero counters, so the n adds get ids 1..n in slots 1..n.
    ASSERT_EQ(Update_CompBook_ReposInfo(comp, {R, 1000, 0, 0, 0}), 0);
    for (uint32_t id = 1; id <= n; ++id)
    {
        Bytes rec = event(0);
        ASSERT_EQ(Add_CompBook_Event_Record(comp, rec.data()), 0);
    }
#else
    // As the writer lays them out: slots 1-99 in file 0, then 100 per file.
    for (uint32_t id = 1; id <= n; ++id)
    {
        char name[32];
        // id / 100 picks the same file that fileOf picks for slot id. Appending in id order puts
        // id 1 at position 0 of file 0 and id 100 at position 0 of file 1.
        std::snprintf(name, sizeof name, "%03d_%06u.dat", comp, id / 100);
        std::ofstream(repo + name, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(event(id).data()), R);
    }
    // Counters equal to n make readers treat ids 1..n as present and none as wrapped.
    ASSERT_EQ(Update_CompBook_ReposInfo(comp, {R, 1000, n, n, n}), 0);
#endif
}

} // namespace

TEST(ExportedRepository, ReadsAndClearsUnderTheComponentLock)
{
    removeComponent(15);
    CompRepoInfo_T h{};
    // No header exists yet after removeComponent.
    EXPECT_EQ(Get_CompBook_ReposInfo(15, &h), -2);
    store(15, 150);
    ASSERT_EQ(Get_CompBook_ReposInfo(15, &h), 0);
    EXPECT_EQ(h.recordSize, R);
    EXPECT_EQ(h.maxCount, 1000u);
    EXPECT_EQ(h.currentCount, 150u);
    EXPECT_EQ(h.lastRecordId, 150u);
    // The header file is exactly the struct: 20 bytes in one build, 18 in the other.
    EXPECT_EQ(fs::file_size(repo + "015_Hdr.dat"), sizeof(CompRepoInfo_T));
    // The shared lock's file is expected to exist after the calls above.
    EXPECT_TRUE(fs::exists("/var/COMPBOOK015_EVENT_LOCKFILE"));

    Bytes out(100 * R);
    // Id 120 is in slot 120 of file 1, where the scan finds it as the 21st record.
    EXPECT_EQ(Get_CompBook_Event_Record(15, 120, out.data()), 0);
    EXPECT_EQ(u32At(out.data()), 120u);
    // 151 is above lastRecordId, so it is refused with -3 before any record file is opened.
    EXPECT_EQ(Get_CompBook_Event_Record(15, 151, out.data()), -3);
    unsigned count = 0;
    // Start 100 reads file 1, which holds ids 100..150: 51 records, the last at index 50.
    EXPECT_EQ(Get_All_CompBook_Event_Record(15, 100, &count, out.data()), 0);
    EXPECT_EQ(count, 51u);
    EXPECT_EQ(u32At(out.data() + 50 * R), 150u);

    // Clear keeps record size and maximum count from the old header and zeroes the three counters.
    EXPECT_EQ(Clear_CompBook_Repos(15), 0);
    ASSERT_EQ(Get_CompBook_ReposInfo(15, &h), 0);
    EXPECT_EQ(h.recordSize, R);
    EXPECT_EQ(h.maxCount, 1000u);
    EXPECT_EQ(h.currentCount + h.lastRecordId + h.lastSlot, 0u);
    EXPECT_FALSE(fs::exists(repo + "015_000000.dat"));
    EXPECT_FALSE(fs::exists(repo + "015_000001.dat"));
    // With lastRecordId 0, every id is refused with -3 before the record files are checked.
    EXPECT_EQ(Get_CompBook_Event_Record(15, 1, out.data()), -3);
}

// Another user holds the component's lock file and read locks on the header
// and a record file: each call waits for them no longer than its one bound
// in all (a call that waited for two locks took at least twice as long),
// then goes on.
TEST(ExportedRepository, GoesOnWhileAnotherUserHoldsTheLocks)
{
    using namespace std::chrono_literals;
    // Each call must finish within one bound plus margin. The guard allows three bounds plus
    // margin, so a hang is reported instead of blocking the run.
    constexpr auto bound = std::chrono::milliseconds(unixlib::boundedWaitMs), margin = 3000ms;
    const auto elapsed = [&](const char* what, const std::function<void()>& f) {
        auto start = std::chrono::steady_clock::now();
        sim::returnsWithin(3 * bound + margin, what, [&] {
            f();
            return 0;
        });
        return std::chrono::steady_clock::now() - start;
    };
    removeComponent(9);
    // One record with id 1, plus a header, gives the holder files to lock.
    store(9, 1);
    CompRepoInfo_T stored{};
    ASSERT_EQ(Get_CompBook_ReposInfo(9, &stored), 0);
    std::unique_ptr<sim::LockHolder> lockFile, header, records;
    // A separate holder process at LOCK_HOLDER_PATH takes a flock on the shared lock file and read
    // locks on the header and the first record file. The resets below release them in reverse
    // order.
    lockFile = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "flock",
                                                 "/var/COMPBOOK009_EVENT_LOCKFILE");
    header = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "read", repo + "009_Hdr.dat");
    records = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "read", repo + "009_000000.dat");
    Bytes out(R);
    // Captured only to keep the functions' prints out of the test log; the text is discarded at
    // the end.
    testing::internal::CaptureStdout();
    EXPECT_LT(elapsed("Get_CompBook_Event_Record",
                      [&] { EXPECT_EQ(Get_CompBook_Event_Record(9, 1, out.data()), 0); }),
              bound + margin);
    EXPECT_EQ(u32At(out.data()), 1u);
    // The writer also writes the read-locked header. Staying under two bounds shows it waited one
    // bound in all, not one per lock.
    EXPECT_LT(elapsed("Update_CompBook_ReposInfo",
                      [&] { EXPECT_EQ(Update_CompBook_ReposInfo(9, stored), 0); }),
              2 * bound);
#ifdef COMPBOOK_TOSKAR
    // Component 9 wraps, so this add succeeds and stores id 2 next to id 1 in file 0.
    Bytes rec = event(0);
    EXPECT_LT(elapsed("Add_CompBook_Event_Record",
                      [&] { EXPECT_EQ(Add_CompBook_Event_Record(9, rec.data()), 0); }),
              2 * bound);
#endif
    testing::internal::GetCapturedStdout();

    records.reset();
    header.reset();
    lockFile.reset();
    // With nothing held, all these calls together must take under a second. The add gets id 3
    // because ids 1 and 2 were stored above.
    EXPECT_LT(elapsed("calls after the holder let go",
                      [&] {
#ifdef COMPBOOK_TOSKAR
                          rec = event(0);
                          EXPECT_EQ(Add_CompBook_Event_Record(9, rec.data()), 0);
                          EXPECT_EQ(Get_CompBook_Event_Record(9, 3, out.data()), 0);
                          EXPECT_EQ(u32At(out.data()), 3u);
#endif
                          EXPECT_EQ(Get_CompBook_Event_Record(9, 1, out.data()), 0);
                      }),
              1s);
}

// Every writer takes, after the shared lock, the writers' own lock of the
// component, which only root can take: while it is held, the writer waits.
TEST(ExportedRepository, EveryWriterTakesTheWritersOwnLock)
{
    removeComponent(14);
    // The first writer call also leaves the writers' lock file under .lock, which is checked next.
    ASSERT_EQ(Update_CompBook_ReposInfo(14, {R, 1000, 0, 0, 0}), 0);
    const std::string own = repo + ".lock/COMPBOOK014";
    ASSERT_TRUE(fs::exists(own));
    Bytes rec = event(0);
    const struct
    {
        const char* name;
        std::function<int()> call;
    } writers[] = {
        {"Update_CompBook_ReposInfo",
         [] {
             return Update_CompBook_ReposInfo(14, {R, 1000, 0, 0, 0});
         }},
        {"Clear_CompBook_Repos", [] { return Clear_CompBook_Repos(14); }},
#ifdef COMPBOOK_TOSKAR
        {"Add_CompBook_Event_Record", [&] { return Add_CompBook_Event_Record(14, rec.data()); }},
#else
        {"UpdateCompBookRepositoryInfo", [] { return UpdateCompBookRepositoryInfo(14); }},
#endif
    };
    for (const auto& w : writers)
    {
        SCOPED_TRACE(w.name);
        // Runs the writer while the writers' lock is held. The result tells whether it waited and
        // what it returned.
        const sim::LockedCall c = sim::callWhileLocked(own, w.call);
        EXPECT_TRUE(c.waited) << "did not wait for the writers' lock";
        EXPECT_EQ(c.result, 0);
    }
}

#ifdef COMPBOOK_TOSKAR

// A character device opens, seeks and reads like a file: only the type check
// refuses it.
TEST(ExportedRepository, RefusesADeviceAsItsFiles)
{
    removeComponent(16);
    store(16, 1);
    const std::string header = repo + "016_Hdr.dat", records = repo + "016_000000.dat";
    // Bind-mounting the device over the header needs privileges the sandbox may lack, so the test
    // is skipped then.
    if (mount("/dev/zero", header.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind /dev/zero: " << std::strerror(errno);
    CompRepoInfo_T h{};
    testing::internal::CaptureStdout();
    // The call must fail rather than take the device's bytes as a header.
    EXPECT_NE(Get_CompBook_ReposInfo(16, &h), 0) << "device as header";
    umount(header.c_str());
    ASSERT_EQ(mount("/dev/zero", records.c_str(), nullptr, MS_BIND, nullptr), 0);
    // Filled with 0xAA, so an unchanged buffer proves no byte was copied before the refusal.
    Bytes out(R, 0xAA);
    EXPECT_NE(Get_CompBook_Event_Record(16, 1, out.data()), 0) << "device as record file";
    EXPECT_EQ(out, Bytes(R, 0xAA));
    umount(records.c_str());
    testing::internal::GetCapturedStdout();
}

TEST(ExportedRepository, EachFunctionPrintsItsNameFirst)
{
    // Order matters: Update writes the header, Add stores id 1 for the two reads, and Clear runs
    // last.
    removeComponent(15);
    ASSERT_EQ(Update_CompBook_ReposInfo(15, {R, 1000, 0, 0, 0}), 0);
    CompRepoInfo_T h{};
    Bytes rec = event(0), out(100 * R);
    unsigned count;
    const struct
    {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"Update_CompBook_ReposInfo",
         [&] {
             return Update_CompBook_ReposInfo(15, {R, 1000, 0, 0, 0});
         }},
        {"Add_CompBook_Event_Record", [&] { return Add_CompBook_Event_Record(15, rec.data()); }},
        {"Get_CompBook_ReposInfo", [&] { return Get_CompBook_ReposInfo(15, &h); }},
        {"Get_CompBook_Event_Record", [&] { return Get_CompBook_Event_Record(15, 1, out.data()); }},
        {"Get_All_CompBook_Event_Record",
         [&] { return Get_All_CompBook_Event_Record(15, 0, &count, out.data()); }},
        {"Clear_CompBook_Repos", [&] { return Clear_CompBook_Repos(15); }},
    };
    for (const auto& c : calls)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 0) << c.name;
        // puts writes the name and a newline before any other print of the call.
        EXPECT_THAT(testing::internal::GetCapturedStdout(), StartsWith(std::string(c.name) + "\n"));
    }
}

// Another user holds the component's lock file, in the second round also
// read locks on the header and the record file. Writer processes started
// at once, two threads in each, store records: past the bound they still
// exclude each other, so every id is distinct and every record reads back
// as its writer stored it.
TEST(ExportedRepository, ConcurrentWritersLoseNoRecordWhileAnotherUserHoldsTheLocks)
{
    using namespace std::chrono_literals;
    // 8 processes of 2 threads, each storing 3 records: 48 adds per round.
    constexpr int processes = 8, threadsEach = 2, records = 3;
    constexpr int boundMs = unixlib::boundedWaitMs;
    struct Report
    {
        uint32_t id;
        int32_t writer, index, rc, tookMs;
    };
    const auto textOf = [](int writer, int index) {
        return "writer " + std::to_string(writer) + " record " + std::to_string(index);
    };
    // The first round holds only the lock file. The second also read-locks the header and the
    // record file.
    for (bool recordLocks : {false, true})
    {
        SCOPED_TRACE(recordLocks ? "lock file and record locks held" : "lock file held");
        removeComponent(9);
        ASSERT_EQ(Update_CompBook_ReposInfo(9, {R, 1000, 0, 0, 0}), 0);
        ::close(::open((repo + "009_000000.dat").c_str(), O_CREAT | O_WRONLY, 0644));
        std::unique_ptr<sim::LockHolder> lockFile, header, recordFile;
        lockFile = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "flock",
                                                     "/var/COMPBOOK009_EVENT_LOCKFILE");
        if (recordLocks)
        {
            header =
                std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "read", repo + "009_Hdr.dat");
            recordFile = std::make_unique<sim::LockHolder>(LOCK_HOLDER_PATH, "read",
                                                           repo + "009_000000.dat");
        }
        // go releases all children at once. report carries one Report per add back to the parent.
        int go[2], report[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(report), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p)
        {
            pid_t child = fork();
            if (child == 0)
            {
                ::close(go[1]);
                ::close(report[0]);
                ::dup2(::open("/dev/null", O_WRONLY), STDOUT_FILENO);
                char c;
                (void)!::read(go[0], &c, 1); // end of file: all start
                std::atomic<bool> ok = true;
                const auto writer = [&](int w) {
                    for (int i = 0; i < records; ++i)
                    {
                        Bytes rec = event(0);
                        std::strcpy(reinterpret_cast<CompBookEvent_T*>(rec.data())->text,
                                    textOf(w, i).c_str());
                        const auto start = std::chrono::steady_clock::now();
                        // rc is AddCompBook's result. The id is read from rec afterwards, where
                        // AddCompBook wrote it.
                        Report r{0, w, i, Add_CompBook_Event_Record(9, rec.data()), 0};
                        r.tookMs = static_cast<int32_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
                        r.id = u32At(rec.data());
                        // Each Report is one small write to a pipe, so reports from different
                        // writers do not interleave.
                        if (::write(report[1], &r, sizeof r) != sizeof r)
                            ok = false;
                    }
                };
                std::vector<std::thread> threads;
                for (int t = 0; t < threadsEach; ++t)
                    threads.emplace_back(writer, p * threadsEach + t);
                for (auto& t : threads)
                    t.join();
                // Exit status 2 marks a lost report.
                _exit(ok ? 0 : 2);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        ::close(report[1]);
        // About one bound a call; three each before they fail.
        for (int status : sim::waitChildren(
                 children, 3 * records * std::chrono::milliseconds(boundMs) + 5s, "writers"))
            EXPECT_EQ(status, 0);
        std::vector<Report> reports;
        // Reads until end of file, which comes once every child has exited, since the parent
        // closed its own write end above.
        for (Report r; ::read(report[0], &r, sizeof r) == sizeof r;)
            reports.push_back(r);
        ::close(report[0]);
        recordFile.reset();
        header.reset();
        lockFile.reset();

        // 48 reports, one per add.
        ASSERT_EQ(reports.size(), size_t{processes * threadsEach * records});
        std::set<uint32_t> ids;
        for (const Report& r : reports)
        {
            EXPECT_EQ(r.rc, 0);
            // insert's second is false on a repeated id.
            EXPECT_TRUE(ids.insert(r.id).second) << "id " << r.id << " given twice";
            // One bound each, not one per writer before it.
            EXPECT_LT(r.tookMs, 3 * boundMs) << "writer " << r.writer << " record " << r.index;
        }
        CompRepoInfo_T h{};
        ASSERT_EQ(Get_CompBook_ReposInfo(9, &h), 0);
        // All 48 adds are counted, well below the 1000 slots, so nothing wrapped.
        EXPECT_EQ(h.lastRecordId, uint32_t{processes * threadsEach * records});
        EXPECT_EQ(h.currentCount, uint32_t{processes * threadsEach * records});
        testing::internal::CaptureStdout();
        for (const Report& r : reports)
        {
            Bytes out(R);
            // Each id must read back with the text of the writer and index that reported it.
            EXPECT_EQ(Get_CompBook_Event_Record(9, r.id, out.data()), 0) << "id " << r.id;
            EXPECT_EQ(std::string(reinterpret_cast<const CompBookEvent_T*>(out.data())->text),
                      textOf(r.writer, r.index))
                << "id " << r.id;
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(ExportedRepository, ConcurrentWritersGetDistinctIds)
{
    removeComponent(9);
    ASSERT_EQ(Update_CompBook_ReposInfo(9, {R, 1000, 0, 0, 0}), 0);
    // 4 processes of 50 records, with no lock held by another user: the ids must be exactly
    // 1..200.
    constexpr int processes = 4, records = 50;
    pid_t children[processes];
    for (pid_t& child : children)
    {
        child = fork();
        if (child == 0)
        {
            for (int i = 0; i < records; ++i)
            {
                Bytes rec = event(0);
                if (Add_CompBook_Event_Record(9, rec.data()) != 0)
                    _exit(1);
            }
            _exit(0);
        }
    }
    for (int status :
         sim::waitChildren({children, children + processes}, std::chrono::seconds(30), "writers"))
        EXPECT_EQ(status, 0);
    CompRepoInfo_T h{};
    ASSERT_EQ(Get_CompBook_ReposInfo(9, &h), 0);
    EXPECT_EQ(h.lastRecordId, uint32_t{processes * records});
    EXPECT_EQ(h.currentCount, uint32_t{processes * records});
    Bytes out(R);
    // Every id from 1 to 200 must be present and read back as itself; ASSERT stops at the first
    // missing one.
    for (uint32_t id = 1; id <= processes * records; ++id)
    {
        ASSERT_EQ(Get_CompBook_Event_Record(9, id, out.data()), 0) << id;
        EXPECT_EQ(u32At(out.data()), id);
    }
}

#else

TEST(ExportedRepository, InitialiserWritesThePackedHeaderOnce)
{
    removeComponent(9);
    // With no header, the initialiser writes the defaults.
    EXPECT_EQ(UpdateCompBookRepositoryInfo(9), 0);
    // 18 bytes: the packed layout of this build.
    EXPECT_EQ(fs::file_size(repo + "009_Hdr.dat"), 18u);
    CompRepoInfo_T h{};
    ASSERT_EQ(Get_CompBook_ReposInfo(9, &h), 0);
    EXPECT_EQ(h.recordSize, R);
    EXPECT_EQ(h.maxCount, 1000u);
    EXPECT_EQ(h.currentCount, 0u);

    testing::internal::CaptureStdout();
    // The second call finds the header and only prints it. UpdateCompBook, which prints its name
    // with the file name, must not run.
    EXPECT_EQ(UpdateCompBookRepositoryInfo(9), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Max count 1000 Current Count 0\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("UpdateCompBook")));
}

#endif
