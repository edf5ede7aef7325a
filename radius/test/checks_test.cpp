// Input checks: which answer FIFOs palvend writes to, which records the
// clients take as their answer, group-name matching and the passwd fill.

#include <ostrel/answer_checks.hpp>
#include <palvend/answer_queues.hpp>
#include <kelsor/group_match.hpp>
#include <ostrel/passwd_entry.hpp>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace
{

// Each case is copied into a zeroed field one byte shorter than PAM_QUEUE_LEN, so it is always a
// terminated string. The cases show what passes: the three fixed FIFOs, and a NSSRADIUSQ name
// followed by a dot and digits only. An empty suffix fails, and so does a letter in it, 11 digits,
// another name, another directory, a ".." or an empty string.
TEST(AnswerQueues, OnlyTheProtocolsFifosAndOwnForms)
{
    struct Case
    {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"/var/NSSRADIUSQ", true},
        {"/var/DELPAMQ", true},
        {"/var/PAMRADIUSQ", true},
        {"/var/NSSRADIUSQ.1234", true},
        {"/var/NSSRADIUSQ.", false},
        {"/var/NSSRADIUSQ.12a", false},
        {"/var/NSSRADIUSQ.12345678901", false},
        {"/var/PAMNSSDQ", false},
        {"/etc/passwd", false},
        {"/var/NSSRADIUSQ/../x", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        // Zero-filling first and copying at most sizeof field - 1 bytes leaves the last byte of
        // the field NUL even for a name that fills it.
        char field[PAM_QUEUE_LEN] = {};
        std::strncpy(field, c.name.c_str(), sizeof field - 1);
        EXPECT_EQ(palvend::isAnswerQueue(field), c.ok) << c.name;
    }
    // A field with no NUL anywhere in its PAM_QUEUE_LEN bytes must be rejected, not read past its
    // end.
    char full[PAM_QUEUE_LEN];
    std::memset(full, 'a', sizeof full);
    EXPECT_FALSE(palvend::isAnswerQueue(full));
}

// A private answer FIFO is PAM_PRIVATE_DIR, a slash and exactly 16 lowercase hex digits. 15 or 17
// digits fail, and so do uppercase digits, "..", a trailing slash, a missing slash or another
// directory. privateAnswerName returns a pointer to those 16 characters. isAnswerQueue rejects
// every one of these names, so private FIFOs are recognised only through privateAnswerName.
TEST(AnswerQueues, PrivateFifosByTheirNameForm)
{
    const std::string dir = std::string(PAM_PRIVATE_DIR) + "/";
    struct Case
    {
        std::string name;
        const char* inside;
    };
    const Case cases[] = {
        {dir + "0123456789abcdef", "0123456789abcdef"},
        {dir + "0123456789abcde", nullptr},
        {dir + "0123456789abcdef0", nullptr},
        {dir + "0123456789ABCDEF", nullptr},
        {dir + "../NSSRADIUSQ.12", nullptr},
        {dir + "0123456789abcde/", nullptr},
        {std::string(PAM_PRIVATE_DIR) + "x0123456789abcdef", nullptr},
        {"/var/NSSRADIUSQ.e/0123456789abcdef", nullptr},
        {dir, nullptr},
        {std::string(PAM_PRIVATE_DIR), nullptr},
    };
    for (const auto& c : cases)
    {
        char field[PAM_QUEUE_LEN] = {};
        std::strncpy(field, c.name.c_str(), sizeof field - 1);
        const char* inside = palvend::privateAnswerName(field);
        // A null result is shown as "-" on both sides, so no std::string is built from a null
        // pointer and a mismatch still prints readably.
        EXPECT_EQ(inside ? std::string(inside) : "-", c.inside ? c.inside : "-") << c.name;
        EXPECT_FALSE(palvend::isAnswerQueue(field)) << c.name;
    }
    char full[PAM_QUEUE_LEN];
    std::memset(full, 'a', sizeof full);
    // The directory prefix is followed by 'a' to the end of the field with no terminator; the name
    // must be rejected without reading past the field.
    std::memcpy(full, dir.data(), dir.size());
    EXPECT_EQ(palvend::privateAnswerName(full), nullptr);
}

// Builds a by-name lookup request for `name`; strcpy needs name to fit in uname.
pam_userinfo byName(const char* name)
{
    pam_userinfo r{};
    r.msg_type = PAM_USER_GET_BY_NAME;
    r.db_index = 2;
    std::strcpy(r.uname, name);
    return r;
}

// Builds the answer this test treats as "found": ret_code 2, the same db_index as the request,
// privilege "priv-admin" and the given uid.
pam_userinfo found(const char* name, uint32_t uid)
{
    pam_userinfo a{};
    a.msg_type = PAM_USER_RESP;
    a.db_index = 2;
    a.ret_code = 2;
    std::strcpy(a.uname, name);
    std::strcpy(a.privname, "priv-admin");
    a.uid = uid;
    return a;
}

TEST(AnswerChecks, LookupTakesOnlyItsOwnWellFormedAnswer)
{
    const pam_userinfo req = byName("alice");
    // The request names no uid, so the answer's own uid decides whether it is accepted: 5003
    // passes, while 0 and 6000 fail.
    EXPECT_TRUE(ostrel::answersLookup(req, found("alice", 5003)));
    EXPECT_FALSE(ostrel::answersLookup(req, found("bob", 5003)));
    EXPECT_FALSE(ostrel::answersLookup(req, found("alice", 0))); // forged root
    EXPECT_FALSE(ostrel::answersLookup(req, found("alice", 6000)));
    pam_userinfo wrongDb = found("alice", 5003);
    wrongDb.db_index = 0;
    EXPECT_FALSE(ostrel::answersLookup(req, wrongDb));
    pam_userinfo notResp = found("alice", 5003);
    notResp.msg_type = 2;
    EXPECT_FALSE(ostrel::answersLookup(req, notResp));
    pam_userinfo open = found("alice", 5003);
    // privname is filled with 'p' across its whole size, leaving no terminator; such an answer is
    // refused.
    std::memset(open.privname, 'p', sizeof open.privname);
    EXPECT_FALSE(ostrel::answersLookup(req, open));
    // "Not found" only for what was asked.
    pam_userinfo missing{};
    missing.msg_type = PAM_USER_RESP;
    missing.db_index = 2;
    missing.ret_code = -3;
    EXPECT_FALSE(ostrel::answersLookup(req, missing));
    std::strcpy(missing.uname, "alice");
    EXPECT_TRUE(ostrel::answersLookup(req, missing));
    std::strcpy(missing.uname, "bob");
    EXPECT_FALSE(ostrel::answersLookup(req, missing));

    pam_userinfo uidReq{};
    uidReq.msg_type = PAM_USER_GET_BY_UID;
    uidReq.db_index = 2;
    uidReq.uid = 5003;
    // For a by-uid request the name in the answer does not matter; only the uid has to equal the
    // one asked for.
    EXPECT_TRUE(ostrel::answersLookup(uidReq, found("anyone", 5003)));
    EXPECT_FALSE(ostrel::answersLookup(uidReq, found("anyone", 5004)));
    // A not-found answer to a by-uid request must carry the requested uid; 5004 is refused and
    // 5003 accepted.
    pam_userinfo noUid{};
    noUid.msg_type = PAM_USER_RESP;
    noUid.db_index = 2;
    noUid.ret_code = -3;
    noUid.uid = 5004;
    EXPECT_FALSE(ostrel::answersLookup(uidReq, noUid));
    noUid.uid = 5003;
    EXPECT_TRUE(ostrel::answersLookup(uidReq, noUid));

    // What palvend answers other requests that named the same FIFO.
    for (int32_t code : {1, 3, -1, -2})
    {
        pam_userinfo other = found("alice", 5003);
        other.ret_code = code;
        EXPECT_FALSE(ostrel::answersLookup(req, other)) << code;
        // uid is set to the requested 5003 so that only the ret_code can cause the refusal in the
        // by-uid check.
        other.uid = 5003;
        EXPECT_FALSE(ostrel::answersLookup(uidReq, other)) << code;
        pam_userinfo empty{};
        empty.msg_type = PAM_USER_RESP;
        empty.db_index = 2;
        empty.ret_code = code;
        EXPECT_FALSE(ostrel::answersLookup(req, empty)) << code;
    }
}

TEST(AnswerChecks, AddTakesANewOrItsOwnUpdatedEntry)
{
    pam_userinfo req = byName("alice");
    req.msg_type = PAM_USER_ADD;
    // For an add, ret_code 1 with an empty name is taken as the answer for a newly added entry.
    pam_userinfo added{};
    added.msg_type = PAM_USER_RESP;
    added.db_index = 2;
    added.ret_code = 1;
    EXPECT_TRUE(ostrel::answersAdd(req, added));
    // ret_code 1 that carries a name is accepted only when that name is the one being added, so
    // "bob" is refused for "alice".
    pam_userinfo updated = found("alice", 5000);
    updated.ret_code = 1;
    EXPECT_TRUE(ostrel::answersAdd(req, updated));
    updated = found("bob", 5000);
    updated.ret_code = 1;
    EXPECT_FALSE(ostrel::answersAdd(req, updated));
    // Every other ret_code is refused for an add, including 2 and -3, which lookups accept.
    for (int32_t code : {2, 3, -1, -2, -3})
    {
        pam_userinfo other = added;
        other.ret_code = code;
        EXPECT_FALSE(ostrel::answersAdd(req, other)) << code;
    }
}

// A match counts only when it is not joined to letters, digits, '.' or '-' on either side.
// Separators such as '=', ':', ',' and space do mark a whole word. In "sysadmins admins" the
// embedded hit is skipped and the later whole word still matches. An empty word never matches, and
// empty text matches nothing.
TEST(GroupMatch, WholeWordsOnly)
{
    struct Case
    {
        const char* text;
        const char* word;
        bool ok;
    };
    const Case cases[] = {
        {"admins", "admins", true},
        {"Class=admins", "admins", true},
        {"groups: admins, users", "admins", true},
        {"sysadmins", "admins", false},
        {"admins2", "admins", false},
        {"my.admins", "admins", false},
        {"admins-x", "admins", false},
        {"sysadmins admins", "admins", true},
        {"anything", "", false},
        {"", "admins", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kelsor::containsWord(c.text, c.word), c.ok) << c.text << " / " << c.word;
    // underConfig accepts the configuration path itself or a path below it after a '/'. A sibling
    // such as "/r/Radius2" that only shares the prefix is rejected, and so is a parent.
    EXPECT_TRUE(kelsor::underConfig("/r/Radius", "/r/Radius"));
    EXPECT_TRUE(kelsor::underConfig("/r/Radius/map1", "/r/Radius"));
    EXPECT_FALSE(kelsor::underConfig("/r/Radius2/map1", "/r/Radius"));
    EXPECT_FALSE(kelsor::underConfig("/r", "/r/Radius"));
}

TEST(PasswdEntry, FillsInsideTheBufferOrAsksForALargerOne)
{
    pam_userinfo a = found("alice", 5003);
    passwd pw{};
    int err = -1;
    // Six bytes hold only "alice" and its NUL, so the fill asks for a larger buffer with
    // NSS_STATUS_TRYAGAIN and ERANGE.
    char small[6];
    EXPECT_EQ(ostrel::fillPasswd(a, &pw, small, sizeof small, &err), NSS_STATUS_TRYAGAIN);
    EXPECT_EQ(err, ERANGE);
    // name 6 + privilege 11 + gecos 1 + home 2 + shell 8
    char exact[28];
    EXPECT_EQ(ostrel::fillPasswd(a, &pw, exact, sizeof exact, &err), NSS_STATUS_SUCCESS);
    EXPECT_EQ(err, 0);
    EXPECT_STREQ(pw.pw_name, "alice");
    // The strings are laid out inside the caller's buffer in order: the name at offset 0, and the
    // privilege, used as pw_passwd, right after its NUL at offset 6.
    EXPECT_EQ(pw.pw_name, exact);
    EXPECT_STREQ(pw.pw_passwd, "priv-admin");
    EXPECT_EQ(pw.pw_passwd, exact + 6);
    EXPECT_EQ(pw.pw_uid, 5003u);
    EXPECT_EQ(pw.pw_gid, 10u);
    EXPECT_STREQ(pw.pw_dir, "/");
    EXPECT_STREQ(pw.pw_shell, "/bin/sh");
    // One byte short of 28 fails again, so 28 is exactly the smallest buffer that works.
    EXPECT_EQ(ostrel::fillPasswd(a, &pw, exact, sizeof exact - 1, &err), NSS_STATUS_TRYAGAIN);
}

} // namespace
