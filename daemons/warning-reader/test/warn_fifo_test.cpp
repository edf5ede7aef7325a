// The FIFO checks on paths in a directory of the test's own.

#include <tamric/warn_fifo.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sim/temp_dir.hpp>

namespace
{

class WarnFifo : public testing::Test
{
  protected:
    // With 022, mkfifo's 0600 stays 0600, so the exact-mode check in expectFreshFifo holds.
    // TearDown puts the caller's mask back.
    void SetUp() override { oldMask_ = umask(022); }
    void TearDown() override { umask(oldMask_); }

    // prepareFifo's output.
    std::string prepare()
    {
        // printf output sits in stdout's buffer, so it is flushed before the capture ends or it
        // would be missed.
        testing::internal::CaptureStdout();
        tamric::prepareFifo(path_.c_str());
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // lstat checks the path itself, so a link to a good FIFO fails here. Masking with 07777 also
    // catches setuid, setgid and sticky bits.
    void expectFreshFifo()
    {
        struct stat st;
        ASSERT_EQ(lstat(path_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }

    // tmp_ is declared first because members are initialized in declaration order, and dir_ reads
    // tmp_.path().
    sim::TempDir tmp_{"warn-fifo-test"};
    const std::string dir_ = tmp_.path(), path_ = dir_ + "/warn-event";
    mode_t oldMask_ = 0;
};

TEST_F(WarnFifo, CreatesTheFifo)
{
    EXPECT_EQ(prepare(), "");
    expectFreshFifo();
}

TEST_F(WarnFifo, KeepsItsOwnFifoAndSaysSo)
{
    // An own FIFO is already there, so prepareFifo prints its message (with a space before the
    // newline) and keeps the same inode.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    struct stat before;
    ASSERT_EQ(lstat(path_.c_str(), &before), 0);
    EXPECT_EQ(prepare(), "create fifo error " + path_ + " \n");
    struct stat after;
    ASSERT_EQ(lstat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(WarnFifo, ReplacesWhatIsNotItsOwnFifo)
{
    std::string target = dir_ + "/target";
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
    // chmod comes after mkfifo because the 022 mask would strip write bits from mkfifo's mode; for
    // example, 0622 would become 0600.
    auto fifoOfMode = [](mode_t mode) {
        return [mode](const std::string& p) {
            ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
            ASSERT_EQ(chmod(p.c_str(), mode), 0);
        };
    };
    struct Case
    {
        const char* what;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"regular file",
         [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"link to a fifo",
         [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
        {"dangling link",
         [](const std::string& p) { ASSERT_EQ(symlink("/nonexistent", p.c_str()), 0); }},
        // A reader of another user would take records, a writer forge them.
        {"fifo others may write", fifoOfMode(0622)},
        {"empty directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"directory with a file",
         [](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
             close(open((p + "/kept").c_str(), O_CREAT | O_WRONLY, 0600));
         }},
        {"fifo of the group writable", fifoOfMode(0660)},
        {"fifo others may read", fifoOfMode(0644)},
        {"fifo of the group readable", fifoOfMode(0640)},
        {"fifo every user may read and write", fifoOfMode(0666)},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // After each case the path holds the fresh FIFO, which is removed so the next plant starts
        // from nothing. On the first pass the unlink fails harmlessly.
        unlink(path_.c_str());
        c.plant(path_);
        EXPECT_EQ(prepare(), "");
        expectFreshFifo();
    }
    struct stat st;
    // rename moved the link itself, so its target must still be a FIFO.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // the link's target is left alone
    // Nothing is removed recursively: the directory that held a file stays
    // beside the FIFO under a name of its own.
    size_t kept = 0;
    // The non-empty directory sits inside the scratch directory under its new name, so a walk
    // through every level finds "kept" once.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_))
        kept += e.path().filename() == "kept";
    EXPECT_EQ(kept, 1u);
}

TEST_F(WarnFifo, ReplacesAFifoOfAnotherUser)
{
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    // Giving a file away needs privilege, so the test is skipped where chown fails.
    if (chown(path_.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    EXPECT_EQ(prepare(), "");
    expectFreshFifo();
}

TEST_F(WarnFifo, OpensOnlyItsOwnFifo)
{
    tamric::prepareFifo(path_.c_str());
    // A writer end of our own, so the open does not wait.
    int keep = open(path_.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    int fd = tamric::openFifo(path_.c_str());
    EXPECT_GE(fd, 0);
    close(fd);

    // Each mode sets a group or other bit, so the open may succeed but fstat finds the FIFO is not
    // its own, and it is closed.
    for (mode_t mode : {0666, 0644, 0640, 0620})
    {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode);
        ASSERT_EQ(chmod(path_.c_str(), mode), 0);
        EXPECT_EQ(tamric::openFifo(path_.c_str()), -1);
    }
    close(keep);

    std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
    // The FIFO is back at 0600, so the link is refused for being a link and not for its mode.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(tamric::openFifo(link.c_str()), -1);

    std::string sub = dir_ + "/dir";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // A directory cannot be opened for writing, a regular file opens but is not a FIFO, and a
    // missing path fails open.
    EXPECT_EQ(tamric::openFifo(sub.c_str()), -1);
    std::string file = dir_ + "/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_EQ(tamric::openFifo(file.c_str()), -1);
    EXPECT_EQ(tamric::openFifo((dir_ + "/missing").c_str()), -1);
}

// Only the FIFO itself at the path names it: a link to it, plain or through
// the descriptor's /proc entry, does not, even though it leads there.
TEST_F(WarnFifo, OnlyTheFifoItselfNamesIt)
{
    tamric::prepareFifo(path_.c_str());
    int fd = tamric::openFifo(path_.c_str());
    ASSERT_GE(fd, 0);
    const std::string other = dir_ + "/other", link = dir_ + "/link", fdLink = dir_ + "/fd-link";
    ASSERT_EQ(mkfifo(other.c_str(), 0600), 0);
    ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
    // lstat sees this link itself, whose inode is not the FIFO's, even though opening it would
    // reach the same pipe.
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), fdLink.c_str()), 0);
    struct Case
    {
        const char* what;
        std::string path;
        bool names;
    } cases[] = {
        {"the fifo", path_, true},
        {"a link to the fifo", link, false},
        {"a link to the open descriptor", fdLink, false},
        {"another fifo", other, false},
        {"nothing", dir_ + "/missing", false},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tamric::namesFifo(c.path.c_str(), fd), c.names);
    }
    close(fd);
}

} // namespace
