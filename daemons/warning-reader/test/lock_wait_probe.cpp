// lock-wait-probe: takes component 9's lock as tamric does (GetCompBookLock,
// bounded), in a process that can make no thread. Says "no thread" first
// (or "thread" and ends with 2 when one could be made), then "locked MS" or
// "failed ERRNO MS" with the milliseconds the call took.

#include <locking/unixlib.hpp>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <pthread.h>

namespace
{

void* nothing(void*)
{
    return nullptr;
}

long nowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

int main()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, nothing, nullptr) == 0)
    {
        pthread_join(thread, nullptr);
        std::puts("thread");
        return 2;
    }
    std::puts("no thread");
    std::fflush(stdout);
    const long start = nowMs();
    int fd = GetCompBookLock(9);
    const int error = errno;
    const long took = nowMs() - start;
    if (fd >= 0)
        std::printf("locked %ld\n", took);
    else
        std::printf("failed %d %ld\n", error, took);
    return 0;
}
