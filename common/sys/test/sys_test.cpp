// Retries, close and sleeps under a signal every 2 ms that interrupts
// blocking calls (no SA_RESTART).

#include <bmc/sys.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/time.h>
#include <thread>

extern "C" ssize_t sysTestReadC(int fd, void* buf, size_t n);
extern "C" int64_t sysTestSleptMsC(int64_t ms);

namespace
{

// Counted by the SIGALRM handler; volatile sig_atomic_t because the handler writes it.
volatile sig_atomic_t interruptions = 0;

class Sys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // sa_flags stays zero, so SA_RESTART is absent and each tick makes a blocked call fail
        // with EINTR, which the helpers must absorb.
        struct sigaction sa = {};
        sa.sa_handler = [](int) { interruptions = interruptions + 1; };
        sigaction(SIGALRM, &sa, &old_);
        // The first expiry comes after 2 ms and then every 2 ms after that.
        itimerval every2ms{{0, 2000}, {0, 2000}};
        setitimer(ITIMER_REAL, &every2ms, nullptr);
        interruptions = 0;
    }
    void TearDown() override
    {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }
    struct sigaction old_ = {};
};

TEST_F(Sys, ReadIsRetriedUntilDataArrive)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([&] {
        // A 50 ms delay lets about 25 ticks arrive while both reads are blocked, so each read is
        // interrupted before the data arrive.
        usleep(50000);
        EXPECT_EQ(write(p[1], "xy", 2), 2);
    });
    char buf[2] = {};
    const ssize_t cpp = BMC_EINTR_RETRY(read(p[0], buf, 1));
    // Reads the second byte through the C-compiled helper, which shows the macro also works in C.
    const ssize_t c = sysTestReadC(p[0], buf + 1, 1);
    writer.join();
    EXPECT_EQ(cpp, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(std::string(buf, 2), "xy");
    EXPECT_GT(interruptions, 0);
    close(p[0]);
    close(p[1]);
}

TEST_F(Sys, AFailureOtherThanEintrIsReturnedAtOnce)
{
    char b;
    errno = 0;
    EXPECT_EQ(BMC_EINTR_RETRY(read(-1, &b, 1)), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(Sys, SleepsLastTheirWholeTimeAcrossSignals)
{
    const int64_t start = bmc_monotonic_ms();
    bmc_sleep_ms(60);
    EXPECT_GE(bmc_monotonic_ms() - start, 60);
    EXPECT_GE(sysTestSleptMsC(60), 60);

    const timespec until = bmc_monotonic_in_us(60000);
    const int64_t before = bmc_monotonic_ms();
    bmc_sleep_until(&until);
    // The deadline is taken before `before`, and both readings are truncated to whole
    // milliseconds, so the measured span can fall just under 60.
    EXPECT_GE(bmc_monotonic_ms() - before, 59);
    // Three sleeps of about 60 ms on a 2 ms tick take far more than 10 interruptions.
    EXPECT_GT(interruptions, 10);
}

TEST(SysClock, TimesFromNowAreNormalised)
{
    // These values sit on second boundaries to exercise the carry; for example, 999999 us added to
    // a tv_nsec above 1000 passes 1e9 and must be normalised.
    for (int64_t us : {0LL, 1LL, 999999LL, 1000000LL, 1999999LL, 2000001LL})
    {
        const int64_t now = bmc_monotonic_us();
        const timespec at = bmc_monotonic_in_us(us);
        EXPECT_GE(at.tv_nsec, 0) << us;
        EXPECT_LT(at.tv_nsec, 1000000000L) << us;
        const int64_t atUs = int64_t{at.tv_sec} * 1000000 + at.tv_nsec / 1000;
        EXPECT_GE(atUs, now + us) << us;
        // The 100 ms bound leaves room for scheduling between the two clock reads.
        EXPECT_LT(atUs, now + us + 100000) << us;
    }
}

TEST_F(Sys, CloseIsCalledOnce)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(bmc_close(fd), 0);
    errno = 0;
    // A second close of the same descriptor reports EBADF, which shows bmc_close hides only EINTR.
    EXPECT_EQ(bmc_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
