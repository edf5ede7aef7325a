#pragma once

// Where one client receives palvend's answers. The protocol does not say
// who asked, and "/var/NSSRADIUSQ" is writable by all, so a lookup answers
// through a FIFO that no other user can write to, removed afterwards:
// - a root process one of its own thread, "/var/NSSRADIUSQ.<tid>" (a root
//   FIFO left there by a killed lookup is removed first);
// - anyone else one it makes in "/var/NSSRADIUSQ.d" under a random name
//   (a name that is taken is never used; another is tried).
// It is used only when its open descriptor shows a FIFO of this process's
// user with no group or other bits; when none can be made the queue stays
// closed: there is no shared FIFO to fall back to.
// A shared FIFO ("/var/DELPAMQ") is held with an exclusive flock for the
// whole exchange, after discarding answers left over from exchanges that
// timed out.
// Each exchange also checks that a record answers its request and waits on
// otherwise: palvend answers into a FIFO whatever request names it.

#include <radius/pam_userinfo.hpp>

namespace ostrel
{

using Accept = bool (*)(const pam_userinfo& request, const pam_userinfo& answer);

enum class Exchange
{
    answered,
    noAnswer, // time-out, or the queue stayed locked by another client
    postFailed,
};

class AnswerQueue
{
  public:
    // A FIFO of this process's own.
    AnswerQueue();
    // The shared FIFO `shared`, made when missing.
    explicit AnswerQueue(const char* shared);
    ~AnswerQueue();
    AnswerQueue(const AnswerQueue&) = delete;
    AnswerQueue& operator=(const AnswerQueue&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The name that goes into `resp_queue`.
    const char* path() const { return path_; }

    // Posts `request` to palvend and waits up to `timeoutMs` for a record
    // that `accept` takes; `answer` is changed only when one came.
    Exchange exchange(const pam_userinfo& request, pam_userinfo& answer, int timeoutMs,
                      Accept accept);

  private:
    bool makeOwn();

    char path_[PAM_QUEUE_LEN] = {};
    int fd_ = -1;
    bool own_ = false;
    bool made_ = false;
};

} // namespace ostrel
