#pragma once

// palvend's three user databases: rings of 16 cached users, each handing
// out uids from its own range, and the request handling on them.

#include <radius/pam_userinfo.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace palvend
{

inline constexpr int dbCount = PAM_DB_COUNT;
inline constexpr int slotCount = 16;

struct userdb_ctl
{
    int32_t next_slot;
    int32_t next_uid;
    int32_t first_uid;
    int32_t last_uid;
};

struct Outcome
{
    // The answer to post, if any (names that overflow get none).
    std::optional<pam_userinfo> answer;
    // A lookup by name missed: probe the RADIUS server for this name.
    std::optional<std::string> probe;
};

class UserDb
{
  public:
    UserDb();

    Outcome handle(const pam_userinfo& request);

    const userdb_entry& slot(int db, int index) const { return slots_[db][index]; }
    const userdb_ctl& control(int db) const { return ctl_[db]; }

  private:
    // Slot index holding the name (at most 68 bytes of the field read),
    // searched in scan order; -1 when none.
    int findName(int db, const char* name) const;
    int findUid(int db, uint32_t uid) const;
    void add(int db, const pam_userinfo& request, pam_userinfo& answer);
    void purge_otherdb_user(const char* name, int db);
    int removeName(int db, const char* name);

    std::array<std::array<userdb_entry, slotCount>, dbCount> slots_{};
    std::array<userdb_ctl, dbCount> ctl_;
};

} // namespace palvend
