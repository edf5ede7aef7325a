#pragma once

// A connection to the system bus served on a thread of its own, so that a
// test's client calls to it are synchronous.

#include <dbus/bus.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace sim
{

// Runs a connection's loop on a thread; work on its objects goes through
// run(). A setup that throws makes the constructor throw.
class BusThread
{
  public:
    explicit BusThread(std::function<void(dbus::Bus&)> setup = {})
    {
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, setup, &ready] {
            try
            {
                bus_ = dbus::Bus::openSystem();
                if (setup)
                    setup(bus_);
                unique_ = bus_.uniqueName();
            }
            catch (...)
            {
                ready.set_exception(std::current_exception());
                return;
            }
            ready.set_value();
            loop();
        });
        try
        {
            started.get();
        }
        catch (...)
        {
            thread_.join();
            throw;
        }
    }
    ~BusThread()
    {
        stop_ = true;
        thread_.join();
    }

    void run(std::function<void()> f)
    {
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back([&] {
                try
                {
                    f();
                    done.set_value();
                }
                catch (...)
                {
                    done.set_exception(std::current_exception());
                }
            });
        }
        finished.get();
    }

    dbus::Bus& bus() { return bus_; }
    const std::string& uniqueName() const { return unique_; }

  private:
    void loop()
    {
        while (!stop_)
        {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(tasks_);
            }
            for (auto& t : tasks)
                t();
            bus_.flush();
            while (bus_.process())
                ;
            bus_.wait(5'000);
        }
    }

    dbus::Bus bus_;
    std::string unique_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    std::atomic<bool> stop_ = false;
};

} // namespace sim
