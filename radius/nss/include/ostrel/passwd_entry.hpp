#pragma once

#include <radius/pam_userinfo.hpp>

#include <nss.h>
#include <pwd.h>

namespace ostrel
{

inline constexpr gid_t radiusGid = 10;

// Fills `pwd` inside `buf` from a found answer: name, privilege name as the
// password field, uid, gid 10, and fixed gecos, home and shell texts.
// NSS_STATUS_TRYAGAIN with ERANGE when `buf` is too small.
nss_status fillPasswd(const pam_userinfo& answer, passwd* pwd, char* buf, size_t buflen,
                      int* errnop);

} // namespace ostrel
