#pragma once

// One exported call of the warning summary or the component event
// repository, in the libraries that carry the per-component lock.

#include "unixlib.hpp"

namespace locking
{

// The directory under which the writers' own lock lives (in ".lock/").
constexpr const char* ownLockParent = "/var/compbook/";

// Runs operation under the component's shared lock, waited for no longer
// than the call's one bound, and for a writer (ownLock names the lock of
// what it writes) then also under the lock that only root can take, waited
// for without a bound: that one is held only around these short calls. A
// lock that fails or is refused leaves the operation to go on without it.
template <typename Operation>
int underCompBookLock(int comp, const char* ownLock, Operation operation)
{
    unixlib::CallBound bound;
    const int shared = GetCompBookLock(comp);
    const int own = ownLock != nullptr ? unixlib::ownLockIn(ownLockParent, ownLock) : -1;
    const int rc = operation();
    if (own >= 0)
        GetFileUnlock(own);
    GetCompBookUnlock(shared);
    return rc;
}

} // namespace locking
