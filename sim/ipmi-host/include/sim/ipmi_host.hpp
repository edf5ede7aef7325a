#pragma once

// The IPMI daemon's side of OEM plug-ins, for tests and the simulated BMC:
// an OEM router (this library defines oem::mutableRouter()), a plug-in
// loaded with dlopen so that its constructor registers, and requests routed
// to the registered handler as the daemon routes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <bmc/export.h>
#include <ipmid/oem_router.hpp>

namespace sim::ipmi
{

using Bytes = std::vector<std::uint8_t>;

struct Answer
{
    std::uint8_t cc = 0;
    std::uint32_t enterprise = 0;
    Bytes data; // empty unless cc is 0
};

// Completion codes of the router itself.
constexpr std::uint8_t ccInvalidCommand = 0xC1;
constexpr std::uint8_t ccInvalidLength = 0xC7;
constexpr std::size_t answerBufferSize = 64 * 1024;

class BMC_EXPORT Host
{
  public:
    // Loads the plug-in (its constructor runs and registers); throws
    // std::runtime_error with dlerror's text. The plug-in stays loaded.
    explicit Host(const std::string& plugin);

    // (enterprise number, command) of every registration so far, in order.
    static std::vector<std::pair<std::uint32_t, std::uint8_t>> registrations();
    // The handler registered for them; empty when there is none.
    static oem::Handler handler(std::uint32_t enterprise, std::uint8_t command);

    // One request, the enterprise number already stripped, with a 64 KiB
    // answer buffer; 0xC1 when nothing is registered for it.
    Answer call(std::uint32_t enterprise, std::uint8_t command, const Bytes& request) const;
    // One OEM message as the daemon receives it: command, enterprise number
    // (3 bytes, least significant first), request bytes.
    Answer callMessage(const Bytes& message) const;

    // A symbol of the plug-in, or null.
    void* symbol(const char* name) const;

  private:
    void* handle_;
};

// Hex bytes separated by blanks or not ("7f 15a000 01"); throws
// std::invalid_argument on anything else.
BMC_EXPORT Bytes parseHex(const std::string& text);
BMC_EXPORT std::string hex(const std::uint8_t* bytes, std::size_t n);
// "cc=0x00 enterprise=0x00a015 length=N: 00 01 ..."
BMC_EXPORT std::string format(const Answer& answer);

} // namespace sim::ipmi
