// The BMC's own UUID, derived from the machine id.

#include "c_texts.hpp"
#include <vantic.h>

#include <bmc/export.h>

#include <string>

#include <systemd/sd-id128.h>

using namespace vantic;

namespace
{

// Fixed for good: a new value would give every BMC a new UUID.
constexpr sd_id128_t BMC_UUID_APP_ID =
    SD_ID128_MAKE(3f, 6e, 0a, 9c, 52, d1, 47, 8b, 9e, 24, c7, 1b, 80, f5, 3d, 66);

} // namespace

extern "C" BMC_EXPORT int getBMCDeviceUUID(char** out)
{
    if (!out)
        return resultBusFailure;
    sd_id128_t id;
    if (sd_id128_get_machine_app_specific(BMC_UUID_APP_ID, &id) < 0)
        return handOut("", out);
    char hex[SD_ID128_STRING_MAX];
    sd_id128_to_string(id, hex);
    return guarded([&] {
        // 8-4-4-4-12
        std::string text(hex, 32);
        for (std::size_t at : {20u, 16u, 12u, 8u})
            text.insert(at, 1, '-');
        return handOut(text, out);
    });
}
