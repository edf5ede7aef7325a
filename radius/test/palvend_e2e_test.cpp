// palvend on the real FIFOs: raw records in, answers byte for byte out, and
// requests that get no answer.

#include <radius/pam_helper.hpp>
#include <sim/radius_platform.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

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

// Any local user may open "/var/NSSRADIUSQ" for reading and close it again
// between palvend's open of it and the write of an answer.
TEST_F(PalvendTest, ReadersThatCloseBeforeTheAnswerDoNotEndIt)
{
    fifo_close(answers);
    const std::string brokenPipe = " pam_helper.cpp : post pam userinfo failed for queue "
                                   "/var/NSSRADIUSQ : Broken pipe \n";
    // A reader has to close between palvend's open and its write: rounds of
    // attacks until one did (a loaded machine may need more than one).
    for (int round = 0; round < 20 && stderrText().find(brokenPipe) == std::string::npos; ++round)
    {
        std::vector<pid_t> attackers;
        for (int k = 0; k < 3; ++k)
        {
            pid_t p = fork();
            ASSERT_GE(p, 0);
            if (p == 0)
            {
                signal(SIGPIPE, SIG_IGN);
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(2);
                pam_userinfo r = req(PAM_USER_GET_BY_UID, 2, "", "", 5000);
                int requests = ::open(PAM_REQ_QUEUE, O_WRONLY | O_NONBLOCK);
                for (int i = 0; i < 3000; ++i)
                {
                    int fd = ::open(NSS_RESP_QUEUE, O_RDONLY | O_NONBLOCK);
                    if (write(requests, &r, sizeof r) < 0 && errno == EPIPE)
                        _exit(0); // palvend is gone
                    // Close after a varying moment.
                    for (volatile int spin = 0; spin < (i * 37) % 20000;)
                        spin = spin + 1;
                    ::close(fd);
                }
                _exit(0);
            }
            attackers.push_back(p);
        }
        for (pid_t p : attackers)
        {
            int st = 0;
            waitpid(p, &st, 0);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        }
        int st = 0;
        ASSERT_EQ(waitpid(daemon->pid(), &st, WNOHANG), 0) << "palvend ended, status " << st;
    }
    int st = 0;
    ASSERT_EQ(waitpid(daemon->pid(), &st, WNOHANG), 0) << "palvend ended, status " << st;
    // SIGPIPE ignored: bit 13 of the ignored-signal mask.
    std::ifstream status("/proc/" + std::to_string(daemon->pid()) + "/status");
    std::string line;
    unsigned long long ignored = 0;
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1)));
    // The attack did hit the moment: those answers were dropped with the
    // message of a failed post.
    EXPECT_NE(stderrText().find(brokenPipe), std::string::npos);

    answers = fifo_open(NSS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
    ASSERT_GE(answers, 0);
    // Drop what the attack left, then palvend still serves.
    while (next(200).msg_type != 0)
    {}
    post(req(PAM_USER_ADD, 2, "grace", "p"));
    EXPECT_EQ(next(5000).ret_code, 1);
}

