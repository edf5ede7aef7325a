/*
 * Fills a passwd record from palvend's answer, copying its texts into the caller's buffer. The
 * name goes in as pw_name and privname as pw_passwd, with an empty gecos, home "/" and shell
 * "/bin/sh".
 */
#include <ostrel/passwd_entry.hpp>

#include <cerrno>
#include <cstring>

namespace ostrel
{

namespace
{

constexpr const char* gecos = "";
constexpr const char* home = "/";
constexpr const char* shell = "/bin/sh";

} // namespace

nss_status fillPasswd(const pam_userinfo& answer, passwd* pwd, char* buf, size_t buflen,
                      int* errnop)
{
    const char* texts[] = {answer.uname, answer.privname, gecos, home, shell};
    char** fields[] = {&pwd->pw_name, &pwd->pw_passwd, &pwd->pw_gecos, &pwd->pw_dir,
                       &pwd->pw_shell};
    // Each text is counted with its NUL: "vera" and "priv-vera" need 5+10+1+2+8 = 26 bytes.
    size_t need = 0;
    for (const char* t : texts)
        need += std::strlen(t) + 1;
    // A buffer that is too small gets nothing written and returns ERANGE with NSS_STATUS_TRYAGAIN,
    // the NSS way of asking for a larger one.
    if (need > buflen)
    {
        *errnop = ERANGE;
        return NSS_STATUS_TRYAGAIN;
    }
    char* p = buf;
    for (size_t i = 0; i < 5; ++i)
    {
        size_t n = std::strlen(texts[i]) + 1;
        std::memcpy(p, texts[i], n);
        *fields[i] = p;
        p += n;
    }
    pwd->pw_uid = answer.uid;
    pwd->pw_gid = radiusGid;
    *errnop = 0;
    return NSS_STATUS_SUCCESS;
}

} // namespace ostrel
