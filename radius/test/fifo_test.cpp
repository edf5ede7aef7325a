// The shared FIFO functions on real FIFOs in a temporary directory.

#include <radius/pam_helper.hpp>

#include <sim/temp_dir.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets a fresh temporary directory and a FIFO path "q" in it, which is created only when
// a test asks for it.
class FifoTest : public ::testing::Test
{
  protected:
    sim::TempDir dir{"fifo-test"};
    std::string path = dir.path() + "/q";

    // Opening the FIFO read-write and non-blocking does not wait for another end on Linux. The
    // descriptor held here also lets later write-only opens of the path succeed at once.
    int openReader()
    {
        pam::createQueue(path.c_str());
        return fifo_open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
};

// uid 0x01020304 has four different bytes, so its byte order can be seen in the raw record.
pam_userinfo sample()
{
    pam_userinfo r{};
    r.msg_type = PAM_USER_GET_BY_NAME;
    r.db_index = 2;
    std::strcpy(r.resp_queue, "/var/NSSRADIUSQ");
    std::strcpy(r.uname, "alice");
    r.uid = 0x01020304;
    return r;
}

TEST_F(FifoTest, CreatedFifoIsMode0757WithoutTouchingTheMask)
{
    // Under umask 077 a plain mkfifo could not give group or other any bits. The result must still
    // be 0757, and the mask must read back as 077, so createQueue leaves the caller's mask as it
    // found it.
    mode_t old = umask(077);
    pam::createQueue(path.c_str());
    mode_t now = umask(old);
    EXPECT_EQ(now, 077u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0757u);
    pam::createQueue(path.c_str()); // existing: fine, unchanged
}

TEST_F(FifoTest, PostedRecordArrivesByteForByte)
{
    int fd = openReader();
    ASSERT_GE(fd, 0);
    pam_userinfo r = sample();
    ASSERT_EQ(post_pam_userinfo(&r, path.c_str()), 0);
    // The record is 216 bytes. msg_type starts at 0, db_index at 4, resp_queue at 8, uname at 76
    // and uid at 212.
    unsigned char raw[216];
    ASSERT_EQ(read(fd, raw, sizeof raw), 216);
    EXPECT_EQ(std::memcmp(raw, &r, 216), 0);
    EXPECT_EQ(raw[0], 2); // little-endian msg_type
    EXPECT_EQ(raw[4], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 8), "/var/NSSRADIUSQ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw) + 76), "alice");
    // uid 0x01020304 is stored little-endian: byte 212 is 0x04 and byte 215 is 0x01.
    EXPECT_EQ(raw[212], 4);
    EXPECT_EQ(raw[215], 1);
    fifo_close(fd);
}

TEST_F(FifoTest, PostFailures)
{
    pam_userinfo r = sample();
    testing::internal::CaptureStdout();
    EXPECT_EQ(post_pam_userinfo(&r, path.c_str()), -1);
    std::string missing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing,
              " pam_helper.cpp : Queue " + path + " not present : No such file or directory\n");

    // With no reader, the non-blocking write open fails with ENXIO. It fails within 500 ms instead
    // of waiting for a reader.
    pam::createQueue(path.c_str()); // nobody reads it
    testing::internal::CaptureStdout();
    auto start = Clock::now();
    EXPECT_EQ(post_pam_userinfo(&r, path.c_str()), -1);
    EXPECT_LT(Clock::now() - start, 500ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " pam_helper.cpp : Opening queue: " + path + " failed : No such device or address\n");

