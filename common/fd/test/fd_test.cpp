/*
 * Tests bmc::Fd and bmc::File against real pipe descriptors. Each owner must close what it holds
 * on destruction, on reset and on move-assignment. It must keep a descriptor handed back to reset,
 * and give it up on release. It must also leave errno unchanged when its close fails. Whether a
 * descriptor is open is judged by fcntl(F_GETFD), which fails on a closed one.
 */
#include <bmc/fd.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace
{

bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor: the read end of a pipe whose write end is closed.
int freshFd()
{
    // Closing the write end at once leaves each call with only one descriptor for the test to
    // track.
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    close(ends[1]);
    return ends[0];
}

std::FILE* freshFile()
{
    // When freshFd fails, fdopen(-1) returns null, which the ASSERT_NE checks then catch.
    return fdopen(freshFd(), "r");
}

TEST(BmcFd, ClosesOnDestructionAndReset)
{
    const int a = freshFd();
    const int b = freshFd();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    {
        bmc::Fd fd(a);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), a);
        // Resetting to a different descriptor closes a before it takes b.
        fd.reset(b);
        EXPECT_FALSE(isOpen(a));
        EXPECT_TRUE(isOpen(b));
        EXPECT_EQ(fd.get(), b);
        fd.reset(b); // the one held stays
        EXPECT_TRUE(isOpen(b));
    }
    EXPECT_FALSE(isOpen(b));

    bmc::Fd fd(freshFd());
    const int c = fd.get();
    // With no argument, reset closes c and leaves the owner holding -1.
    fd.reset();
    EXPECT_FALSE(isOpen(c));
    EXPECT_FALSE(fd);
    EXPECT_EQ(fd.get(), -1);
    EXPECT_FALSE(bmc::Fd());
}

TEST(BmcFd, MoveHandsOverAndReleaseGivesUp)
{
    bmc::Fd first(freshFd());
    const int a = first.get();
    bmc::Fd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), a);

    bmc::Fd third(freshFd());
    const int b = third.get();
    third = std::move(second); // b goes, a is kept
    EXPECT_FALSE(isOpen(b));
    EXPECT_TRUE(isOpen(a));
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), a);

    EXPECT_EQ(third.release(), a);
    EXPECT_FALSE(third);
    // After release the owner holds -1, so this reset closes nothing and a stays open until the
    // test closes it.
    third.reset();
    EXPECT_TRUE(isOpen(a));
    close(a);
}

// A close that fails (here: a descriptor closed behind the owner's back)
// leaves errno as the caller set it.
TEST(BmcFd, CloseKeepsErrno)
{
    const int a = freshFd();
    // Closing a first makes the destructor's close fail with EBADF, while errno still holds
    // ENOENT.
    close(a);
    {
        bmc::Fd fd(a);
        errno = ENOENT;
    }
    EXPECT_EQ(errno, ENOENT);
}

TEST(BmcFile, ClosesOnDestructionAndReset)
{
    std::FILE* a = freshFile();
    std::FILE* b = freshFile();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The descriptors are taken now, because fileno cannot be asked of a stream once fclose has
    // freed it.
    const int fa = fileno(a);
    const int fb = fileno(b);
    {
        bmc::File file(a);
        EXPECT_TRUE(file);
        EXPECT_EQ(file.get(), a);
        file.reset(b);
        EXPECT_FALSE(isOpen(fa));
        EXPECT_TRUE(isOpen(fb));
        EXPECT_EQ(file.get(), b);
    }
    EXPECT_FALSE(isOpen(fb));

    bmc::File file(freshFile());
    const int fc = fileno(file.get());
    file.reset();
    EXPECT_FALSE(isOpen(fc));
    EXPECT_FALSE(file);
    EXPECT_EQ(file.get(), nullptr);
}

TEST(BmcFile, MoveHandsOverAndReleaseGivesUp)
{
    bmc::File first(freshFile());
    std::FILE* a = first.get();
    bmc::File second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), a);

    bmc::File third(freshFile());
    const int fb = fileno(third.get());
    third = std::move(second);
    EXPECT_FALSE(isOpen(fb));
    EXPECT_TRUE(isOpen(fileno(a)));
    EXPECT_EQ(third.get(), a);

    EXPECT_EQ(third.release(), a);
    EXPECT_FALSE(third);
    EXPECT_TRUE(isOpen(fileno(a)));
    std::fclose(a);
}

} // namespace
