/*
 * Runs OEM IPMI plug-ins outside the daemon. One process-wide HostRouter stores each handler under
 * its (enterprise number, command) pair, and the plug-in reaches it through oem::mutableRouter().
 * Host loads the plug-in and looks handlers up in that router. A message goes through callMessage,
 * which splits off the command and enterprise number, and then through call, which runs the
 * handler against a per-thread answer buffer and copies the answer out. One mutex guards the
 * router, so registration and lookup may come from different threads.
 */
#include <sim/ipmi_host.hpp>

#include <cctype>
#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace
{

class HostRouter : public oem::Router
{
  public:
    // A second registration of the same pair replaces the handler in the map while order_ keeps
    // both entries, so registrations() lists every call in the order it came.
    void registerHandler(oem::Number enterprise, oem::Cmd command, oem::Handler handler) override
    {
        std::lock_guard lock(mutex_);
        order_.emplace_back(enterprise, command);
        handlers_[{enterprise, command}] = std::move(handler);
    }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> registrations() const
    {
        std::lock_guard lock(mutex_);
        return order_;
    }
    // Returns a copy of the handler, so the caller runs it without holding the mutex; an empty
    // Handler means nothing was registered.
    oem::Handler find(std::uint32_t enterprise, std::uint8_t command) const
    {
        std::lock_guard lock(mutex_);
        auto it = handlers_.find({enterprise, command});
        return it == handlers_.end() ? oem::Handler{} : it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> order_;
    std::map<std::pair<std::uint32_t, std::uint8_t>, oem::Handler> handlers_;
};

// The function-local static is built on first use, whenever the first registration or lookup
// comes, whatever the order in which libraries initialise.
HostRouter& router()
{
    static HostRouter r;
    return r;
}

} // namespace

namespace oem
{
Router* mutableRouter()
{
    return &router();
}
} // namespace oem

namespace sim::ipmi
{

Host::Host(const std::string& plugin)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_GLOBAL
    // lets libraries loaded afterwards resolve against the plug-in's symbols.
    handle_ = dlopen(plugin.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (handle_ == nullptr)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> Host::registrations()
{
    return router().registrations();
}

oem::Handler Host::handler(std::uint32_t enterprise, std::uint8_t command)
{
    return router().find(enterprise, command);
}

Answer Host::call(std::uint32_t enterprise, std::uint8_t command, const Bytes& request) const
{
    Answer answer;
    answer.enterprise = enterprise;
    oem::Handler h = handler(enterprise, command);
    if (!h)
    {
        answer.cc = ccInvalidCommand;
        return answer;
    }
    // One answer buffer per thread, allocated once and not cleared; the
    // handler's bytes are copied out of it.
    thread_local const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[answerBufferSize]);
    // On entry length is the request's size, and the handler overwrites it with the answer's
    // length. That length is read only when the completion code is 0, so a non-zero code leaves
    // data empty.
    std::size_t length = request.size();
    answer.cc = h(command, request.data(), buffer.get(), &length);
    if (answer.cc == 0)
    {
        if (length > answerBufferSize)
            throw std::runtime_error("handler answered more than its buffer");
        answer.data.assign(buffer.get(), buffer.get() + length);
    }
    return answer;
}

Answer Host::callMessage(const Bytes& message) const
{
    if (message.size() < 4)
    {
        Answer answer;
        answer.cc = ccInvalidLength;
        return answer;
    }
    // For example, 7f 15 a0 00 01 gives command 0x7f, enterprise 0x00a015 and the request {0x01}.
    // A message of exactly four bytes sends an empty request.
    const std::uint32_t enterprise = message[1] | message[2] << 8 | message[3] << 16;
    return call(enterprise, message[0], Bytes(message.begin() + 4, message.end()));
}

void* Host::symbol(const char* name) const
{
    return dlsym(handle_, name);
}

Bytes parseHex(const std::string& text)
{
    Bytes bytes;
    int high = -1;
    for (char c : text)
    {
        // Colons and blanks are skipped without ending a byte, so digits pair up across them: "1
        // 5" yields 0x15, and empty text yields no bytes.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex byte string: " + text);
        const int v =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0)
        {
            high = v;
        }
        else
        {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits: " + text);
    return bytes;
}

std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i)
    {
        // Four bytes hold a space, two digits and the terminator. The first byte gets no leading
        // space, so {0x7f, 0x01} becomes "7f 01".
        std::snprintf(b, sizeof b, i == 0 ? "%02x" : " %02x", bytes[i]);
        s += b;
    }
    return s;
}

std::string format(const Answer& answer)
{
    char head[80];
    std::snprintf(head, sizeof head, "cc=0x%02x enterprise=0x%06x length=%zu", answer.cc,
                  static_cast<unsigned>(answer.enterprise), answer.data.size());
    std::string s = head;
    if (!answer.data.empty())
        s += ": " + hex(answer.data.data(), answer.data.size());
    return s;
}

} // namespace sim::ipmi
