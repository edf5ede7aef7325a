#include <ostrel/answer_checks.hpp>
#include <ostrel/answer_queue.hpp>
#include <radius/kelsor_binding.hpp>
#include "nss_ostrel.hpp"
#include <radius/pam_helper.hpp>
#include <ostrel/passwd_entry.hpp>
#include <radius/report.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{

using ostrel::AnswerQueue;
using ostrel::Exchange;

constexpr int answerTimeoutMs = 1000;
constexpr int probeWaitSeconds = 2;

pam_userinfo lookupRequest(uint32_t type)
{
    pam_userinfo req{};
    req.msg_type = type;
    req.db_index = 2;
    return req;
}

nss_status notFound(int* errnop)
{
    *errnop = ENOENT;
    return NSS_STATUS_NOTFOUND;
}

void sleepSeconds(int s)
{
    timespec ts{s, 0};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR)
    {}
}

} // namespace

extern "C" enum nss_status _nss_ostrel_getpwnam_r(const char* name, struct passwd* pwd, char* buf,
                                                  size_t buflen, int* errnop)
{
    if (!name || !*name)
        return notFound(errnop);
    pam::QuietScope quiet;
    if (!pam::radiusEnabled())
        return notFound(errnop);
    if (std::strlen(name) >= PAM_NAME_LEN)
    {
        pam::warn("radius_getpwnam uname buffer overflow\n");
        return NSS_STATUS_UNAVAIL;
    }
    pam_userinfo req = lookupRequest(PAM_USER_GET_BY_NAME);
    std::strcpy(req.uname, name);
    pam_userinfo answer{};
    {
        AnswerQueue queue;
        if (!queue.isOpen())
        {
            pam::warn("radius_getpwnam error openig queue %s \n", NSS_RESP_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
        std::strcpy(req.resp_queue, queue.path());
        if (queue.exchange(req, answer, answerTimeoutMs, ostrel::answersLookup) ==
            Exchange::postFailed)
        {
            pam::warn("radius_getpwnam error post queue %s \n", PAM_REQ_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
    }
    if (answer.msg_type != PAM_USER_RESP)
    {
        pam::warn("radius_getpwnam Error: Not a PAM resp_qones\n");
        return NSS_STATUS_UNAVAIL;
    }
    if (answer.ret_code == -3)
    {
        // palvend probes the RADIUS server for the name now and may add it.
        sleepSeconds(probeWaitSeconds);
        AnswerQueue queue;
        if (!queue.isOpen())
        {
            pam::warn("radius_getpwnam error openig queue %s \n", PAM_REQ_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
        std::strcpy(req.resp_queue, queue.path());
        if (queue.exchange(req, answer, answerTimeoutMs, ostrel::answersLookup) ==
            Exchange::postFailed)
        {
            pam::warn("radius_getpwnam error openig queue %s \n", PAM_REQ_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
        if (answer.msg_type != PAM_USER_RESP)
        {
            pam::warn("radius_getpwnam Error: Not a PAM resp_qones\n");
            return NSS_STATUS_UNAVAIL;
        }
        if (answer.ret_code != 2)
        {
            pam::warn("radius_getpwnam PAM User: %s : not found\n", name);
            return notFound(errnop);
        }
    }
    else if (answer.ret_code != 2)
    {
        pam::warn("radius_getpwnam PAM user return code not valid: %d\n", answer.ret_code);
        return NSS_STATUS_UNAVAIL;
    }
    return ostrel::fillPasswd(answer, pwd, buf, buflen, errnop);
}

extern "C" enum nss_status _nss_ostrel_getpwuid_r(uid_t uid, struct passwd* pwd, char* buf,
                                                  size_t buflen, int* errnop)
{
    pam::QuietScope quiet;
    if (!pam::radiusEnabled())
        return notFound(errnop);
    pam_userinfo req = lookupRequest(PAM_USER_GET_BY_UID);
    req.uid = uid;
    pam_userinfo answer{};
    {
        AnswerQueue queue;
        if (!queue.isOpen())
        {
            pam::warn("radius_getpwuid error openig queue %s \n", NSS_RESP_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
        std::strcpy(req.resp_queue, queue.path());
        if (queue.exchange(req, answer, answerTimeoutMs, ostrel::answersLookup) ==
            Exchange::postFailed)
        {
            pam::warn("radius_getpwuid error post queue %s \n", PAM_REQ_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
    }
    if (answer.msg_type != PAM_USER_RESP)
    {
        pam::warn("radius_getpwuid Error: Not a PAM resp_qones\n");
        return NSS_STATUS_UNAVAIL;
    }
    if (answer.ret_code == -3)
        return notFound(errnop);
    if (answer.ret_code != 2)
    {
        pam::warn("radius_getpwuid PAM user return code not valid: %d\n", answer.ret_code);
        return NSS_STATUS_UNAVAIL;
    }
    return ostrel::fillPasswd(answer, pwd, buf, buflen, errnop);
}

extern "C" enum nss_status _nss_ostrel_getpwent_r(struct passwd*, char*, size_t, int* errnop)
{
    // The cache is not enumerated.
    return notFound(errnop);
}
