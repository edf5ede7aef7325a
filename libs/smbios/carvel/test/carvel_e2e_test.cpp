// libcarvel loaded by the stand-in blob manager (sim/blob-host) in the
// sandbox: the base class writes "/var/lib/smbios/bioscfg", the plug-in reads
// it back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Run
{
    int status;
    std::string out;
};

// Runs the blob host with the plug-in and the given operations, returning its exit status and
// combined output; the status stays -1 when popen fails.
Run host(const std::vector<std::string>& ops)
{
    // BLOB_HOST and CARVEL are paths supplied to the build; each op is single-quoted so an
    // argument with spaces reaches the host whole.
    std::string cmd = std::string(BLOB_HOST) + " " + CARVEL;
    for (const auto& op : ops)
        cmd += " '" + op + "'";
    // Stderr is merged so the host's trace lines appear in the same text as its results.
    cmd += " 2>&1";
    Run run{-1, ""};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        run.out.append(buf, n);
    run.status = ::pclose(p);
    return run;
}

class CarvelE2e : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts with an empty directory, so no file written by an earlier test is seen.
        std::filesystem::remove_all("/var/lib/smbios");
        std::filesystem::create_directories("/var/lib/smbios");
    }
};

TEST_F(CarvelE2e, WrittenThroughTheBaseReadBackThroughThePlugin)
{
    // Six bytes at offset 0 and three at offset 6 make a nine-byte file; the read uses session 9,
    // which was never opened, and the largest size.
    auto run = host({"open",  "1", "2", "/bioscfg",  "write",  "1", "0",     "hex:00410d0aff42",
                     "write", "1", "6", "text:end",  "commit", "1", "close", "1",
                     "read",  "9", "0", "4294967295"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("commit 1 -> true"), std::string::npos) << run.out;
    // The read is clamped at the file's end, giving exactly the nine bytes written.
    EXPECT_NE(run.out.find("read 9 0 4294967295 -> 9 bytes 00410d0aff42656e64\n"),
              std::string::npos)
        << run.out;
    // The plug-in's own read, not the base's.
    EXPECT_EQ(run.out.find("host WriteHandler::read"), std::string::npos) << run.out;
}

TEST_F(CarvelE2e, ReadsOfATenByteFile)
{
    // A ten-byte file with known content.
    std::ofstream("/var/lib/smbios/bioscfg", std::ios::binary) << "0123456789";
    // Each read is session, offset and size: a range running past the end, an offset at the end,
    // one beyond it, a zero size, and an offset plus size that only fits in 64 bits.
    auto run =
        host({"read", "0", "4",    "100", "read", "0", "10",   "1", "read",       "0",
              "20",   "1", "read", "0",   "0",    "0", "read", "0", "4294967280", "4294967295"});
    EXPECT_EQ(run.status, 0) << run.out;
    // Offset 4 with size 100 gives the six bytes from 4 to the end; every other read gives
    // nothing.
    EXPECT_EQ(run.out, "read 0 4 100 -> 6 bytes 343536373839\n"
                       "read 0 10 1 -> 0 bytes \n"
                       "read 0 20 1 -> 0 bytes \n"
                       "read 0 0 0 -> 0 bytes \n"
                       "read 0 4294967280 4294967295 -> 0 bytes \n");
}

TEST_F(CarvelE2e, NoFileOrADirectoryReadsAsNothing)
{
    // A missing file reads as no bytes.
    EXPECT_EQ(host({"read", "0", "0", "100"}).out, "read 0 0 100 -> 0 bytes \n");
    // A directory at the path also reads as no bytes, since only a regular file is opened.
    std::filesystem::create_directory("/var/lib/smbios/bioscfg");
    EXPECT_EQ(host({"read", "0", "0", "100"}).out, "read 0 0 100 -> 0 bytes \n");
}

// A FIFO at the path reads as a missing file at once; a host stuck in open
// is released after 10 s by a writer. A link to a regular file is read.
TEST_F(CarvelE2e, OnlyARegularFileIsServed)
{
    const std::string path = "/var/lib/smbios/bioscfg";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::atomic<bool> done{false}, released{false};
    // Waits up to 100 steps of 100 ms, 10 s in all; if the host is still running it opens the FIFO
    // for writing without blocking, which releases an open waiting for a writer, and records that
    // it had to.
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done)
            return;
        released = true;
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    auto run = host({"read", "0", "0", "100"});
    // Set only after the host has exited, so the watchdog stops early whenever the read returned
    // by itself.
    done = true;
    watchdog.join();
    EXPECT_EQ(run.out, "read 0 0 100 -> 0 bytes \n");
    EXPECT_FALSE(released) << "the read waited in open for a writer";

    std::filesystem::remove(path);
    std::ofstream("/var/lib/bioscfg.stored", std::ios::binary) << "abc";
    // A symbolic link to a regular file is followed.
    std::filesystem::create_symlink("/var/lib/bioscfg.stored", path);
    // Offset 1 of the three-byte file leaves two bytes.
    EXPECT_EQ(host({"read", "0", "1", "100"}).out, "read 0 1 100 -> 2 bytes 6263\n");
    std::filesystem::remove("/var/lib/bioscfg.stored");
}

