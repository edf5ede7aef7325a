#pragma once

// Whether a record read from an answer FIFO answers the request that was
// posted. Anyone may write to the shared FIFOs, so a found user is only
// taken when it is the one asked for and has a uid of database 2's range,
// and a "not found" only when it names the asked name or uid.

#include <radius/pam_userinfo.hpp>

namespace ostrel
{

bool answersLookup(const pam_userinfo& request, const pam_userinfo& answer);
bool answersAdd(const pam_userinfo& request, const pam_userinfo& answer);
bool answersDelete(const pam_userinfo& request, const pam_userinfo& answer);

} // namespace ostrel
