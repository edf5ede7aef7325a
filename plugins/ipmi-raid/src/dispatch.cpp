// Registration of the OEM command, its entry handler and the common
// validation of every request.
#include <cstdio>
#include <new>

#include <ipmid/oem_router.hpp>
#include <toskar/params.hpp>
#include <toskar/toskar.hpp>

namespace
{

constexpr uint32_t enterpriseNumber = TOSKAR_ENTERPRISE_NUMBER;
static_assert(enterpriseNumber <= 0xFFFFFF, "the enterprise number has 3 bytes");
constexpr uint8_t raidCommand = 0x7F;
// The first three request bytes are the parameter, the VDM type and one byte not read; handlers
// get only what follows, so a 7-byte request for parameter 2 gives them 4 data bytes, matching its
// table entry.
constexpr unsigned headerSize = 3; // parameter, VDM type, not used
constexpr uint8_t vdmBrcm = 0;
constexpr uint8_t vdmMscc = 1;
// A table entry of 255 skips the exact length check here and leaves it to the parameter's handler.
constexpr int handlerChecks = 255;

bool isRaid(uint8_t p)
{
    return p >= 1 && p <= 42;
}
bool isSasit(uint8_t p)
{
    return p >= 128 && p <= 143;
}
// Every RAID parameter from 1 to 42 passes here, but SAS-IT only 128 to 132 and 140 to 143, so 133
// to 139 are answered not supported before their table lengths are consulted.
bool isServed(uint8_t p)
{
    return isRaid(p) || (p >= 128 && p <= 132) || (p >= 140 && p <= 143);
}

} // namespace

// Indexed by parameter minus 1: parameter 19 reads index 18, which holds 255, so its handler
// checks the length; parameter 25 reads index 24 and needs exactly 7 data bytes.
int g_raidinfoparamlength[42] = {
    0,   4,   4,   6,   4, 6, 4,   0,   4,   4, // 1-10
    0,   6,   6,   6,   6, 6, 6,   4,   255, 6, // 11-20
    4,   4,   255, 255, 7, 5, 255, 255, 255, 7, // 21-30
    255, 6,   4,   0,   0, 0, 0,   0,   0,   4, // 31-40
    6,   255,                                   // 41-42
};

// Indexed by parameter minus 128; it has no 255 entries, so each SAS-IT length is checked exactly,
// and an entry of 0 admits only a request with no data bytes.
int g_sasitparamlength[16] = {
    0, 4, 4, 6, 4, 4, 6, 7, // 128-135
    0, 0, 0, 0, 0, 4, 4, 0, // 136-143
};

namespace toskar
{

// Maps component-manager result codes to completion bytes; 4 and 5 share 0x83, and any code not
// listed, negative ones included, becomes 0xFF.
uint8_t statusByte(int result)
{
    switch (result)
    {
        case 0: return 0x00;
        case 2: return 0x81;
        case 3: return 0x82;
        case 4:
        case 5: return 0x83;
        case 8: return 0x85;
        case 11: return 0x87;
        case 12: return 0x86;
        case 13: return 0xC7;
        case 33: return 0x89;
        case 34: return 0x8A;
        case 35: return 0x8B;
        case 36: return 0x8C;
        default: return 0xFF;
    }
}

} // namespace toskar

