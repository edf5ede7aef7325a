#include <ostrel/answer_checks.hpp>

#include <cstring>

namespace ostrel
{

namespace
{

constexpr pam_uid_range radiusUids = PAM_DB_UIDS[PAM_RADIUS_DB];

bool wellFormed(const pam_userinfo& request, const pam_userinfo& answer)
{
    return answer.msg_type == PAM_USER_RESP && answer.db_index == request.db_index &&
           pam_name_ends(answer.uname) && pam_name_ends(answer.privname);
}

bool entryIsZero(const pam_userinfo& answer)
{
    static const pam_userinfo zero{};
    return std::memcmp(reinterpret_cast<const char*>(&answer) + PAM_ENTRY_OFFSET,
                       reinterpret_cast<const char*>(&zero) + PAM_ENTRY_OFFSET,
                       sizeof(userdb_entry)) == 0;
}

// The entry names the asked uid (by uid) or name (by name).
bool namesAsked(const pam_userinfo& request, const pam_userinfo& answer)
{
    return request.msg_type == PAM_USER_GET_BY_UID ? answer.uid == request.uid
                                                   : std::strcmp(answer.uname, request.uname) == 0;
}

} // namespace

bool answersLookup(const pam_userinfo& request, const pam_userinfo& answer)
{
    if (!wellFormed(request, answer))
        return false;
    // palvend answers a lookup only "found" or "not found"; any other code
    // answers another request that named this FIFO.
    if (answer.ret_code == PAM_RET_NOT_FOUND)
        return namesAsked(request, answer);
    return answer.ret_code == PAM_RET_FOUND && namesAsked(request, answer) &&
           answer.uid >= radiusUids.first && answer.uid <= radiusUids.last;
}

bool answersAdd(const pam_userinfo& request, const pam_userinfo& answer)
{
    // An add is always answered 1.
    if (!wellFormed(request, answer) || answer.ret_code != PAM_RET_ADDED)
        return false;
    return entryIsZero(answer) || std::strcmp(answer.uname, request.uname) == 0;
}

bool answersDelete(const pam_userinfo& request, const pam_userinfo& answer)
{
    return wellFormed(request, answer);
}

} // namespace ostrel
