// libkelsor as built, also on the target under qemu: the enable check's
// deadline against a bus socket that accepts and never answers, and the
// mapping calls when the companion is not installed.

#include <kelsor/kelsor.hpp>

#include <sim/temp_dir.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

// The system bus address named by the environment while it lives.
class BusAddress
{
  public:
    explicit BusAddress(const std::string& address)
    {
        if (const char* was = getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            saved_ = was;
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~BusAddress()
    {
        if (saved_.empty())
            unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    }

  private:
    std::string saved_;
};

TEST(KelsorEnableCheck, ASilentBusEndsTheCheckAtItsDeadline)
{
    sim::TempDir dir("kelsor");
    const std::string path = dir.path() + "/bus";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    // Takes each connection and holds it without a word.
    std::vector<int> held;
    std::thread acceptor([&] {
        for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            held.push_back(fd);
    });
    {
        BusAddress bus("unix:path=" + path);
        bool on = false;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1);
        auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(took, 900ms); // it waited for its deadline, not less
        EXPECT_LT(took, 5s);    // not sd-bus's 90 s handshake time-out
        EXPECT_FALSE(on);
    }
    shutdown(listener, SHUT_RDWR);
    acceptor.join();
    EXPECT_EQ(held.size(), 1u); // it did reach the socket
    for (int fd : held)
        close(fd);
    close(listener);
}

TEST(KelsorEnableCheck, NoBusFailsAtOnceAndLeavesTheFlag)
{
    sim::TempDir dir("kelsor");
    BusAddress bus("unix:path=" + dir.path() + "/none");
    bool on = true;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(getRadiusEnableDbusProperty(&on), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 900ms);
    EXPECT_TRUE(on);
}

TEST(KelsorWithoutCompanion, MappingCallsFailWithoutThrowing)
{
    if (access("/usr/lib/libkelsor-mapper.so", F_OK) == 0)
        GTEST_SKIP() << "the companion is installed here";
    char group[32] = "Class=admins";
    char privilege[32] = "unchanged";
    EXPECT_EQ(getRadiusDbusGroupname(group, privilege), -1);
    EXPECT_STREQ(group, "Class=admins");
    EXPECT_STREQ(privilege, "unchanged");
    ManagedObjectType objects{{dbus::ObjectPath("/stale"), {}}};
    EXPECT_NO_THROW(objects = getPrivilegeMapperObject());
    EXPECT_TRUE(objects.empty());
}

} // namespace
