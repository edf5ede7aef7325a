#pragma once

// The exception boundary of the RAID table getters: an allocation failure is
// -2, anything the RAID library throws -4.

#include "c_result.hpp"

#include <new>

namespace vantic
{

template <typename F>
int raidGuarded(F&& f) noexcept
{
    try
    {
        return f();
    }
    catch (const std::bad_alloc&)
    {
        return resultNoMemory;
    }
    catch (...)
    {
        return resultRaidFailure;
    }
}

} // namespace vantic
