// "backplane" devices: the backplane CPLDs with their slot states.

#include <algorithm>
#include <string>
#include <vector>

#include "i2c_model.hpp"
#include "model_parse.hpp"

namespace sim::i2c
{

using nlohmann::json;
using namespace parse;

// The backplane CPLDs of one bus: CPLD c answers at base - c; register 0x11
// holds its slot count, register 0x20 + k the state of its slot k.
void addBackplane(Bus& bus, const json& d)
{
    const int base = d.contains("address") ? address(d["address"]) : 0x68;
    const long perCpld = numberOr(d, "slots_per_cpld", 8);
    if (perCpld < 1 || perCpld > 0xdf)
        bad("slots_per_cpld must be 1..223");
    const uint8_t count = d.contains("slot_count") ? byteOf(d["slot_count"], "slot_count")
                                                   : static_cast<uint8_t>(perCpld);
    const std::vector<uint8_t> states = bytesOf(d.at("slot_states"), "slot_states");
    const std::size_t cplds = std::max<std::size_t>(1, (states.size() + perCpld - 1) / perCpld);
    if (static_cast<long>(cplds) > base + 1)
        bad("backplane CPLD addresses below 0");
    for (std::size_t c = 0; c < cplds; ++c)
    {
        RegisterFile dev = registerFile(base - static_cast<int>(c), 256);
        dev.bytes[0x11] = count;
        for (long k = 0; k < perCpld; ++k)
        {
            std::size_t slot = c * perCpld + k;
            if (slot < states.size())
                dev.bytes[0x20 + k] = states[slot];
        }
        bus.devices.push_back(std::move(dev));
    }
}

} // namespace sim::i2c