// Unprivileged lookups' own FIFOs: answered through the directory, where a
// symbolic link leads nowhere.
TEST_F(PalvendTest, AnswersIntoFifosOfTheDirectoryButNotThroughLinks)
{
    const std::string dir = std::string(PAM_PRIVATE_DIR) + "/";
    const std::string own = dir + "0123456789abcdef";
    ASSERT_EQ(mkfifo(own.c_str(), 0600), 0);
    int fd = fifo_open(own.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pam_userinfo r = req(PAM_USER_ADD, 2, "hank", "p");
    std::strcpy(r.resp_queue, own.c_str());
    post(r);
    pam_userinfo a{};
    EXPECT_EQ(get_pam_userinfo(&a, own.c_str(), fd, 5000), 0);
    EXPECT_EQ(a.ret_code, 1);
    fifo_close(fd);

    // Links to the shared FIFO (read here) and to a root FIFO in "/var".
    const std::string rootFifo = std::string(NSS_RESP_QUEUE) + ".4242";
    ASSERT_EQ(mkfifo(rootFifo.c_str(), 0600), 0);
    int rootFd = fifo_open(rootFifo.c_str(), O_RDWR | O_NONBLOCK);
    for (const auto& [link, target] : {std::pair{dir + "fedcba9876543210", NSS_RESP_QUEUE},
                                       std::pair{dir + "00000000000000aa", rootFifo.c_str()}})
    {
        ASSERT_EQ(symlink(target, link.c_str()), 0);
        std::strcpy(r.resp_queue, link.c_str());
        post(r);
    }
    post(req(PAM_USER_GET_BY_NAME, 2, "hank"));
    EXPECT_EQ(next().ret_code, 2); // the first answer to arrive is this one
    EXPECT_EQ(get_pam_userinfo(&a, rootFifo.c_str(), rootFd, 200), 1);
    fifo_close(rootFd);
    ::unlink(rootFifo.c_str());
}

// Between palvend's check of a FIFO's name in the directory and its open,
// the FIFO's owner may swap it with a link to a root FIFO (renameat2
// RENAME_EXCHANGE); here a preloaded fstatat swaps right after the check,
// every time. The open does not follow the link: the answer reaches nobody.
TEST(PalvendAnswerFifo, ALinkSwappedInAfterTheCheckIsNotFollowed)
{
    const std::string dir = std::string(PAM_PRIVATE_DIR) + "/";
    const std::string own = "0123456789abcdef";
    const std::string link = "00000000000000bb";
    const std::string log = "/run/systemd/sim/palvend-swap.log";
    const std::string faults = "/run/systemd/sim/palvend-swap.faults";
    const std::string sanitizers = SANITIZER_PRELOAD;
    auto daemon = startPalvend(
        log, {"LD_PRELOAD=" + (sanitizers.empty() ? "" : sanitizers + ":") + FIFO_FAULTS_PATH,
              "SIM_SWAP_AFTER_STAT=" + own + ":" + link, "SIM_FAULT_LOG=" + faults});
    ASSERT_NE(daemon, nullptr);
    ASSERT_EQ(mkfifo((dir + own).c_str(), 0600), 0);
    ASSERT_EQ(chown((dir + own).c_str(), 65534, 65534), 0);
    const int ownFd = fifo_open((dir + own).c_str(), O_RDWR | O_NONBLOCK);
    const std::string rootFifo = std::string(NSS_RESP_QUEUE) + ".4243";
    ASSERT_EQ(mkfifo(rootFifo.c_str(), 0600), 0);
    const int rootFd = fifo_open(rootFifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(ownFd, 0);
    ASSERT_GE(rootFd, 0);
    ASSERT_EQ(symlink(rootFifo.c_str(), (dir + link).c_str()), 0);
    ASSERT_EQ(lchown((dir + link).c_str(), 65534, 65534), 0);

    pam_userinfo add{};
    add.msg_type = PAM_USER_ADD;
    add.db_index = 2;
    std::strcpy(add.resp_queue, (dir + own).c_str());
    std::strcpy(add.uname, "hank");
    ASSERT_EQ(post_pam_userinfo(&add, PAM_REQ_QUEUE), 0);
    // Answered after the add, into the root FIFO by its own name.
    pam_userinfo lookup = add;
    lookup.msg_type = PAM_USER_GET_BY_NAME;
    std::strcpy(lookup.resp_queue, rootFifo.c_str());
    ASSERT_EQ(post_pam_userinfo(&lookup, PAM_REQ_QUEUE), 0);

    pam_userinfo first{};
    ASSERT_EQ(get_pam_userinfo(&first, rootFifo.c_str(), rootFd, 5000), 0)
        << "the lookup's answer reached the root FIFO";
    EXPECT_EQ(first.ret_code, 2) << "the add's answer came through the link";
    EXPECT_STREQ(first.uname, "hank");
    char byte;
    EXPECT_EQ(read(ownFd, &byte, 1), -1) << "nor did it reach the swapped FIFO";
    std::stringstream swapped, text;
    swapped << std::ifstream(faults).rdbuf();
    EXPECT_EQ(swapped.str(), "swap " + own + " 0\n");
    text << std::ifstream(log).rdbuf();
    EXPECT_NE(text.str().find(" pam_helper.cpp : Opening queue: " + dir + own +
                              " failed : Too many levels of symbolic links\n"),
              std::string::npos)
        << text.str();
    fifo_close(ownFd);
    fifo_close(rootFd);
    ::unlink(rootFifo.c_str());
}

// What palvend finds at the directory's path becomes the directory (root's,
// mode 1733), emptied of what lookups killed before their end left.
TEST(PalvendStart, MakesTheDirectoryOfOwnAnswerFifosAndEmptiesIt)
{
    const std::string dir = PAM_PRIVATE_DIR;
    const std::vector<std::function<void()>> occupants = {
        [] {},
        [&] { std::ofstream(dir) << "x"; },
        [&] {
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
            ASSERT_EQ(mkfifo((dir + "/0123456789abcdef").c_str(), 0600), 0);
            std::ofstream(dir + "/file") << "x";
            ASSERT_EQ(symlink("/var/PAMNSSDQ", (dir + "/link").c_str()), 0);
            ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
        },
    };
    for (size_t k = 0; k < occupants.size(); ++k)
    {
        std::filesystem::remove_all(dir);
        occupants[k]();
        auto daemon = startPalvend("/run/systemd/sim/palvend-dir.log");
        ASSERT_NE(daemon, nullptr);
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0) << k;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << k;
        EXPECT_EQ(st.st_mode & 07777, 01733u) << k;
        EXPECT_EQ(st.st_uid, 0u) << k;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << k;
    }
}

// Leftovers a killed root lookup leaves: its own answer FIFO.
TEST(PalvendStart, RemovesLeftoverRootAnswerFifosOnly)
{
    struct Entry
    {
        std::string name;
        bool fifo;
        uid_t owner;
        bool removed;
    };
    const Entry entries[] = {
        {"/var/NSSRADIUSQ.4711", true, 0, true},    {"/var/NSSRADIUSQ.12", true, 0, true},
        {"/var/NSSRADIUSQ.88", true, 65534, false}, {"/var/NSSRADIUSQ.99", false, 0, false},
        {"/var/NSSRADIUSQ.7a", true, 0, false},     {"/var/NSSRADIUSQ.", true, 0, false},
    };
    for (const auto& e : entries)
    {
        if (e.fifo)
            ASSERT_EQ(mkfifo(e.name.c_str(), 0600), 0) << e.name;
        else
            std::ofstream(e.name) << "x";
        ASSERT_EQ(chown(e.name.c_str(), e.owner, e.owner), 0);
    }
    auto daemon = startPalvend("/run/systemd/sim/palvend-start.log");
    ASSERT_NE(daemon, nullptr);
    for (const auto& e : entries)
    {
        struct stat st;
        EXPECT_EQ(lstat(e.name.c_str(), &st) != 0, e.removed) << e.name;
        ::unlink(e.name.c_str());
    }
}

// Something else at the request path is replaced by the FIFO, and palvend
// serves requests on it without spinning.
TEST(PalvendStart, RequestPathThatIsNotAFifoIsReplaced)
{
    const std::string log = "/run/systemd/sim/palvend-path.log";
    std::ofstream("/var/elsewhere") << "keep me";
    const std::vector<std::function<void()>> occupants = {
        [] { std::ofstream("/var/PAMNSSDQ") << std::string(500, 'r'); },
        [] { ASSERT_EQ(symlink("/var/elsewhere", "/var/PAMNSSDQ"), 0); },
        [] { ASSERT_EQ(mkdir("/var/PAMNSSDQ", 0755), 0); },
    };
    for (size_t k = 0; k < occupants.size(); ++k)
    {
        std::filesystem::remove("/var/PAMNSSDQ");
        occupants[k]();
        Process daemon(PALVEND_PATH, log);
        struct stat st
        {};
        ASSERT_TRUE(sim::waitUntil([&] {
            return lstat(PAM_REQ_QUEUE, &st) == 0 && S_ISFIFO(st.st_mode) && palvendListens();
        })) << k;
        EXPECT_EQ(st.st_mode & 07777, 0757u);
        pam::createQueue(NSS_RESP_QUEUE);
        int answers = fifo_open(NSS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
        pam_userinfo r{};
        r.msg_type = PAM_USER_ADD;
        r.db_index = 2;
        std::strcpy(r.resp_queue, NSS_RESP_QUEUE);
        std::strcpy(r.uname, "ivan");
        ASSERT_EQ(post_pam_userinfo(&r, PAM_REQ_QUEUE), 0);
        pam_userinfo a{};
        EXPECT_EQ(get_pam_userinfo(&a, NSS_RESP_QUEUE, answers, 5000), 0);
        EXPECT_EQ(a.ret_code, 1) << k;
        fifo_close(answers);
        daemon.stop();
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find("error fetching"), std::string::npos) << k;
    }
    std::ifstream kept("/var/elsewhere");
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
}

} // namespace
