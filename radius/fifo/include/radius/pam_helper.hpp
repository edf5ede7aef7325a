#pragma once

// Client functions of the user-cache FIFOs, shared by palvend and
// libnss_ostrel (which exports them under these names).

#include "pam_userinfo.hpp"

#include <radcli/radcli.h>
#include <sys/select.h>
#include <sys/types.h>

#include <bmc/export.h>

extern "C" {

BMC_EXPORT int fifo_open(const char* path, int flags);
BMC_EXPORT ssize_t fifo_write(int fd, const void* buf, size_t len);
BMC_EXPORT int fifo_close(int fd);
BMC_EXPORT int fifo_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                           struct timeval* timeout);
BMC_EXPORT ssize_t fifo_read(int fd, void* buf, size_t len);

// 0 posted, -1 failed.
BMC_EXPORT int post_pam_userinfo(pam_userinfo* info, const char* path);
// Reads one whole record into `buf` (216 bytes): 0 read, 1 time-out (buffer
// untouched), -1 failure. fd <= 0: opens `path` itself; timeout_ms -1: no
// limit.
BMC_EXPORT int get_pam_userinfo(void* buf, const char* path, int fd, int timeout_ms);

// One RADIUS exchange: 0 the user exists, -1 otherwise.
BMC_EXPORT int radius_process(rc_handle* rh, VALUE_PAIR* send, int acct, int port);
// Probes the RADIUS server for the user; when it exists, asks palvend to add
// it. 0 added, -1 otherwise.
BMC_EXPORT int radiusd_username_is_exit(const char* uname);
}

namespace pam
{

// Creates a FIFO with mode 0757 without touching the file-creation mask;
// an existing one is fine. Failures are reported and the caller goes on.
void createQueue(const char* path);

// post_pam_userinfo to the FIFO `name` inside the directory open as `dir`,
// which must not be a symbolic link; `path` names it in the messages.
int postInDir(pam_userinfo* info, int dir, const char* name, const char* path);

// Removes `path` when it is a FIFO owned by root (what a root lookup that
// was killed leaves of its own answer FIFO); anything else stays. True when
// nothing is left at `path`.
bool removeRootFifo(const char* path);

} // namespace pam
