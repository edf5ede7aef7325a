#pragma once

// The records of the user-cache FIFOs: one 216-byte pam_userinfo per
// request or answer; bytes 76 to 215 of it are one cached userdb_entry.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t PAM_USER_ADD = 1;
inline constexpr uint32_t PAM_USER_GET_BY_NAME = 2;
inline constexpr uint32_t PAM_USER_GET_BY_UID = 3;
inline constexpr uint32_t PAM_USER_DEL = 4;
inline constexpr uint32_t PAM_USER_RESP = 128;

// ret_code of an answer.
inline constexpr int32_t PAM_RET_ADDED = 1;
inline constexpr int32_t PAM_RET_FOUND = 2;
inline constexpr int32_t PAM_RET_DELETED = 3;
inline constexpr int32_t PAM_RET_BAD_INDEX = -1;
inline constexpr int32_t PAM_RET_BAD_TYPE = -2;
inline constexpr int32_t PAM_RET_NOT_FOUND = -3;

// The rings (db_index 0 to PAM_DB_COUNT - 1), the uids each hands out, and
// the one of RADIUS users.
inline constexpr int PAM_DB_COUNT = 3;
struct pam_uid_range
{
    uint32_t first;
    uint32_t last;
};
inline constexpr pam_uid_range PAM_DB_UIDS[PAM_DB_COUNT] = {
    {2000, 2999}, {3000, 3999}, {5000, 5999}};
inline constexpr int32_t PAM_RADIUS_DB = 2;

inline constexpr std::size_t PAM_NAME_LEN = 68;
inline constexpr std::size_t PAM_QUEUE_LEN = 64;

inline constexpr const char* PAM_REQ_QUEUE = "/var/PAMNSSDQ";
inline constexpr const char* NSS_RESP_QUEUE = "/var/NSSRADIUSQ";
inline constexpr const char* DEL_RESP_QUEUE = "/var/DELPAMQ";
inline constexpr const char* RADIUS_RESP_QUEUE = "/var/PAMRADIUSQ";

// Where unprivileged lookups make their own answer FIFOs: a directory that
// palvend keeps root's, sticky, writable and searchable by all, not
// listable. A FIFO there is named by PAM_PRIVATE_NAME_LEN lowercase hex
// digits.
inline constexpr const char* PAM_PRIVATE_DIR = "/var/NSSRADIUSQ.d";
inline constexpr unsigned PAM_PRIVATE_DIR_MODE = 01733;
inline constexpr std::size_t PAM_PRIVATE_NAME_LEN = 16;

struct __attribute__((packed)) userdb_entry
{
    char uname[PAM_NAME_LEN];
    char privname[PAM_NAME_LEN];
    uint32_t uid;
};
static_assert(sizeof(userdb_entry) == 140);
static_assert(offsetof(userdb_entry, privname) == 68);
static_assert(offsetof(userdb_entry, uid) == 136);

struct __attribute__((packed)) pam_userinfo
{
    uint32_t msg_type;
    int32_t db_index;
    char resp_queue[PAM_QUEUE_LEN];
    int32_t ret_code;
    char uname[PAM_NAME_LEN];
    char privname[PAM_NAME_LEN];
    uint32_t uid;
};
static_assert(sizeof(pam_userinfo) == 216);
static_assert(offsetof(pam_userinfo, db_index) == 4);
static_assert(offsetof(pam_userinfo, resp_queue) == 8);
static_assert(offsetof(pam_userinfo, ret_code) == 72);
static_assert(offsetof(pam_userinfo, uname) == 76);
static_assert(offsetof(pam_userinfo, privname) == 144);
static_assert(offsetof(pam_userinfo, uid) == 212);

// The user entry part of a record (bytes 76 to 215).
inline constexpr std::size_t PAM_ENTRY_OFFSET = offsetof(pam_userinfo, uname);

// True when a fixed-size name field holds its terminating NUL.
inline bool pam_name_ends(const char* field)
{
    for (std::size_t i = 0; i < PAM_NAME_LEN; ++i)
        if (field[i] == '\0')
            return true;
    return false;
}
