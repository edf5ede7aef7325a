/*
 * Tests ChangeRecords against real files in a temporary directory. The shared scenarios check the
 * stored text across a series of updates. Single tests cover an unwritable path, temporaries left
 * by dead writers, a failing read, a non-file at the path, and the mode and owner a rewrite keeps.
 * Some tests fork, so that a hang or an exit status is seen from outside. Read failures are
 * injected through ReadFault's interposed read.
 */
#include <merrow/change_records.hpp>
#include "read_fault.hpp"
#include "scenarios.hpp"

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace
{

class ChangeRecordScenario : public testing::TestWithParam<merrow_test::Scenario>
{};

TEST_P(ChangeRecordScenario, DocumentAfterEachCall)
{
    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/change_record.json";
    merrow::ChangeRecords records(path);
    // The same ChangeRecords serves every call of the scenario, so later calls run against its
    // cache rather than a fresh load; the failure messages come back joined for the report.
    auto failures =
        merrow_test::runScenario(GetParam(), path, [&](const auto& category, const auto& serials) {
            records.update(category, serials);
        });
    EXPECT_TRUE(failures.empty()) << merrow_test::joined(failures);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChangeRecordScenario,
                         testing::ValuesIn(merrow_test::scenarios()),
                         [](const auto& info) { return merrow_test::testName(info.param); });

TEST(ChangeRecords, UnwritableDocumentIsNotReportedAndTheCacheKeepsTheUpdate)
{
    sim::TempDir dir("merrow");
    // The parent directory does not exist, so replaceFile cannot create its temporary and the
    // write fails unreported, while the cache still takes the update.
    std::string path = dir.path() + "/missing-dir/change_record.json";
    merrow::ChangeRecords records(path);
    EXPECT_NO_THROW(records.update("cpu", {{"A", "1"}}));
    std::filesystem::create_directory(dir.path() + "/missing-dir");
    // Once the directory exists, this update also stores the cpu record held only in the cache.
    // With no serials and no earlier gpu content, withInventory leaves gpu as null.
    records.update("gpu", {});
    EXPECT_EQ(merrow_test::readFile(path),
              "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
              "            \"oldSN\": \"\"\n        }\n    },\n    \"gpu\": null\n}\n");
}

// The next write removes temporaries that writers which died left beside the
// document; those of live processes and other names stay.
TEST(ChangeRecords, WriteRemovesTemporariesOfDeadWriters)
{
    // A child that exits at once and is reaped gives a pid that no live process holds, used as a
    // dead writer's id.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(::getpid());

    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/change_record.json";
    // Both names have the form <pid>.<counter>.<ticks> with the dead pid, so removeDeadTemporaries
    // unlinks them.
    const std::set<std::string> removed = {
        ".change_record.json." + dead + ".0.1a2b3c",
        ".change_record.json." + dead + ".17.0",
    };
    // Each of these is kept for its own reason. The first has a live pid that answers kill(pid,
    // 0). Two lack the counter or ticks part. In "xyz" and "1.tmp" the ticks are not all hex
    // digits. The "-" is not a digit. The 20-digit pid overflows from_chars, giving 0. The last
    // two do not start with ".change_record.json.".
    const std::set<std::string> kept = {
        ".change_record.json." + live + ".0.1a2b3c",
        ".change_record.json." + dead,
        ".change_record.json." + dead + ".0",
        ".change_record.json." + dead + ".0.xyz",
        ".change_record.json." + dead + ".0.1.tmp",
        ".change_record.json.-" + dead + ".0.1",
        ".change_record.json.99999999999999999999.0.1",
        "change_record.json." + dead + ".0.1",
        ".other.json." + dead + ".0.1",
    };
    for (const auto& name : removed)
        std::ofstream(dir.path() + "/" + name) << std::string(4096, 'x');
    for (const auto& name : kept)
        std::ofstream(dir.path() + "/" + name) << "x";
    // This directory survives even though its name is a dead writer's, because unlinkat without
    // AT_REMOVEDIR cannot remove a directory.
    const std::string deadDirectory = ".change_record.json." + dead + ".1.1";
    std::filesystem::create_directory(dir.path() + "/" + deadDirectory);

    merrow::ChangeRecords records(path);
    records.update("cpu", {{"A", "1"}});

    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left.insert(entry.path().filename());
    std::set<std::string> expected = kept;
    // Besides the kept names, only the document and the directory remain, since the update's own
    // temporary was renamed onto the document.
    expected.insert({"change_record.json", deadDirectory});
    EXPECT_EQ(left, expected);
}

// One cpu record A with newSN 1 and an empty oldSN, as documentText prints it: indent 4 and one
// final line end.
const std::string cpuA = "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
                         "            \"oldSN\": \"\"\n        }\n    }\n}\n";

// A document that cannot be read is not taken for an empty one, which the
// rewrite would store over every other category's records.
TEST(ChangeRecords, ReadErrorIsAParseErrorAndLeavesTheDocument)
{
    sim::TempDir dir("merrow");
    std::string path = dir.path() + "/change_record.json";
    merrow_test::writeFile(path, cpuA);
    merrow::ChangeRecords records(path);
    {
        // While fault lives, every read of this file's inode fails with EIO. contentOf turns that
        // into parse_error inside load, before the cache or the file is touched.
        merrow_test::ReadFault fault(path);
        EXPECT_THROW(records.update("gpu", {{"G", "7"}}), nlohmann::json::parse_error);
    }
    // The document is unchanged and no temporary remains, because the throw comes before
    // replaceFile runs.
    EXPECT_EQ(merrow_test::readFile(path), cpuA);
    EXPECT_TRUE(merrow_test::strayFiles(path).empty());

    // The cache stayed empty: the next call reads the document again.
    records.update("gpu", {});
    // cpuA without its last three characters ("\n}\n") gets the gpu member appended, which shows
    // that the document was read again.
    EXPECT_EQ(merrow_test::readFile(path),
              cpuA.substr(0, cpuA.size() - 3) + ",\n    \"gpu\": null\n}\n");
}

// The exit status of fn run in a child process, or -1 when it has not ended
// within 5 s (it is killed then).
int statusWithin5s(const std::function<int()>& fn)
{
    // The child exits through _exit with fn's result, skipping the destructors and atexit handlers
    // inherited from the test process.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(fn());
    // 500 polls of 10 ms make the 5 s limit. A child ended by a signal reports 128 plus the signal
    // number.
    for (int i = 0; i < 500; ++i)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Only a regular file is read: anything else at the path counts as no
// document. A FIFO is replaced by the new document; a directory cannot be,
// which goes unreported like any failed write.
TEST(ChangeRecords, SomethingElseThanAFileAtThePathIsNoDocument)
{
    struct Case
    {
        const char* what;
        std::function<int(const std::string&)> make;
        bool replaced;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); }, true},
        {"directory", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); }, false},
    };
    for (const auto& c : cases)
    {
        sim::TempDir dir("merrow");
        std::string path = dir.path() + "/change_record.json";
        ASSERT_EQ(c.make(path), 0) << c.what;
        // The update runs in a child, so an open that would wait on a FIFO for a writer fails the
        // test after 5 s instead of hanging it. Any exception becomes status 1.
        int status = statusWithin5s([&] {
            try
            {
                merrow::ChangeRecords(path).update("cpu", {{"A", "1"}});
                return 0;
            }
            catch (const std::exception& e)
            {
                return 1;
            }
        });
        EXPECT_EQ(status, 0) << c.what << (status < 0 ? ": still running after 5 s" : "");
        struct stat st;
        // For the FIFO, replaceFile's stat sees no regular file, so the temporary is made under
        // 0666 and renamed over the FIFO. For the directory, renaming a file onto it fails and the
        // temporary is unlinked.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << c.what;
        if (!c.replaced)
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
        else if (S_ISREG(st.st_mode))
            EXPECT_EQ(merrow_test::readFile(path), cpuA) << c.what;
        else
            ADD_FAILURE() << c.what << " not replaced";
        EXPECT_TRUE(merrow_test::strayFiles(path).empty()) << c.what;
    }
}