// Returns 0 on every path; the outcome travels in the response status. On entry *length is the
// request length, and the checks run in this order: header size, served parameter and VDM type,
// then the data length, then the handler.
int ProcessRAIDInfo(const unsigned char* request, unsigned char* response, unsigned* length)
{
    using namespace toskar;
    Out out(response, length);
    if (*length < headerSize)
    {
        out.status(status::lengthInvalid);
        return 0;
    }
    // Safe to read bytes 0 and 1 only because the length check above guaranteed at least three.
    const uint8_t param = request[0];
    const uint8_t vdm = request[1];
    if (!isServed(param) || vdm > vdmMscc)
    {
        out.status(status::notSupported);
        return 0;
    }
    // A 9-byte request for parameter 4 leaves 6 data bytes, which equals its table entry of 6.
    const unsigned dataLength = *length - headerSize;
    *length = dataLength;

    // VDM type 1 passes the check above but is always answered not supported, after a message.
    if (vdm == vdmMscc)
    {
        if (isRaid(param))
            std::printf("SELECT_VDM_MSCC_TYPE Input Parameter Data Length Invalid. Param : 0x%x "
                        "reqlen:%d\n",
                        param, static_cast<int>(dataLength));
        else
            std::printf("SELECT_VDM_MSCC_TYPE Input Parameter Data Length Invalid. Param : 0x%x\n",
                        param);
        out.status(status::notSupported);
        return 0;
    }
    if (isRaid(param))
    {
        const int expected = g_raidinfoparamlength[param - 1];
        if (expected != handlerChecks && static_cast<unsigned>(expected) != dataLength)
        {
            std::printf("SELECT_VDM_BRCM_TYPE Input Parameter Data Length Invalid. Param : 0x%x "
                        "reqlen:%d\n",
                        param, static_cast<int>(dataLength));
            out.status(status::lengthInvalid);
            return 0;
        }
    }
    else if (isSasit(param) && static_cast<unsigned>(g_sasitparamlength[param - 128]) != dataLength)
    {
        std::printf("SELECT_VDM_BRCM_TYPE Input Parameter Data Length Invalid. Param : 0x%x\n",
                    param);
        out.status(status::lengthInvalid);
        return 0;
    }

    // Success is set before the handler runs, so a handler that only writes data and a length
    // leaves it in place.
    out.status(status::success);
    // The repository handlers are asked first, so they take any parameter that the RAID or SAS-IT
    // tables also serve.
    Handler handler = repositoryHandler(param);
    if (handler == nullptr)
        handler = isRaid(param) ? raidHandler(param) : sasitHandler(param);
    // Null for RAID parameters with no case in raidHandler and for SAS-IT parameters that
    // sasitHandler does not return.
    if (handler == nullptr)
    {
        out.status(status::notSupported);
        return 0;
    }
    try
    {
        handler(Data(request + headerSize, dataLength), out);
    }
    catch (...)
    {
        // Any exception from a handler becomes a failure status instead of leaving the library
        // through the IPMI router.
        out.status(status::failure);
    }
    return 0;
}

// The command byte is ignored. Null pointers or fewer than three bytes are answered 0xC7 without
// building a response.
unsigned char handleRaidCommand(unsigned char, const unsigned char* request,
                                unsigned char* response, size_t* length)
{
    constexpr unsigned char invalidLength = 0xC7;
    if (request == nullptr || response == nullptr || length == nullptr || *length < headerSize)
        return invalidLength;
    const uint64_t given = *length;
    // The size_t length is capped at the 32-bit maximum so it fits the unsigned that
    // ProcessRAIDInfo takes.
    unsigned n = given > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(given);
    int rc = ProcessRAIDInfo(request, response, &n);
    *length = n;
    return static_cast<unsigned char>(rc & 0xFF);
}

// Runs when the library is loaded; a failed registration is printed and swallowed so that nothing
// is thrown out of a load-time constructor.
__attribute__((constructor)) void setupRaidGlobalHandler()
{
    std::fprintf(stderr, "Registering OEM:[%#08X], Cmd:[%#04X] for Raid Commands\n",
                 enterpriseNumber, raidCommand);
    try
    {
        // A lambda, not the function pointer: the handler's type information
        // then stays inside the library.
        oem::mutableRouter()->registerHandler(
            enterpriseNumber, raidCommand,
            [](uint8_t command, const uint8_t* request, uint8_t* response, size_t* length) {
                return handleRaidCommand(command, request, response, length);
            });
    }
    catch (...)
    {
        std::fputs("Registering the Raid Commands failed\n", stderr);
    }
}
