/*
 * Sends entries with libsystemd's sd_journal calls, finds each one among the captured entries by
 * its message, and compares its fields. Captured values come back as strings and repeated fields
 * as arrays, and a null result means the entry was not found.
 */
#include <sim/testlib.hpp>

#include <string>

#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

TEST(JournalCapture, EntriesKeepTheirFields)
{
    ASSERT_EQ(sd_journal_send("MESSAGE=Drive plugged", "PRIORITY=%i", 6, "INDEX=%s", "3",
                              "OBJ_PATH=%s", "/xyz/openbmc_project/sensors/temperature/nvme3",
                              nullptr),
              0);
    auto e = sim::waitForJournalMessage("Drive plugged");
    ASSERT_FALSE(e.is_null());
    EXPECT_EQ(e["PRIORITY"], "6");
    EXPECT_EQ(e["INDEX"], "3");
    EXPECT_EQ(e["OBJ_PATH"], "/xyz/openbmc_project/sensors/temperature/nvme3");
    // _PID comes from the kernel-supplied credentials, so it must equal this process's ID.
    EXPECT_EQ(e["_PID"], std::to_string(getpid()));
}

TEST(JournalCapture, ValuesWithNewlinesRepeatedFieldsAndLargeEntries)
{
    std::string multi = "MESSAGE=first line\nsecond line";
    std::string what = "WHAT=a";
    std::string what2 = "WHAT=b";
    iovec iov[] = {
        {multi.data(), multi.size()}, {what.data(), what.size()}, {what2.data(), what2.size()}};
    // The newline inside MESSAGE makes libsystemd send that field in its length-prefixed binary
    // form rather than as KEY=VALUE.
    ASSERT_EQ(sd_journal_sendv(iov, 3), 0);
    auto e = sim::waitForJournalMessage("first line\nsecond line");
    ASSERT_FALSE(e.is_null());
    EXPECT_EQ(e["WHAT"], sim::Json::array({"a", "b"}));

    // Too big for one datagram: sent through a memfd.
    std::string big(400 * 1024, 'x');
    ASSERT_EQ(sd_journal_send("MESSAGE=big", "DATA=%s", big.c_str(), nullptr), 0);
    auto b = sim::waitForJournalMessage("big");
    ASSERT_FALSE(b.is_null());
    EXPECT_EQ(b["DATA"].get<std::string>().size(), big.size());
}

} // namespace
