// libmerrow at its own path "/var/lib/smbios/change_record.json", inside the
// sandbox; every scenario runs in a process of its own, since the cache lives
// per process.

#include <merrow/merrow.hpp>
#include "scenarios.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{

// The fixed path that getMerrow uses. SetUp creates its directory, and TearDown unmounts anything
// on it and removes it.
const std::string dir = "/var/lib/smbios";
const std::string document = dir + "/change_record.json";

// Runs body in a child process; its failures come back through a pipe.
std::string inChild(const std::function<std::vector<std::string>()>& body)
{
    // Each child starts with its own copy of the library's process-wide cache, still empty, so
    // scenarios cannot see each other's state.
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(fds[0]);
        std::string report;
        try
        {
            report = merrow_test::joined(body());
        }
        catch (const std::exception& e)
        {
            report = std::string("exception in child: ") + e.what();
        }
        // _exit skips the atexit handlers and destructors inherited from the test process. The
        // messages leave through the pipe.
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    // The parent closed its write end, so this loop ends when the child's end closes at its exit.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that crashed or exited nonzero appends its raw wait status, so the test fails even
    // with no message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "child ended with status " + std::to_string(status);
    return report;
}

class MerrowE2e : public testing::Test
{
  protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override
    {
        ::umount(dir.c_str());
        std::filesystem::remove_all(dir);
    }
};

class MerrowScenario : public MerrowE2e, public testing::WithParamInterface<merrow_test::Scenario>
{};

TEST_P(MerrowScenario, DocumentAfterEachCall)
{
    EXPECT_EQ(inChild([] {
                  return merrow_test::runScenario(
                      GetParam(), document, [](const auto& c, const auto& s) { getMerrow(c, s); });
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Scenarios, MerrowScenario, testing::ValuesIn(merrow_test::scenarios()),
                         [](const auto& info) { return merrow_test::testName(info.param); });

TEST_F(MerrowE2e, SecondEntryForwardsAndTheDocumentIsCreatedUnderTheUmask)
{
    ::umask(027);
    EXPECT_EQ(inChild([] {
                  CR::getAssetMerrow("cpu", {{"A", "1"}});
                  return std::vector<std::string>{};
              }),
              "");
    ::umask(022);
    EXPECT_EQ(merrow_test::readFile(document),
              "{\n    \"cpu\": {\n        \"A\": {\n            \"newSN\": \"1\",\n"
              "            \"oldSN\": \"\"\n        }\n    }\n}\n");
    struct stat st
    {};
    ASSERT_EQ(::stat(document.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A full disk leaves the document whole and no file beside it; the cache
// keeps the update and the next write that fits stores it.
TEST_F(MerrowE2e, FullDiskKeepsTheDocumentWhole)
{
    // A 64 KiB tmpfs, then filled by writing 4096-byte blocks until a write fails, leaves no room
    // for a new temporary's content.
    ASSERT_EQ(::mount("merrow-full", dir.c_str(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
    std::string before = "{\"cpu\": {\"A\": {\"newSN\": \"1\", \"oldSN\": \"\"}}}";
    merrow_test::writeFile(document, before);
    std::string filler = dir + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        std::string block(4096, 'x');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    EXPECT_EQ(
        inChild([&] {
            std::vector<std::string> failures;
            // The 8192-character serial cannot be written, so the temporary is unlinked, the
            // document stays as before and getMerrow reports nothing.
            getMerrow("gpu", {{"G", std::string(8192, 'g')}});
            if (merrow_test::readFile(document) != before)
                failures.push_back("document changed on a full disk: " +
                                   merrow_test::show(merrow_test::readFile(document)));
            auto stray = merrow_test::strayFiles(document);
            if (stray != std::vector<std::string>{"filler"})
                failures.push_back("files beside the document: " + merrow_test::joined(stray));
            std::filesystem::remove(filler);
            // With space freed, this update writes the cache, which still holds gpu from the
            // failed call; cpu A moves 1 to oldSN.
            getMerrow("cpu", {{"A", "2"}});
            auto after = nlohmann::json::parse(merrow_test::readFile(document).value_or("null"));
            if (after["gpu"]["G"]["newSN"] != std::string(8192, 'g') ||
                after["cpu"]["A"]["oldSN"] != "1")
                failures.push_back("update lost: " + after.dump());
            return failures;
        }),
        "");
}

// A caller of another uid, in a directory it may write, rewrites only a
// document it may write itself: a refused one keeps content, mode, owner
// and inode, and nothing is left beside it.
TEST_F(MerrowE2e, ACallerRewritesOnlyADocumentItMayWrite)
{
    struct Case
    {
        uid_t owner;
        mode_t mode;
        bool rewritten;
    };
    const uid_t caller = 1000;
    // The caller's own read-only file, root's file writable only by root, and the caller's
    // writable file; only the last passes mayReplace's W_OK check.
    const Case cases[] = {{caller, 0444, false}, {0, 0644, false}, {caller, 0644, true}};
    // The directory belongs to the caller, so the rename itself would be allowed. Whether the
    // document is rewritten then rests on mayReplace alone.
    if (::chown(dir.c_str(), caller, caller) != 0)
        GTEST_SKIP() << "needs root to give the directory to uid " << caller << ": "
                     << std::strerror(errno);
    const std::string before = "{\"cpu\": {\"A\": {\"newSN\": \"1\", \"oldSN\": \"\"}}}";
    for (const auto& c : cases)
    {
        char trace[64];
        std::snprintf(trace, sizeof trace, "owner %u, mode %04o", static_cast<unsigned>(c.owner),
                      static_cast<unsigned>(c.mode));
        SCOPED_TRACE(trace);
        std::filesystem::remove(document);
        merrow_test::writeFile(document, before);
        ASSERT_EQ(::chown(document.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(document.c_str(), c.mode), 0);
        struct stat old
        {};
        ASSERT_EQ(::stat(document.c_str(), &old), 0);

        // setpriv runs the program with real and effective uid and gid 1000 and no supplementary
        // groups, so faccessat with AT_EACCESS judges that uid's rights.
        const std::string command = "setpriv --reuid=" + std::to_string(caller) +
                                    " --regid=" + std::to_string(caller) +
                                    " --clear-groups " SERIAL_INVENTORY_PROGRAM " cpu A=2";
        EXPECT_EQ(std::system(command.c_str()), 0);

        struct stat now
        {};
        ASSERT_EQ(::stat(document.c_str(), &now), 0);
        // A rewrite by the caller keeps the owner it already had. A refused one keeps the same
        // inode, so no rename happened.
        if (c.rewritten)
        {
            EXPECT_NE(merrow_test::readFile(document), before);
            EXPECT_EQ(now.st_uid, c.owner);
        }
        else
        {
            EXPECT_EQ(merrow_test::readFile(document), before);
            EXPECT_EQ(now.st_ino, old.st_ino);
            EXPECT_EQ(now.st_uid, old.st_uid);
            EXPECT_EQ(now.st_gid, old.st_gid);
        }
        // The mode matches in every case: carried over by keepOwnerAndMode on a rewrite, and left
        // alone otherwise.
        EXPECT_EQ(now.st_mode, old.st_mode);
        EXPECT_TRUE(merrow_test::strayFiles(document).empty())
            << merrow_test::joined(merrow_test::strayFiles(document));
    }
}

} // namespace
