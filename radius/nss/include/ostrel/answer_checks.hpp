#pragma once

// Whether a record read from an answer FIFO answers the request that was
// posted. palvend answers into a FIFO whatever request names it (and anyone
// may write to the shared ones), so a lookup takes only a found user that is
// the one asked for, with a uid of database 2's range, or a "not found" that
// names the asked name or uid; an add takes only "added".

#include <radius/pam_userinfo.hpp>

namespace ostrel
{

bool answersLookup(const pam_userinfo& request, const pam_userinfo& answer);
bool answersAdd(const pam_userinfo& request, const pam_userinfo& answer);
bool answersDelete(const pam_userinfo& request, const pam_userinfo& answer);

} // namespace ostrel
