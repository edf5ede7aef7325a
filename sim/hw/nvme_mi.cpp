// "nvme-mi" devices: an NVMe-MI endpoint and its VPD.

#include <string>
#include <vector>

#include "i2c_model.hpp"
#include "model_parse.hpp"

namespace sim::i2c
{

using nlohmann::json;
using namespace parse;

// An NVMe-MI endpoint: the basic management command data at its address
// (status block from offset 0, identification block from offset 8) and
// the VPD with the model name at offset 0x2e of its second address.
void addNvmeMi(Bus& bus, const json& d)
{
    RegisterFile mi = registerFile(d.contains("address") ? address(d["address"]) : 0x6a, 256);
    mi.bytes[0] = 6;
    mi.bytes[1] = byteOf(d.value("status_flags", json(0xbf)), "status_flags");
    mi.bytes[2] = byteOf(d.value("smart_warnings", json(0xff)), "smart_warnings");
    mi.bytes[3] = byteOf(d.value("temperature", json(0)), "temperature");
    mi.bytes[4] = byteOf(d.value("drive_life_used", json(0)), "drive_life_used");
    mi.bytes[5] = byteOf(d.value("warning_temperature", json(0)), "warning_temperature");
    mi.bytes[8] = 22;
    if (auto it = d.find("vendor_id"); it != d.end())
    {
        if (it->is_array())
        {
            put(mi, 9, bytesOf(*it, "vendor_id", 2));
        }
        else
        {
            long id = number(*it, "vendor_id");
            mi.bytes[9] = static_cast<uint8_t>(id >> 8);
            mi.bytes[10] = static_cast<uint8_t>(id);
        }
    }
    put(mi, 11, bytesOf(d.value("serial", json("")), "serial", 20, ' '));
    bus.devices.push_back(std::move(mi));

    auto vpdAddress = d.find("vpd_address");
    if (vpdAddress != d.end() && vpdAddress->is_null())
        return;
    RegisterFile vpd = registerFile(vpdAddress == d.end() ? 0x53 : address(*vpdAddress), 256);
    put(vpd, 0x2e, bytesOf(d.value("model", json("")), "model", 39, ' '));
    bus.devices.push_back(std::move(vpd));
}

} // namespace sim::i2c
