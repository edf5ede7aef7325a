#include <sorrel/sel_warning.hpp>

#include <bmc/compbook_event.hpp>

#include <dbus/bus.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{

constexpr const char* selService = "xyz.openbmc_project.Logging.IPMI";
constexpr const char* selPath = "/xyz/openbmc_project/Logging/IPMI";
constexpr const char* selInterface = "xyz.openbmc_project.Logging.IPMI";
constexpr const char* selMethod = "IpmiSelAddWarn";

// Opened on first use and kept for the life of the process; a failed open
// throws and is tried again by the next call.
dbus::Bus& selBus()
{
    static dbus::Bus bus = dbus::Bus::defaultSystem();
    return bus;
}

// Length of the UTF-8 sequence at text[at], or 0 when it is not one that
// sd-bus takes: well formed, shortest form, a code point up to U+10FFFF
// that is neither a UTF-16 surrogate nor a noncharacter.
size_t validSequenceAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length;
    uint32_t cp;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, cp = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, cp = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, cp = lead & 0x07u;
    else
        return 0;
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(i) & 0x3fu);
    }
    static constexpr uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
        (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe)
        return 0;
    return length;
}

// Producers write bytes, and sd-bus refuses a string that is not UTF-8:
// each byte that is not part of a valid sequence becomes '?'.
std::string validUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = validSequenceAt(text, at);
        if (length == 0)
        {
            out += '?';
            ++at;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

} // namespace

int Add_CompBook_Event_Record(unsigned char /*comp*/, unsigned char* record)
{
    if (record == nullptr)
        return 0;
    try
    {
        CompBookEvent_T event;
        std::memcpy(&event, record, sizeof event);
        std::string text =
            validUtf8(std::string(event.text, strnlen(event.text, sizeof event.text)));
        uint8_t flag = event.flag;
        uint8_t category = event.category;

        dbus::Bus& bus = selBus();
        dbus::Message call = bus.newMethodCall(selService, selPath, selInterface, selMethod);
        call.append(text, flag, category);
        bus.call(call);
        return 1;
    }
    catch (...)
    {
        return 0;
    }
}
