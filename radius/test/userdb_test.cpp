// palvend's databases: uid order and wrap, the ring, updates, purges,
// deletes and every answer code.

#include <palvend/daemon.hpp>
#include <palvend/userdb.hpp>

#include <sim/temp_dir.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

using palvend::UserDb;

// The record is zeroed first; names are copied with memcpy up to the field size, so a name of the
// field's size or longer fills it with no terminating NUL.
pam_userinfo request(uint32_t type, int db, const std::string& name = "",
                     const std::string& priv = "", uint32_t uid = 0)
{
    pam_userinfo r{};
    r.msg_type = type;
    r.db_index = db;
    std::strcpy(r.resp_queue, NSS_RESP_QUEUE);
    std::memcpy(r.uname, name.c_str(), std::min(name.size(), sizeof r.uname));
    std::memcpy(r.privname, priv.c_str(), std::min(priv.size(), sizeof r.privname));
    r.uid = uid;
    return r;
}

// A missing answer is recorded as a test failure and a zeroed record comes back, so later checks
// fail on values instead of throwing.
pam_userinfo answer(UserDb& db, const pam_userinfo& r)
{
    auto out = db.handle(r);
    EXPECT_TRUE(out.answer.has_value());
    return out.answer.value_or(pam_userinfo{});
}

TEST(UserDb, AddsGetUidsInOrderAndLookupsFindThem)
{
    UserDb db;
    auto a = answer(db, request(PAM_USER_ADD, 2, "alice", "priv-admin"));
    EXPECT_EQ(a.msg_type, PAM_USER_RESP);
    // An add answers with code 1.
    EXPECT_EQ(a.ret_code, 1);
    EXPECT_EQ(a.db_index, 2);
    // A new user's answer carries no entry.
    const userdb_entry none{};
    EXPECT_EQ(std::memcmp(a.uname, &none, sizeof none), 0);
    answer(db, request(PAM_USER_ADD, 2, "bob", "priv-user"));
    // Database 2 hands out uids from 5000 upward in slot order.
    EXPECT_EQ(db.slot(2, 0).uid, 5000u);
    EXPECT_EQ(db.slot(2, 1).uid, 5001u);

    auto byUid = answer(db, request(PAM_USER_GET_BY_UID, 2, "", "", 5001));
    // A found lookup answers with code 2 and the entry, and the answer's resp_queue is cleared.
    EXPECT_EQ(byUid.ret_code, 2);
    EXPECT_STREQ(byUid.uname, "bob");
    EXPECT_STREQ(byUid.privname, "priv-user");
    EXPECT_EQ(byUid.uid, 5001u);
    EXPECT_EQ(byUid.resp_queue[0], '\0');

    auto byName = answer(db, request(PAM_USER_GET_BY_NAME, 2, "alice"));
    EXPECT_EQ(byName.ret_code, 2);
    EXPECT_EQ(byName.uid, 5000u);
}

// Sixteen adds fill the ring, so next_slot wraps to 0; the seventeenth replaces slot 0 with uid
// 2000 + 16 = 2016 and u0 is then not found.
TEST(UserDb, SeventeenthAddReplacesTheOldestAndUidsWrap)
{
    UserDb db;
    for (int i = 0; i < 16; ++i)
        answer(db, request(PAM_USER_ADD, 0, "u" + std::to_string(i), "p"));
    EXPECT_EQ(db.control(0).next_slot, 0);
    answer(db, request(PAM_USER_ADD, 0, "new", "p"));
    EXPECT_STREQ(db.slot(0, 0).uname, "new");
    EXPECT_EQ(db.slot(0, 0).uid, 2016u);
    EXPECT_EQ(answer(db, request(PAM_USER_GET_BY_NAME, 0, "u0")).ret_code, -3);

    // Adds 18 through 1000 bring the total to 1000, giving uids 2000 to 2999, so next_uid wraps
    // back to 2000.
    for (int i = 17; i < 1000; ++i)
        answer(db, request(PAM_USER_ADD, 0, "w" + std::to_string(i), "p"));
    EXPECT_EQ(db.control(0).next_uid, 2000); // 2999 was handed out last
    answer(db, request(PAM_USER_ADD, 0, "again", "p"));
    EXPECT_EQ(answer(db, request(PAM_USER_GET_BY_NAME, 0, "again")).uid, 2000u);
}

