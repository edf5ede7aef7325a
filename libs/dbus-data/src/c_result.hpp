#pragma once

// Result codes and the exception boundary of the exported C functions.

#include <dbus/error.hpp>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace vantic
{

inline constexpr int resultOk = 0;
inline constexpr int resultBusFailure = -1;
inline constexpr int resultNoMemory = -2;
inline constexpr int resultRefused = -3;
inline constexpr int resultRaidFailure = -4;

// Runs f, turning every exception into a result code: allocation failures
// -2, everything else (bus errors above all) -1.
template <typename F>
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
        return resultBusFailure;
    }
}

// malloc'd copy of exactly `text`; NULL when the allocation fails.
inline char* copyText(std::string_view text) noexcept
{
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

// copyText that throws std::bad_alloc.
inline char* copyTextOrThrow(std::string_view text)
{
    char* p = copyText(text);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Hands a copy of `text` out through `out`, replacing nothing on failure.
inline int handOut(std::string_view text, char** out) noexcept
{
    char* p = copyText(text);
    if (!p)
        return resultNoMemory;
    *out = p;
    return resultOk;
}

} // namespace vantic
