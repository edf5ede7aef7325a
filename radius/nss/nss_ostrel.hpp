#pragma once

#include <bmc/export.h>

#include <nss.h>
#include <pwd.h>
#include <sys/types.h>

extern "C" {

BMC_EXPORT enum nss_status _nss_ostrel_getpwnam_r(const char* name, struct passwd* pwd, char* buf,
                                                  size_t buflen, int* errnop);
BMC_EXPORT enum nss_status _nss_ostrel_getpwuid_r(uid_t uid, struct passwd* pwd, char* buf,
                                                  size_t buflen, int* errnop);
BMC_EXPORT enum nss_status _nss_ostrel_getpwent_r(struct passwd* pwd, char* buf, size_t buflen,
                                                  int* errnop);

// Asks palvend to add (or update) the user in database 2 with an empty
// privilege name: 0 done, -1 failed.
BMC_EXPORT int Add_Radius_User(const char* uname);
// Deletes the user from every database other than `index`.
BMC_EXPORT void remove_otherdb_pam_user(const char* uname, int index);
}
