/*
 * Turns vessik's argv into an Options value or an exit status. parseOptions walks getopt_long over
 * the short and long forms, checks each numeric argument with parseNumber, and checks the
 * combination once every option is read. Every refusal goes through fail, which prints to standard
 * error and sets status to kInvalid, while -h prints usage and sets status 0. status is written
 * only when no Options are returned.
 */
#include "options.hpp"

#include <getopt.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vessik
{
namespace
{

void usage()
{
    std::fputs("vessik performs DMA operations between the BMC and the host.\n"
               "Usage: vessik [options]\n"
               "Options:\n"
               "    -a --addr <host address>    specify the host memory address\n"
               "    -d --data <data>            specify the data pattern for upstream ops\n"
               "    -p --pattern                pattern the memory before upstream op\n"
               "    -r --read <length>          do a read (downstream) op of <length> bytes\n"
               "    -w --write <length>         do a write (upstream) op of <length> bytes\n",
               stdout);
}

// arg fills a %s in format; formats without one ignore it.
std::optional<Options> fail(int& status, const char* format, const char* arg = nullptr)
{
    std::fprintf(stderr, format, arg);
    status = kInvalid;
    return std::nullopt;
}

// The largest length whose page-rounded mapping still fits 32 bits.
uint64_t maxLength()
{
    // With 4096-byte pages this gives 0xfffff000, which rounds up to itself, while any larger
    // length rounds up to 0x100000000.
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return 0xffffffffULL - (page - 1);
}

} // namespace

// Base 0 reads a 0x prefix as hex, a leading 0 as octal, and anything else as decimal.
std::optional<uint64_t> parseNumber(const char* text, uint64_t max)
{
    // strtoull would accept leading spaces and a sign, wrapping "-1" to the top of the range, so
    // requiring a digit first refuses " 5", "-1" and the empty string.
    if (!std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    // Clearing errno means an ERANGE seen below comes from this call; *end refuses trailing text
    // such as the z of 0x10z.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value > max)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv, int& status)
{
    static const option longOptions[] = {
        {"addr", required_argument, nullptr, 'a'}, {"data", required_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},       {"pattern", no_argument, nullptr, 'p'},
        {"read", required_argument, nullptr, 'r'}, {"write", required_argument, nullptr, 'w'},
        {"reset", no_argument, nullptr, 'R'},      {nullptr, 0, nullptr, 0}};
    Options options;
    int opt;
    // Arguments are handled in order, so the first error or -h decides the outcome and later
    // arguments are never looked at.
    while ((opt = ::getopt_long(argc, argv, "a:d:hpr:w:R", longOptions, nullptr)) != -1)
    {
        switch (opt)
        {
            case 'a':
            {
                const auto address = parseNumber(optarg, UINT64_MAX);
                if (!address)
                    return fail(status, "Couldn't parse u64 arg %s.\n", optarg);
                options.address = address;
                break;
            }
            case 'd':
                if (options.data)
                    return fail(status, "Can't accept multiple data arguments, aborting.\n");
                options.data = optarg;
                break;
            case 'r':
            case 'w':
            {
                if (options.operation != Operation::None)
                    return fail(status, "Can't accept multiple commands, aborting.\n");
                const auto length = parseNumber(optarg, UINT32_MAX);
                if (!length)
                    return fail(status, "Couldn't parse u32 arg %s.\n", optarg);
                if (*length == 0)
                    return fail(status, opt == 'r' ? "Zero length read specified, aborting.\n"
                                                   : "Zero length write specified, aborting.\n");
                // Checked after the zero test and the 32-bit parse, so 0xffffffff passes
                // parseNumber but stops here.
                if (*length > maxLength())
                    return fail(status, "Length %s does not fit a mapping, aborting.\n", optarg);
                options.operation = opt == 'r' ? Operation::Read : Operation::Write;
                options.length = static_cast<uint32_t>(*length);
                break;
            }
            case 'p': options.pattern = true; break;
            case 'R': options.reset = true; break;
            case 'h':
                usage();
                status = 0;
                return std::nullopt;
            default: break; // getopt has said what it did not know
        }
    }
    // Reset needs neither an operation nor an address, so "-R" alone is accepted, and any -r or -w
    // given with it is still parsed and checked.
    if (options.operation == Operation::None && !options.reset)
        return fail(status, "No operation specified, aborting.\n");
    if (!options.reset && !options.address)
        return fail(status, "No host address specified, aborting.\n");
    // Fewer than two characters hold no whole hex pair, so decodePattern would yield no bytes;
    // this applies only when the data feeds a patterned write.
    if (!options.reset && options.operation == Operation::Write && options.pattern &&
        options.data && options.data->size() < 2)
        return fail(status, "Empty data pattern, aborting.\n");
    return options;
}

} // namespace vessik