// The rewritten document keeps the old one's mode, whatever the umask, and
// (where the caller may set it) its owner and group.
TEST(ChangeRecords, RewriteKeepsModeAndOwner)
{
    struct Case
    {
        mode_t mode;
        mode_t umask;
    };
    // Each umask would strip bits from a freshly created file. For example, 0604 under umask 077
    // is created as 0600, and only the fchmod in keepOwnerAndMode restores 0604.
    const Case cases[] = {{0600, 022}, {0640, 0}, {0604, 077}, {0666, 022}};
    // Only root may give the file to another uid, so owner and group are set and checked only
    // then.
    const bool root = ::geteuid() == 0;
    // The umask stays 0 outside the update, so each case's file setup is free of the previous
    // case's umask; the saved value is restored at the end.
    const mode_t saved = ::umask(0);
    for (const auto& c : cases)
    {
        sim::TempDir dir("merrow");
        std::string path = dir.path() + "/change_record.json";
        merrow_test::writeFile(path, cpuA);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (root)
        {
            ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        }
        ::umask(c.umask);
        merrow::ChangeRecords(path).update("gpu", {});
        ::umask(0);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode << " umask " << c.umask;
        if (root)
        {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 4322u);
        }

        // An empty gpu update adds "gpu": null, so changed text proves a rewrite took place and
        // the mode checked above was carried over.
        EXPECT_NE(merrow_test::readFile(path), cpuA); // it was rewritten
    }
    ::umask(saved);
}

} // namespace
