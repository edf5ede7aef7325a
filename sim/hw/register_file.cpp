// "regs" devices: a register file with its initial data.

#include <string>
#include <vector>

#include "i2c_model.hpp"
#include "model_parse.hpp"

namespace sim::i2c
{

using nlohmann::json;
using namespace parse;

// Size and pointer width are checked before anything is built. When "data" is an object, its keys
// are offsets written as text, so {"0x20": [1, 2]} stores 1 and 2 at 0x20 and 0x21. When it is an
// array or text, it is stored from offset 0. Data past the end throws.
void addRegs(Bus& bus, const json& d)
{
    const long size = numberOr(d, "size", 256);
    const long width = numberOr(d, "pointer_width", 1);
    if (size < 1 || size > 65536 || (width != 1 && width != 2))
        bad("register file needs size 1..65536 and pointer_width 1 or 2");
    RegisterFile dev = registerFile(address(d.at("address")), static_cast<std::size_t>(size),
                                    static_cast<int>(width));
    if (auto it = d.find("data"); it != d.end())
    {
        if (it->is_object())
        {
            for (const auto& [offset, bytes] : it->items())
                put(dev, static_cast<std::size_t>(number(json(offset), "data offset")),
                    bytesOf(bytes, "data"));
        }
        else
        {
            put(dev, 0, bytesOf(*it, "data"));
        }
    }
    bus.devices.push_back(std::move(dev));
}

} // namespace sim::i2c
