#pragma once

// EINTR-safe system-call wrappers, lock files under "/var/" and whole-file
// record locks. One source, compiled into several libraries; each build
// chooses its linkage and whether the lock helpers print messages:
//   UNIXLIB_C_NAMES      export plain C names (otherwise C++ linkage)
//   UNIXLIB_SELECT       export sigwrap_select and select_sleep
//   UNIXLIB_COMPBOOK=N   provide the per-component lock, name buffer of N bytes
//   UNIXLIB_VERBOSE      print the lock helpers' messages on standard output

#include <sys/select.h>
#include <sys/types.h>

#include <bmc/export.h>

#ifdef UNIXLIB_C_NAMES
#define UNIXLIB_BEGIN extern "C" {
#define UNIXLIB_END }
#else
#define UNIXLIB_BEGIN
#define UNIXLIB_END
#endif

#ifdef UNIXLIB_SELECT
#define UNIXLIB_SELECT_API BMC_EXPORT
#else
#define UNIXLIB_SELECT_API
#endif

UNIXLIB_BEGIN

BMC_EXPORT int sigwrap_open_mode(const char* path, int flags, unsigned mode);
BMC_EXPORT int sigwrap_open(const char* path, int flags);
BMC_EXPORT int sigwrap_read(int fd, void* buf, unsigned count);
BMC_EXPORT int sigwrap_write(int fd, const void* buf, unsigned count);
BMC_EXPORT int sigwrap_flock(int fd, int operation);
BMC_EXPORT int sigwrap_close(int fd);
UNIXLIB_SELECT_API int sigwrap_select(int nfds, fd_set* readfds, fd_set* writefds,
                                      fd_set* exceptfds, struct timeval* timeout);
UNIXLIB_SELECT_API int select_sleep(long sec, long usec);

BMC_EXPORT int GetFileLock(char* name);
BMC_EXPORT int GetFileUnlock(int fd);

BMC_EXPORT int file_lock_read(int fd);
BMC_EXPORT int file_lock_write(int fd);
BMC_EXPORT int file_unlock(int fd);

#ifdef UNIXLIB_COMPBOOK
BMC_EXPORT int GetCompBookLock(int comp);
BMC_EXPORT int GetCompBookUnlock(int fd);
#endif

UNIXLIB_END

namespace unixlib
{
// How long one call of the summary or the repository waits, all together,
// for the per-component lock and the record locks of its files. Every user
// may open those files, so a holder may be a user who never lets go.
constexpr int boundedWaitMs = 2000;

// The one bound of a call, for the calling thread while this lives: it
// counts from here, and the bounded waits inside share what is left of it.
// An inner one changes nothing.
class CallBound
{
  public:
    CallBound();
    ~CallBound();
    CallBound(const CallBound&) = delete;
    CallBound& operator=(const CallBound&) = delete;

  private:
    bool outermost_;
};

// Milliseconds left of the calling thread's call bound; a whole bound
// outside a call.
int boundLeftMs();

// The lock that the system's own writers take, which no other user can:
// flock(LOCK_EX) on `name` in the directory ".lock" under `parent` (which
// ends in '/'), waited for without a bound. The directory is made here; it
// and the lock file (mode 0600) are refused unless they belong to root and
// no other user may open them, links included. The open descriptor, or -1.
int ownLockIn(const char* parent, const char* name);

// GetFileLock on a lock file in `dir` ("/var/" in production, a test's own
// directory in tests), waiting for ever (waitMs < 0) or at most waitMs.
int lockFileIn(const char* dir, const char* name, int waitMs = -1);

// A whole-file record lock (F_RDLCK or F_WRLCK) on fd, waiting at most
// waitMs; 0, or -1 (errno EAGAIN once the wait is over).
int recordLockWithin(int fd, short type, int waitMs);
} // namespace unixlib
