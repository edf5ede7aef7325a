// palvend on the real FIFOs: raw records in, answers byte for byte out, and
// requests that get no answer.

#include "pam_helper.hpp"
#include <sim/radius_platform.hpp>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using namespace radius_test;
using namespace std::chrono_literals;

class PalvendTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        daemon = startPalvend(log);
        ASSERT_NE(daemon, nullptr);
        pam::createQueue(NSS_RESP_QUEUE);
        answers = fifo_open(NSS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
        ASSERT_GE(answers, 0);
    }
    void TearDown() override
    {
        daemon.reset();
        fifo_close(answers);
    }

    static pam_userinfo req(uint32_t type, int db, const char* name, const char* priv = "",
                            uint32_t uid = 0)
    {
        pam_userinfo r{};
        r.msg_type = type;
        r.db_index = db;
        std::strcpy(r.resp_queue, NSS_RESP_QUEUE);
        std::strcpy(r.uname, name);
        std::strcpy(r.privname, priv);
        r.uid = uid;
        return r;
    }
    void post(pam_userinfo r) { ASSERT_EQ(post_pam_userinfo(&r, PAM_REQ_QUEUE), 0); }
    // The next answer, or a zero record after the time-out.
    pam_userinfo next(int ms = 2000)
    {
        pam_userinfo a{};
        get_pam_userinfo(&a, NSS_RESP_QUEUE, answers, ms);
        return a;
    }
    std::string stderrText()
    {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string log = "/run/systemd/sim/palvend-test.log";
    std::unique_ptr<Process> daemon;
    int answers = -1;
};

TEST_F(PalvendTest, AnswersByteForByte)
{
    post(req(PAM_USER_ADD, 2, "alice", "priv-admin"));
    pam_userinfo added = next();
    pam_userinfo expect{};
    expect.msg_type = 128;
    expect.db_index = 2;
    expect.ret_code = 1;
    EXPECT_EQ(std::memcmp(&added, &expect, 216), 0);

    post(req(PAM_USER_GET_BY_UID, 2, "", "", 5000));
    pam_userinfo found = next();
    unsigned char raw[216] = {};
    raw[0] = 128;
    raw[4] = 2;
    raw[72] = 2;
    std::memcpy(raw + 76, "alice", 5);
    std::memcpy(raw + 144, "priv-admin", 10);
    raw[212] = 0x88; // 5000 = 0x1388, little-endian
    raw[213] = 0x13;
    EXPECT_EQ(std::memcmp(&found, raw, 216), 0);

    post(req(PAM_USER_DEL, 2, "alice"));
    EXPECT_EQ(next().ret_code, 3);
    post(req(9, 2, "x"));
    EXPECT_EQ(next().ret_code, -2);
    post(req(PAM_USER_GET_BY_NAME, 5, "x"));
    pam_userinfo bad = next();
    EXPECT_EQ(bad.ret_code, -1);
    EXPECT_EQ(bad.db_index, 0);
    EXPECT_NE(stderrText().find("radiusd add Index: 0, uname: alice, priv: priv-admin\n"),
              std::string::npos);
}

TEST_F(PalvendTest, RefusedRequestsGetNoAnswerAndTheDaemonGoesOn)
{
    pam_userinfo longName = req(PAM_USER_ADD, 2, "");
    std::memset(longName.uname, 'u', sizeof longName.uname);
    post(longName);
    pam_userinfo longPriv = req(PAM_USER_ADD, 2, "bob");
    std::memset(longPriv.privname, 'p', sizeof longPriv.privname);
    post(longPriv);
    // An answer FIFO outside the protocol's: served, but not answered.
    pam_userinfo elsewhere = req(PAM_USER_ADD, 2, "carol", "p");
    std::strcpy(elsewhere.resp_queue, "/tmp/evil");
    pam::createQueue("/tmp/evil");
    int evil = fifo_open("/tmp/evil", O_RDWR | O_NONBLOCK);
    post(elsewhere);
    pam_userinfo noNul = req(PAM_USER_ADD, 2, "dave", "p");
    std::memset(noNul.resp_queue, 'q', sizeof noNul.resp_queue);
    post(noNul);

    post(req(PAM_USER_GET_BY_NAME, 2, "carol"));
    pam_userinfo a = next();
    EXPECT_EQ(a.ret_code, 2); // the first answer to arrive is this one
    EXPECT_EQ(a.uid, 5000u);
    EXPECT_EQ(kill(daemon->pid(), 0), 0);
    char buf[216];
    EXPECT_EQ(read(evil, buf, sizeof buf), -1);
    fifo_close(evil);
    EXPECT_NE(
        stderrText().find("radiusd uname buffer overflow\nradiusd privname buffer overflow\n"),
        std::string::npos);
}

TEST_F(PalvendTest, PartialRequestIsDroppedAfterASecond)
{
    int w = fifo_open(PAM_REQ_QUEUE, O_WRONLY | O_NONBLOCK);
    pam_userinfo r = req(PAM_USER_ADD, 2, "erin", "p");
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(write(w, &r, 100), 100);
    const std::string dropped = "radiusd error fetching messages from queue /var/PAMNSSDQ \n";
    // Only a record sent after the drop starts a new one.
    ASSERT_TRUE(sim::waitUntil([&] { return stderrText().find(dropped) != std::string::npos; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    post(req(PAM_USER_ADD, 2, "frank", "p"));
    EXPECT_EQ(next().ret_code, 1);
    post(req(PAM_USER_GET_BY_UID, 2, "", "", 5000));
    pam_userinfo a = next();
    EXPECT_STREQ(a.uname, "frank");
    fifo_close(w);
}

} // namespace
