/*
 * Answers passwd lookups by name and by uid for RADIUS users by asking the user database daemon
 * about database PAM_RADIUS_DB. Each lookup first checks that RADIUS is enabled and builds a
 * request. It hands the request to callPalvend with answersLookup as the answer check, and turns a
 * found answer into a passwd with fillPasswd. A QuietScope sends the module's messages to syslog,
 * because these lookups run inside other programs.
 */
#include <ostrel/answer_checks.hpp>
#include <ostrel/answer_queue.hpp>
#include <radius/kelsor_binding.hpp>
#include "nss_ostrel.hpp"
#include "palvend_call.hpp"
#include <radius/pam_helper.hpp>
#include <ostrel/passwd_entry.hpp>
#include <radius/report.hpp>

#include <bmc/sys.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace
{

// The pause between a name that was not found and its one retry.
constexpr int probeWaitSeconds = 2;

pam_userinfo lookupRequest(uint32_t type)
{
    pam_userinfo req{};
    req.msg_type = type;
    req.db_index = PAM_RADIUS_DB;
    return req;
}

nss_status notFound(int* errnop)
{
    *errnop = ENOENT;
    return NSS_STATUS_NOTFOUND;
}

} // namespace

extern "C" enum nss_status _nss_ostrel_getpwnam_r(const char* name, struct passwd* pwd, char* buf,
                                                  size_t buflen, int* errnop)
{
    // A null or empty name is not found, and neither RADIUS nor the daemon is asked.
    if (!name || !*name)
        return notFound(errnop);
    // Until this function returns, out and err go to syslog instead of the host program's stdout
    // and stderr.
    pam::QuietScope quiet;
    if (!pam::radiusEnabled())
        return notFound(errnop);
    // A name of PAM_NAME_LEN characters or more would not fit req.uname with its terminator; this
    // gives UNAVAIL rather than not found.
    if (std::strlen(name) >= PAM_NAME_LEN)
    {
        pam::warn("radius_getpwnam uname buffer overflow\n");
        return NSS_STATUS_UNAVAIL;
    }
    pam_userinfo req = lookupRequest(PAM_USER_GET_BY_NAME);
    std::strcpy(req.uname, name);
    pam_userinfo answer{};
    nss_status status = ostrel::callPalvend(req, answer, ostrel::answersLookup,
                                            {"radius_getpwnam", "post", true, pam::warn});
    if (status != NSS_STATUS_SUCCESS)
        return status;
    // After waiting 2 * 1000 ms the same request is asked once more; only a FOUND second answer
    // goes on, and anything else is not found.
    if (answer.ret_code == PAM_RET_NOT_FOUND)
    {
        // palvend probes the RADIUS server for the name now and may add it.
        bmc_sleep_ms(probeWaitSeconds * 1000);
        status = ostrel::callPalvend(req, answer, ostrel::answersLookup,
                                     {"radius_getpwnam", "openig", true, pam::warn});
        if (status != NSS_STATUS_SUCCESS)
            return status;
        if (answer.ret_code != PAM_RET_FOUND)
        {
            pam::warn("radius_getpwnam PAM User: %s : not found\n", name);
            return notFound(errnop);
        }
    }
    else if (answer.ret_code != PAM_RET_FOUND)
    {
        // Any other first answer code is reported and gives UNAVAIL.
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
    const nss_status status = ostrel::callPalvend(req, answer, ostrel::answersLookup,
                                                  {"radius_getpwuid", "post", true, pam::warn});
    if (status != NSS_STATUS_SUCCESS)
        return status;
    // Unlike the name lookup, an unknown uid is not asked again.
    if (answer.ret_code == PAM_RET_NOT_FOUND)
        return notFound(errnop);
    if (answer.ret_code != PAM_RET_FOUND)
    {
        pam::warn("radius_getpwuid PAM user return code not valid: %d\n", answer.ret_code);
        return NSS_STATUS_UNAVAIL;
    }
    return ostrel::fillPasswd(answer, pwd, buf, buflen, errnop);
}

// Enumeration always ends at once, so getpwent lists no RADIUS users.
extern "C" enum nss_status _nss_ostrel_getpwent_r(struct passwd*, char*, size_t, int* errnop)
{
    // The cache is not enumerated.
    return notFound(errnop);
}
