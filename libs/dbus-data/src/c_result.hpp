#pragma once

// Result codes and the exception boundary of the exported C functions.

#include <dbus/error.hpp>

#include <new>

namespace vantic
{

inline constexpr int resultOk = 0;
inline constexpr int resultBusFailure = -1;
inline constexpr int resultNoMemory = -2;
inline constexpr int resultRefused = -3;
inline constexpr int resultRaidFailure = -4;

// Runs f, turning every exception into a result code: allocation failures
// -2, everything else `otherFailure` (bus errors above all: -1).
template <int otherFailure = resultBusFailure, typename F>
int guarded(F&& f) noexcept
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
        return otherFailure;
    }
}

} // namespace vantic
