#include <carvel/file_range.hpp>

#include <sim/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

using Bytes = std::vector<uint8_t>;

TEST(ReadFileRange, OffsetAndSizeClampedToTheFile)
{
    sim::TempDir dir("carvel");
    std::string path = dir.path() + "/bioscfg";
    const Bytes stored = {'0', 0x00, '\r', '\n', 0xff, '5', '6', '7', '8', '9'};
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stored.data()), stored.size());

    struct Case
    {
        uint32_t offset, size;
        Bytes expected;
    } cases[] = {
        {0, 10, stored},
        {0, 0xffffffff, stored},
        {4, 100, {0xff, '5', '6', '7', '8', '9'}},
        {1, 3, {0x00, '\r', '\n'}},
        {9, 0xffffffff, {'9'}},
        {10, 1, {}},
        {20, 5, {}},
        {3, 0, {}},
        {0xfffffff0, 0xffffffff, {}}, // offset + size beyond 32 bits
        {0xffffffff, 0xffffffff, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carvel::readFileRange(path.c_str(), c.offset, c.size), c.expected)
            << "offset " << c.offset << " size " << c.size;
}

TEST(ReadFileRange, NothingWhenTheFileCannotBeRead)
{
    sim::TempDir dir("carvel");
    EXPECT_EQ(carvel::readFileRange((dir.path() + "/missing").c_str(), 0, 100), Bytes{});
    EXPECT_EQ(carvel::readFileRange(dir.path().c_str(), 0, 100), Bytes{}); // a directory
}

// A read that waits in open for a FIFO's writer is released after 10 s by a
// writer that sends "late"; released tells whether it had to.
Bytes readReleasingFifo(const std::string& path, const std::string& fifo, bool& released)
{
    std::atomic<bool> done{false};
    released = false;
    std::thread watchdog([&] {
        for (int i = 0; i < 100 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done)
            return;
        released = true;
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
        {
            ssize_t ignored = ::write(fd, "late", 4);
            (void)ignored;
            ::close(fd);
        }
    });
    Bytes got = carvel::readFileRange(path.c_str(), 0, 100);
    done = true;
    watchdog.join();
    return got;
}

// Only a regular file is read, also through a symbolic link; a FIFO or a
// device reads as a missing file, at once.
TEST(ReadFileRange, OnlyARegularFileIsRead)
{
    sim::TempDir dir("carvel");
    const std::string file = dir.path() + "/stored", fifo = dir.path() + "/fifo";
    std::ofstream(file, std::ios::binary) << "0123456789";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        std::string target; // of the symbolic link; empty: the FIFO itself
        Bytes expected;
    } cases[] = {
        {"FIFO", "", {}},
        {"link to a regular file", file, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
        {"link to a FIFO", fifo, {}},
        {"link to a device", "/dev/zero", {}},
    };
    for (const auto& c : cases)
    {
        std::string path = fifo;
        if (!c.target.empty())
        {
            path = dir.path() + "/link";
            std::filesystem::remove(path);
            std::filesystem::create_symlink(c.target, path);
        }
        bool released = false;
        EXPECT_EQ(readReleasingFifo(path, fifo, released), c.expected) << c.name;
        EXPECT_FALSE(released) << c.name << ": waited in open for a writer";
    }
}

} // namespace
