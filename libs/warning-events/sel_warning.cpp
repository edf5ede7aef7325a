#include <sorrel/sel_warning.hpp>

#include <bmc/compbook_event.hpp>

#include <dbus/bus.hpp>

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

} // namespace

int Add_CompBook_Event_Record(unsigned char /*comp*/, unsigned char* record)
{
    if (record == nullptr)
        return 0;
    try
    {
        CompBookEvent_T event;
        std::memcpy(&event, record, sizeof event);
        std::string text(event.text, strnlen(event.text, sizeof event.text));
        uint8_t flag = event.flag;
        uint8_t category = event.category;

        dbus::Bus& bus = selBus();
        dbus::Message call = bus.newMethodCall(selService, selPath, selInterface, selMethod);
        // sd-bus refuses text that is not valid UTF-8; that throws here.
        call.append(text, flag, category);
        bus.call(call);
        return 1;
    }
    catch (...)
    {
        return 0;
    }
}
