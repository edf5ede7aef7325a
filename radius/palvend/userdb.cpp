/*
 * Keeps palvend's per-database rings of slotCount cached users and answers requests on them.
 * handle checks the database index and the message type, then dispatches. Lookups by name or uid
 * go through scan, which starts at the slot written last. add either updates a cached name or
 * overwrites the slot at next_slot, handing out uids that cycle through the database's range. It
 * then clears that name from every other database. Every answer has type PAM_USER_RESP.
 */
#include <palvend/userdb.hpp>

#include <cstdio>
#include <cstring>

namespace palvend
{

namespace
{

// Scan order: the newest slot first, then upwards with wrap.
template <typename F>
int scan(const userdb_ctl& ctl, F match)
{
    // With next_slot 3 the order is 2, 3, …, 15, 0, 1; with next_slot 0 it is 15, 0, …, 14.
    int start = ctl.next_slot == 0 ? slotCount - 1 : ctl.next_slot - 1;
    for (int k = 0; k < slotCount; ++k)
    {
        int i = (start + k) % slotCount;
        if (match(i))
            return i;
    }
    return -1;
}

bool sameName(const userdb_entry& e, const char* name)
{
    // Empty slots, whose uname starts with NUL, never match. Neither does a name that
    // pam_name_ends rejects, so strcmp never runs on it.
    return e.uname[0] != '\0' && pam_name_ends(name) && std::strcmp(e.uname, name) == 0;
}

void copyEntry(pam_userinfo& answer, const userdb_entry& e)
{
    // Copies the whole entry over the answer from PAM_ENTRY_OFFSET on, so userdb_entry's layout
    // must match that part of pam_userinfo.
    std::memcpy(reinterpret_cast<char*>(&answer) + PAM_ENTRY_OFFSET, &e, sizeof e);
}

} // namespace

UserDb::UserDb()
{
    for (int db = 0; db < dbCount; ++db)
    {
        const auto first = static_cast<int32_t>(PAM_DB_UIDS[db].first);
        // Each database starts at slot 0, with next_uid at the first uid of its range.
        ctl_[db] = {0, first, first, static_cast<int32_t>(PAM_DB_UIDS[db].last)};
    }
}

int UserDb::findName(int db, const char* name) const
{
    return scan(ctl_[db], [&](int i) { return sameName(slots_[db][i], name); });
}

int UserDb::findUid(int db, uint32_t uid) const
{
    return scan(ctl_[db],
                [&](int i) { return slots_[db][i].uname[0] != '\0' && slots_[db][i].uid == uid; });
}

int UserDb::removeName(int db, const char* name)
{
    int removed = 0;
    // The lambda always returns false, so scan visits every slot, and every matching slot is
    // cleared and counted.
    scan(ctl_[db], [&](int i) {
        if (sameName(slots_[db][i], name))
        {
            slots_[db][i] = userdb_entry{};
            ++removed;
        }
        return false;
    });
    return removed;
}

void UserDb::purge_otherdb_user(const char* name, int db)
{
    for (int other = 0; other < dbCount; ++other)
        if (other != db)
            removeName(other, name);
}

void UserDb::add(int db, const pam_userinfo& request, pam_userinfo& answer)
{
    userdb_ctl& ctl = ctl_[db];
    int found = findName(db, request.uname);
    if (found >= 0)
    {
        fprintf(stderr, "radiusd update Index: %d, uname: %s, priv: %s\n", ctl.next_slot,
                request.uname, request.privname);
        userdb_entry& e = slots_[db][found];
        // A name already cached only gets its privname replaced, zeroed first so that no tail of a
        // longer old value stays. Its uid and slot are kept, and next_slot and next_uid do not
        // move.
        std::memset(e.privname, 0, sizeof e.privname);
        std::strcpy(e.privname, request.privname);
        copyEntry(answer, e);
    }
    else
    {
        fprintf(stderr, "radiusd add Index: %d, uname: %s, priv: %s\n", ctl.next_slot,
                request.uname, request.privname);
        // A new name takes the slot at next_slot; once the ring is full, the 17th add to a
        // database overwrites slot 0.
        userdb_entry& e = slots_[db][ctl.next_slot];
        e = userdb_entry{};
        std::strcpy(e.uname, request.uname);
        std::strcpy(e.privname, request.privname);
        e.uid = static_cast<uint32_t>(ctl.next_uid);
        // Uids wrap: with first_uid 1000 and last_uid 1002, adds get 1000, 1001, 1002, 1000.
        ctl.next_uid = ctl.next_uid == ctl.last_uid ? ctl.first_uid : ctl.next_uid + 1;
        ctl.next_slot = ctl.next_slot == slotCount - 1 ? 0 : ctl.next_slot + 1;
    }
    answer.ret_code = PAM_RET_ADDED;
    // The purge runs after both branches, so after an add the name is cached only in this
    // database.
    purge_otherdb_user(request.uname, db);
}

Outcome UserDb::handle(const pam_userinfo& request)
{
    Outcome out;
    pam_userinfo answer{};
    answer.msg_type = PAM_USER_RESP;
    const int db = request.db_index;
    // A bad index is answered with PAM_RET_BAD_INDEX, and db_index stays 0 from answer{}.
    if (db < 0 || db >= dbCount)
    {
        answer.ret_code = PAM_RET_BAD_INDEX;
        out.answer = answer;
        return out;
    }
    answer.db_index = db;
    switch (request.msg_type)
    {
        case PAM_USER_ADD:
            // Names without their NUL: refused without an answer, nothing
            // changes.
            if (!pam_name_ends(request.uname))
            {
                fprintf(stderr, "radiusd uname buffer overflow\n");
                return out;
            }
            if (!pam_name_ends(request.privname))
            {
                fprintf(stderr, "radiusd privname buffer overflow\n");
                return out;
            }
            add(db, request, answer);
            break;
        case PAM_USER_GET_BY_NAME:
        {
            int i = findName(db, request.uname);
            if (i >= 0)
            {
                copyEntry(answer, slots_[db][i]);
                answer.ret_code = PAM_RET_FOUND;
            }
            else
            {
                // "Not found" names what was asked, so that a client can
                // tell it from the answer to another lookup.
                answer.ret_code = PAM_RET_NOT_FOUND;
                if (pam_name_ends(request.uname))
                    std::strcpy(answer.uname, request.uname);
                // The probe takes at most PAM_NAME_LEN bytes, so even a name without its NUL,
                // which is not copied into the answer, gives a bounded string.
                out.probe = std::string(request.uname, strnlen(request.uname, PAM_NAME_LEN));
            }
            break;
        }
        case PAM_USER_GET_BY_UID:
        {
            int i = findUid(db, request.uid);
            if (i >= 0)
            {
                copyEntry(answer, slots_[db][i]);
                answer.ret_code = PAM_RET_FOUND;
            }
            else
            {
                answer.ret_code = PAM_RET_NOT_FOUND;
                // A miss by uid echoes the uid asked for and starts no probe.
                answer.uid = request.uid;
            }
            break;
        }
        case PAM_USER_DEL:
            // Every slot holding the name is cleared; the answer is PAM_RET_DELETED if at least
            // one was.
            answer.ret_code =
                removeName(db, request.uname) > 0 ? PAM_RET_DELETED : PAM_RET_NOT_FOUND;
            break;
        default: answer.ret_code = PAM_RET_BAD_TYPE; break;
    }
    out.answer = answer;
    return out;
}

} // namespace palvend