TEST(UserDb, UpdateKeepsSlotAndUidAndAnswersTheEntry)
{
    UserDb db;
    answer(db, request(PAM_USER_ADD, 2, "alice", "a-very-long-privilege"));
    // A second add of a known name is an update: code 1, but the answer carries the entry with its
    // old uid.
    auto u = answer(db, request(PAM_USER_ADD, 2, "alice", "priv-x"));
    EXPECT_EQ(u.ret_code, 1);
    EXPECT_STREQ(u.uname, "alice");
    EXPECT_EQ(u.uid, 5000u);
    // The old text is cleared, not overwritten in part.
    EXPECT_EQ(std::string(db.slot(2, 0).privname, 21),
              std::string("priv-x") + std::string(15, '\0'));
    // An update moves neither the ring position nor the uid counter.
    EXPECT_EQ(db.control(2).next_slot, 1);
    EXPECT_EQ(db.control(2).next_uid, 5001);
}

// Each add purges the name from the other databases, so only the database of the latest add still
// finds it.
TEST(UserDb, AddPurgesTheNameFromTheOtherDatabases)
{
    UserDb db;
    answer(db, request(PAM_USER_ADD, 0, "carol", "p"));
    answer(db, request(PAM_USER_ADD, 1, "carol", "p"));
    answer(db, request(PAM_USER_ADD, 2, "carol", "p"));
    EXPECT_EQ(answer(db, request(PAM_USER_GET_BY_NAME, 0, "carol")).ret_code, -3);
    EXPECT_EQ(answer(db, request(PAM_USER_GET_BY_NAME, 1, "carol")).ret_code, -3);
    EXPECT_EQ(answer(db, request(PAM_USER_GET_BY_NAME, 2, "carol")).ret_code, 2);
}

TEST(UserDb, DeleteFreesTheSlotOnce)
{
    UserDb db;
    answer(db, request(PAM_USER_ADD, 1, "dave", "p"));
    // A delete answers with code 3 and clears the slot; a second delete of the same name is a
    // miss, -3.
    EXPECT_EQ(answer(db, request(PAM_USER_DEL, 1, "dave")).ret_code, 3);
    EXPECT_EQ(db.slot(1, 0).uname[0], '\0');
    EXPECT_EQ(answer(db, request(PAM_USER_DEL, 1, "dave")).ret_code, -3);
    // Deletes leave free slots that the ring only reuses in turn.
    answer(db, request(PAM_USER_ADD, 1, "erin", "p"));
    EXPECT_STREQ(db.slot(1, 1).uname, "erin");
}

TEST(UserDb, AnswerCodes)
{
    struct Case
    {
        pam_userinfo req;
        int code;
        int db;
    };
    UserDb db;
    pam_userinfo unterminated = request(PAM_USER_GET_BY_NAME, 2);
    std::memset(unterminated.uname, 'x', sizeof unterminated.uname);
    // -1 is an index outside the databases, answered with index 0; -2 is an unknown message type,
    // answered with its own index; -3 is every miss, including empty, 67-character and
    // unterminated names.
    const Case cases[] = {
        {request(PAM_USER_GET_BY_NAME, 3, "a"), -1, 0},
        {request(PAM_USER_GET_BY_NAME, -1, "a"), -1, 0},
        {request(7, 2, "a"), -2, 2},
        {request(0, 1, "a"), -2, 1},
        {request(PAM_USER_GET_BY_UID, 2, "", "", 0), -3, 2}, // free slots hold uid 0
        {request(PAM_USER_GET_BY_NAME, 2, ""), -3, 2},
        {request(PAM_USER_GET_BY_NAME, 2, std::string(67, 'n')), -3, 2},
        {unterminated, -3, 2},
        {request(PAM_USER_DEL, 0, ""), -3, 0},
    };
    for (const auto& c : cases)
    {
        auto a = answer(db, c.req);
        EXPECT_EQ(a.msg_type, PAM_USER_RESP);
        EXPECT_EQ(a.ret_code, c.code) << c.req.msg_type << " " << c.req.db_index;
        EXPECT_EQ(a.db_index, c.db);
    }
}