// Each slot of the base reaches the host's operation of that name.
TEST_F(CarvelE2e, BaseOperationsReachTheHost)
{
    // Exercises every other operation of the base with sessions 3 and 4, checking through the
    // host's trace lines which handler method each one reached.
    auto run =
        host({"can",      "/bioscfg",  "ids",      "delete",   "/bioscfg", "stat",  "/bioscfg",
              "open",     "3",         "1",        "/bioscfg", "write",    "3",     "0",
              "text:abc", "writemeta", "3",        "0",        "hex:01",   "sstat", "3",
              "commit",   "3",         "stat",     "/bioscfg", "close",    "3",     "open",
              "4",        "1",         "/bioscfg", "expire",   "4"});
    EXPECT_EQ(run.status, 0) << run.out;
    // expire reaches the base's expire, which then calls close; deleteBlob and writeMeta report
    // false.
    EXPECT_EQ(run.out, "  host WriteHandler::canHandleBlob\n"
                       "can /bioscfg -> true\n"
                       "  host WriteHandler::getBlobIds\n"
                       "ids -> /bioscfg\n"
                       "  host WriteHandler::deleteBlob\n"
                       "delete /bioscfg -> false\n"
                       "  host WriteHandler::stat(path)\n"
                       "stat /bioscfg -> true size 0\n"
                       "  host WriteHandler::open\n"
                       "open 3 1 /bioscfg -> true\n"
                       "  host WriteHandler::write\n"
                       "write 3 0 3 bytes -> true\n"
                       "  host WriteHandler::writeMeta\n"
                       "writemeta 3 0 1 bytes -> false\n"
                       "  host WriteHandler::stat(session)\n"
                       "sstat 3 -> true size 3\n"
                       "  host WriteHandler::commit\n"
                       "commit 3 -> true\n"
                       "  host WriteHandler::stat(path)\n"
                       "stat /bioscfg -> true size 3\n"
                       "  host WriteHandler::close\n"
                       "close 3 -> true\n"
                       "  host WriteHandler::open\n"
                       "open 4 1 /bioscfg -> true\n"
                       "  host WriteHandler::expire\n"
                       "  host WriteHandler::close\n"
                       "expire 4 -> true\n");
}

// The handler's destructor releases an open session (the sanitizer build
// fails the host on a leak).
TEST_F(CarvelE2e, DeletedWithAnOpenSession)
{
    // The handler is destroyed while session 5 is still open and uncommitted.
    auto run = host({"open", "5", "1", "/bioscfg", "write", "5", "0", "text:pending", "destroy"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("destroy -> done\n"), std::string::npos) << run.out;
    // Data written but never committed does not reach the file.
    EXPECT_FALSE(std::filesystem::exists("/var/lib/smbios/bioscfg"));
}

} // namespace