    // A regular file at the queue path is refused, and its size stays 0, so not a byte was written
    // to it.
    std::string plain = dir.path() + "/plain";
    close(open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_EQ(post_pam_userinfo(&r, plain.c_str()), -1);
    struct stat st;
    ASSERT_EQ(stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

// Inside a host program: a reader that has gone is an EPIPE failure, never
// the host's death, and the host's SIGPIPE disposition stays as it was.
TEST_F(FifoTest, WriteToAGoneReaderFailsWithoutSigpipe)
{
    // With the default disposition, a SIGPIPE raised by fifo_write would end the test process. The
    // later checks also show that no SIGPIPE is left pending and the disposition is unchanged.
    std::signal(SIGPIPE, SIG_DFL); // a raised SIGPIPE would end this test
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    errno = 0;
    EXPECT_EQ(fifo_write(p[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    struct sigaction now
    {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    close(p[1]);
}

// get_pam_userinfo returns 1 on a time-out. The timeout is in milliseconds: 1000 takes between 990
// ms and 1.5 s. The caller's buffer is not touched.
TEST_F(FifoTest, EmptyQueueTimesOutAndLeavesTheBuffer)
{
    int fd = openReader();
    unsigned char buf[216];
    std::memset(buf, 0xAB, sizeof buf);
    auto start = Clock::now();
    EXPECT_EQ(get_pam_userinfo(buf, path.c_str(), fd, 1000), 1);
    auto took = Clock::now() - start;
    EXPECT_GE(took, 990ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[215], 0xAB);
    fifo_close(fd);
}

TEST_F(FifoTest, RecordInTwoPartsIsAssembled)
{
    int fd = openReader();
    pam_userinfo r = sample();
    // The record arrives as 100 bytes, then 116 bytes 100 ms later. The reader keeps waiting and
    // joins both writes into one record, returning 0.
    std::thread writer([&] {
        int w = open(path.c_str(), O_WRONLY);
        write(w, &r, 100);
        std::this_thread::sleep_for(100ms);
        write(w, reinterpret_cast<char*>(&r) + 100, 116);
        close(w);
    });
    pam_userinfo got{};
    EXPECT_EQ(get_pam_userinfo(&got, path.c_str(), fd, 1000), 0);
    writer.join();
    EXPECT_EQ(std::memcmp(&got, &r, 216), 0);
    fifo_close(fd);
}

TEST_F(FifoTest, IncompleteRecordAtTheTimeOutIsATimeOut)
{
    int fd = openReader();
    pam_userinfo r = sample();
    int w = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_EQ(write(w, &r, 100), 100);
    unsigned char buf[216];
    std::memset(buf, 0xCD, sizeof buf);
    // 100 bytes of a record sit unread in the FIFO at the 300 ms time-out; the result is 1 and the
    // buffer is untouched.
    EXPECT_EQ(get_pam_userinfo(buf, path.c_str(), fd, 300), 1);
    EXPECT_EQ(buf[0], 0xCD);
    // The next whole record is read aligned.
    ASSERT_EQ(write(w, &r, 216), 216);
    pam_userinfo got{};
    // If the 100 partial bytes were still in the FIFO, this read would start with them and not
    // equal r. So they were consumed and dropped at the time-out.
    EXPECT_EQ(get_pam_userinfo(&got, path.c_str(), fd, 300), 0);
    EXPECT_EQ(std::memcmp(&got, &r, 216), 0);
    close(w);
    fifo_close(fd);
}

TEST_F(FifoTest, OpensTheQueueItselfWithoutADescriptor)
{
    unsigned char buf[216];
    testing::internal::CaptureStdout();
    // Descriptors 0 and -1 are both taken as "no descriptor": the call opens the path itself. It
    // reports a missing queue as -1, or times out with 1 once the queue exists.
    EXPECT_EQ(get_pam_userinfo(buf, path.c_str(), 0, 10), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " pam_helper.cpp : Queue " + path + " not present : No such file or directory\n");
    pam::createQueue(path.c_str());
    EXPECT_EQ(get_pam_userinfo(buf, path.c_str(), -1, 50), 1);
}

TEST_F(FifoTest, WaitsOnDescriptorsAboveTheSelectLimit)
{
    // Large host programs hold many descriptors; select cannot wait on these.
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // A descriptor at FD_SETSIZE + 10 is beyond what an fd_set can hold. The test is skipped when
    // the hard limit does not reach it, and the soft limit is raised up to the hard one.
    const int high = FD_SETSIZE + 10;
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max <= rlim_t(high))
        GTEST_SKIP() << "descriptor limit " << lim.rlim_max;
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    int fd = openReader();
    ASSERT_EQ(dup2(fd, high), high);
    pam_userinfo r = sample();
    ASSERT_EQ(post_pam_userinfo(&r, path.c_str()), 0);
    pam_userinfo got{};
    EXPECT_EQ(get_pam_userinfo(&got, path.c_str(), high, 1000), 0);
    EXPECT_EQ(std::memcmp(&got, &r, 216), 0);
    // After the one posted record has been read, a second wait on the same high descriptor times
    // out with 1.
    EXPECT_EQ(get_pam_userinfo(&got, path.c_str(), high, 50), 1);
    fifo_close(high);
    fifo_close(fd);
    setrlimit(RLIMIT_NOFILE, &lim);
}

} // namespace
