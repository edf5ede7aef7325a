/*
 * C entry points that add a name to palvend's RADIUS database and remove a name from every other
 * database. Adding goes through callPalvend, with a FIFO made for that call. Deleting posts one
 * request per database and opens the shared DEL_RESP_QUEUE again for each one. Messages go to
 * standard output.
 */
#include <ostrel/answer_checks.hpp>
#include <ostrel/answer_queue.hpp>
#include "nss_ostrel.hpp"
#include "palvend_call.hpp"
#include <radius/pam_helper.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int answerTimeoutMs = 1000;

void sayOnStdout(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
}

} // namespace

extern "C" int Add_Radius_User(const char* uname)
{
    // A name of PAM_NAME_LEN bytes or more leaves no room for its NUL in req.uname, so it is
    // refused before any request is sent.
    if (!uname || std::strlen(uname) >= PAM_NAME_LEN)
    {
        puts("Buffer Overflow");
        return -1;
    }
    pam_userinfo req{};
    req.msg_type = PAM_USER_ADD;
    req.db_index = PAM_RADIUS_DB;
    std::strcpy(req.uname, uname);
    pam_userinfo answer{};
    const ostrel::CallTexts texts{" " __FILE_NAME__ " :", "openig", false, sayOnStdout};
    if (ostrel::callPalvend(req, answer, ostrel::answersAdd, texts) != NSS_STATUS_SUCCESS)
        return -1;
    // Returns 0 only for an answer of PAM_RET_ADDED; a failed call or any other code gives -1.
    return answer.ret_code == PAM_RET_ADDED ? 0 : -1;
}

extern "C" void remove_otherdb_pam_user(const char* uname, int index)
{
    if (!uname)
        return;
    // An index outside 0 to PAM_DB_COUNT-1 skips no database.
    for (int db = 0; db < PAM_DB_COUNT; ++db)
    {
        if (db == index)
            continue;
        pam_userinfo req{};
        req.msg_type = PAM_USER_DEL;
        req.db_index = db;
        std::strcpy(req.resp_queue, DEL_RESP_QUEUE);
        // Copying at most PAM_NAME_LEN-1 bytes leaves the last byte zero from req{}, so a longer
        // name is cut short.
        std::strncpy(req.uname, uname, PAM_NAME_LEN - 1);
        ostrel::AnswerQueue queue(DEL_RESP_QUEUE);
        if (!queue.isOpen())
            return;
        pam_userinfo answer{};
        // Every failure returns, so the databases after it are not asked.
        switch (queue.exchange(req, answer, answerTimeoutMs, ostrel::answersDelete))
        {
            case ostrel::Exchange::postFailed:
                printf(" %s : error opening queue %s \n", __FILE_NAME__, PAM_REQ_QUEUE);
                return;
            case ostrel::Exchange::noAnswer:
                printf(" %s : error getting from queue :%s \n", __FILE_NAME__, DEL_RESP_QUEUE);
                return;
            case ostrel::Exchange::answered: break;
        }
        if (answer.ret_code == PAM_RET_DELETED)
            puts("User found in other database and deleted ");
        else if (answer.ret_code == PAM_RET_NOT_FOUND)
            printf("PAM User: %s : not found\n", req.uname);
        else
            printf("PAM user return code not valid: %d\n", answer.ret_code);
    }
}
