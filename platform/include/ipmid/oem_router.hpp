#pragma once

// The IPMI daemon's OEM router as a provider library sees it: handlers are
// registered for an enterprise number and a command, and the router hands
// them each matching request with the enterprise number removed (and adds
// it to the answer). The daemon defines mutableRouter().

#include <cstddef>
#include <cstdint>
#include <functional>

namespace oem
{

using Number = std::uint32_t;
using Cmd = std::uint8_t;
// (command, request, answer, length): the length is the request's on entry
// and the answer's on return; the result is the completion code.
using Handler =
    std::function<std::uint8_t(std::uint8_t, const std::uint8_t*, std::uint8_t*, std::size_t*)>;

class Router
{
  public:
    virtual ~Router() = default;
    virtual void registerHandler(Number enterprise, Cmd command, Handler handler) = 0;
};

__attribute__((visibility("default"))) Router* mutableRouter();

} // namespace oem