// A client tells its own "not found" from the answer to another lookup by
// the name or uid in it; the other fields stay zero.
TEST(UserDb, NotFoundNamesWhatWasAsked)
{
    UserDb db;
    answer(db, request(PAM_USER_ADD, 2, "alice", "priv-admin"));
    pam_userinfo unterminated = request(PAM_USER_GET_BY_NAME, 2);
    std::memset(unterminated.uname, 'x', sizeof unterminated.uname);
    pam_userinfo byName{}, byUid{}, none{};
    byName.msg_type = byUid.msg_type = none.msg_type = PAM_USER_RESP;
    byName.db_index = byUid.db_index = none.db_index = 2;
    byName.ret_code = byUid.ret_code = none.ret_code = -3;
    std::strcpy(byName.uname, "zed");
    byUid.uid = 5123;
    // A by-name miss echoes only the name and a by-uid miss only the uid; an unterminated name or
    // a delete miss echoes nothing, and the request's privilege and other fields are never copied.
    const std::pair<pam_userinfo, pam_userinfo> cases[] = {
        {request(PAM_USER_GET_BY_NAME, 2, "zed", "priv-x", 77), byName},
        {request(PAM_USER_GET_BY_UID, 2, "alice", "priv-x", 5123), byUid},
        {unterminated, none},
        {request(PAM_USER_DEL, 2, "zed", "", 5123), none},
    };
    for (const auto& [req, expected] : cases)
    {
        auto a = answer(db, req);
        EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0) << req.msg_type << " " << a.uname;
    }
}

TEST(UserDb, MissedLookupByNameAsksForTheProbe)
{
    UserDb db;
    // Only a by-name miss sets probe, holding the missed name; a by-uid miss leaves it empty.
    EXPECT_EQ(db.handle(request(PAM_USER_GET_BY_NAME, 2, "zed")).probe, "zed");
    EXPECT_FALSE(db.handle(request(PAM_USER_GET_BY_UID, 2, "", "", 5)).probe);
}

TEST(UserDb, OverlongNamesInAnAddGetNoAnswerAndChangeNothing)
{
    UserDb db;
    // A 67-character name and privilege still fit, so this add takes slot 0 and next_slot 1
    // afterwards shows the two rejected adds took none.
    answer(db, request(PAM_USER_ADD, 2, std::string(67, 'a'), std::string(67, 'p')));
    pam_userinfo badName = request(PAM_USER_ADD, 2, "x", "p");
    std::memset(badName.uname, 'u', sizeof badName.uname);
    pam_userinfo badPriv = request(PAM_USER_ADD, 2, "y", "");
    std::memset(badPriv.privname, 'p', sizeof badPriv.privname);
    // stderr is captured to check both messages, in order.
    testing::internal::CaptureStderr();
    auto a = db.handle(badName);
    auto b = db.handle(badPriv);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.answer);
    EXPECT_FALSE(b.answer);
    EXPECT_EQ(err, "radiusd uname buffer overflow\nradiusd privname buffer overflow\n");
    EXPECT_EQ(db.control(2).next_slot, 1);
    EXPECT_EQ(db.slot(2, 1).uname[0], '\0');
}

// A read that fails for good (here: the end of a regular file) must not
// become a busy loop: the next attempt waits a second.
TEST(PalvendLoop, AFailedReadWaitsASecondBeforeTheNext)
{
    sim::TempDir dir{"palvend-loop"};
    const std::string path = dir.path() + "/PAMNSSDQ";
    // An empty regular file makes every read return end of file at once.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    ASSERT_GE(fd, 0);
    UserDb db;
    testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    // Two failed reads taking at least 1990 ms means each one waits about a second, not only a
    // later one.
    palvend::serveOne(db, fd, path.c_str(), -1);
    palvend::serveOne(db, fd, path.c_str(), -1);
    auto took = std::chrono::steady_clock::now() - start;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(took, std::chrono::milliseconds(1990));
    // Each failure prints the queue path followed by a space before the newline.
    const std::string msg = "radiusd error fetching messages from queue " + path + " \n";
    EXPECT_EQ(err, msg + msg);
    close(fd);
}

} // namespace
