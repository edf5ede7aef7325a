// ipmi-host: plays the IPMI daemon for one OEM plug-in. Loads the plug-in
// (its constructor registers with our router), routes each request to the
// registered handler and prints the answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <bmc/compbook_event.hpp>
#include <sim/ipmi_host.hpp>

namespace
{

void usage()
{
    std::fputs("usage: ipmi-host [--event COMP TEXT]... PLUGIN [MESSAGE...]\n"
               "  MESSAGE: hex bytes: command, enterprise number (3 bytes, least significant\n"
               "  first), request; without messages one per line from standard input.\n"
               "  --event: stores a warning record through the plug-in's\n"
               "  Add_CompBook_Event_Record before the messages.\n",
               stderr);
}

// Add_CompBook_Event_Record(unsigned char, unsigned char*), C++ linkage.
int addEvent(const sim::ipmi::Host& host, int comp, const std::string& text)
{
    using Add = int (*)(unsigned char, unsigned char*);
    auto add = reinterpret_cast<Add>(host.symbol("_Z25Add_CompBook_Event_RecordhPh"));
    if (add == nullptr)
    {
        std::fputs("ipmi-host: the plug-in has no Add_CompBook_Event_Record\n", stderr);
        return -1;
    }
    CompBookEvent_T e{};
    e.recordLength = compBookEventSize;
    e.flag = 1;
    // The record was zero-initialised, so text shorter than the field is padded with zero bytes,
    // while longer text is cut at the field's size with no terminator.
    std::memcpy(e.text, text.data(), text.size() < sizeof e.text ? text.size() : sizeof e.text);
    unsigned char record[compBookEventSize];
    // The plug-in function takes the record as a byte array of compBookEventSize bytes, so that
    // many of the struct's bytes are copied into one.
    std::memcpy(record, &e, sizeof record);
    return add(static_cast<unsigned char>(comp), record);
}

bool answer(const sim::ipmi::Host& host, const std::string& line)
{
    try
    {
        sim::ipmi::Bytes message = sim::ipmi::parseHex(line);
        // A blank or separator-only line parses to no bytes and is skipped without counting as a
        // failure.
        if (message.empty())
            return true;
        std::string text = sim::ipmi::format(host.callMessage(message));
        // Flushing before and after keeps each answer line in order with anything else written to
        // stdout, and sends it at once even when stdout is a pipe.
        std::fflush(stdout);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return true;
    }
    catch (const std::exception& e)
    {
        // A parse error or an exception from the handler marks only this message as failed; the
        // caller goes on with the next one.
        std::fprintf(stderr, "ipmi-host: %s\n", e.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::pair<int, std::string>> events;
    int i = 1;
    // Options are read only while arguments start with "--", and the first other argument is taken
    // as the plug-in path.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i)
    {
        // "--event" needs two further arguments; with fewer it falls through to the usage error.
        if (std::strcmp(argv[i], "--event") == 0 && i + 2 < argc)
        {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex or leading-zero octal. Trailing characters or a value
            // outside 0..255 are rejected.
            long comp = std::strtol(argv[i + 1], &end, 0);
            if (*end != '\0' || comp < 0 || comp > 255)
            {
                usage();
                return 2;
            }
            events.emplace_back(static_cast<int>(comp), argv[i + 2]);
            i += 2;
        }
        else if (std::strcmp(argv[i], "--") == 0)
        {
            ++i;
            break;
        }
        else
        {
            usage();
            return 2;
        }
    }
    if (i >= argc)
    {
        usage();
        return 2;
    }
    try
    {
        // Loading the plug-in runs its registrations, so events and messages are handled only
        // afterwards. A failed dlopen throws and ends with status 1.
        sim::ipmi::Host host(argv[i++]);
        for (const auto& [comp, text] : events)
        {
            int rc = addEvent(host, comp, text);
            std::fflush(stdout);
            std::printf("event: component %d, \"%s\": %d\n", comp, text.c_str(), rc);
        }
        bool ok = true;
        if (i < argc)
        {
            for (; i < argc; ++i)
                ok = answer(host, argv[i]) && ok;
        }
        else
        {
            // Without message arguments each standard-input line is one message, until end of
            // input.
            for (std::string line; std::getline(std::cin, line);)
                ok = answer(host, line) && ok;
        }
        return ok ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "ipmi-host: %s\n", e.what());
        return 1;
    }
}
