#pragma once

// Bounded waits for tests of code that waits for locks: a regression that
// makes such code wait for ever fails the test in seconds and says what it
// waited for, instead of hanging until the test's time-out.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace sim
{

// Runs f on a thread of its own and returns its result once it returns
// within `limit`. Otherwise the whole test program ends at once with a
// message naming `what`: the stuck thread cannot be taken back.
template <typename F>
auto returnsWithin(std::chrono::milliseconds limit, const std::string& what, F f)
{
    using Result = decltype(f());
    struct Shared
    {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Result result{};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, f]() mutable {
        Result r = f();
        std::lock_guard lock(shared->m);
        shared->result = std::move(r);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    if (!shared->cv.wait_for(lock, limit, [&] { return shared->done; }))
    {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return shared->result;
}

// Waits for child processes, all together at most `limit`; a child still
// running then is killed. Each child's exit status, -1 for one that did not
// exit normally or did not end in time; `what` names the wait in a message.
inline std::vector<int> waitChildren(const std::vector<pid_t>& children,
                                     std::chrono::milliseconds limit, const std::string& what)
{
    using namespace std::chrono_literals;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::vector<int> result(children.size(), -1);
    std::vector<bool> ended(children.size(), false);
    size_t left = children.size();
    while (left > 0)
    {
        for (size_t i = 0; i < children.size(); ++i)
        {
            int status = 0;
            if (ended[i] || waitpid(children[i], &status, WNOHANG) != children[i])
                continue;
            ended[i] = true;
            --left;
            result[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (left == 0)
            break;
        if (std::chrono::steady_clock::now() >= end)
        {
            std::fprintf(stderr, "FAILED: %s: %zu of %zu processes still ran after %lld ms\n",
                         what.c_str(), left, children.size(),
                         static_cast<long long>(limit.count()));
            for (size_t i = 0; i < children.size(); ++i)
                if (!ended[i])
                {
                    kill(children[i], SIGKILL);
                    waitpid(children[i], nullptr, 0);
                }
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return result;
}

} // namespace sim
