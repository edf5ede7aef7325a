#pragma once

// Where one client receives palvend's answers. The protocol does not say
// who asked, so answers must not reach another waiting process:
// - a root process answers through a FIFO of its own thread,
//   "/var/NSSRADIUSQ.<tid>" (mode 0600, removed afterwards; a root FIFO
//   left there by a killed lookup is removed first, anything else there
//   makes it use the shared FIFO);
// - everyone else shares the named FIFO and holds an exclusive flock on it
//   for the whole exchange, after discarding answers left over from
//   exchanges that timed out.
// Each exchange also checks that a record answers its request and waits on
// otherwise (the shared FIFOs are world-writable).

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
    // `shared`: the FIFO the protocol names. `ownWhenRoot`: root processes
    // use a FIFO of their own (only for "/var/NSSRADIUSQ").
    AnswerQueue(const char* shared, bool ownWhenRoot);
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
    char path_[PAM_QUEUE_LEN] = {};
    int fd_ = -1;
    bool own_ = false;
};

} // namespace ostrel
