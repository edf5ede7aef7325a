/*
 * Turns a JSON bus model into buses of register-file devices, CPLD flashes, node states, faults,
 * claimed addresses and a ready flag, then plays I2C message lists against them. transfer takes
 * messages in order: those for an attached flash go to flashMessage, and the rest read or write a
 * register file through its register pointer. Before each message the first matching fault is
 * looked up by address, command and direction; error and incomplete faults end the transfer, short
 * faults cut reads, and each firing uses up one of its times. Unless a fault fires first, a
 * message to an address with no device or flash ends the transfer with ENXIO.
 */
#include "i2c_model.hpp"

#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sim/cpld_flash_state.hpp>
#include "model_parse.hpp"
#include "model_value.hpp"

namespace sim::i2c
{
namespace
{

using nlohmann::json;
using namespace parse;

// Errno from a model value: a number, an errno name ("EACCES") or "nack".
int parseErrno(const json& value)
{
    // Values errnoOf cannot read are reported through bad together with the offending JSON.
    if (auto e = sim::model::errnoOf(value))
        return *e;
    bad("unknown errno " + value.dump());
}

Fault faultOf(const json& f, int defaultAddress)
{
    Fault fault;
    // A fault listed on a device defaults to that device's address; -1 for address or command
    // means any.
    fault.address = f.contains("address") ? address(f["address"]) : defaultAddress;
    fault.command = static_cast<int>(numberOr(f, "command", -1));
    const std::string on = f.value("on", "any");
    if (on == "read")
        fault.on = Fault::On::Read;
    else if (on == "write")
        fault.on = Fault::On::Write;
    else if (on != "any")
        bad("fault \"on\" must be read, write or any");
    if (f.contains("error"))
        fault.error = parseErrno(f["error"]);
    fault.shortLength = static_cast<int>(numberOr(f, "short", -1));
    fault.incomplete = f.value("incomplete", false);
    // times counts how often the fault may still fire; the default of -1 never runs out.
    fault.times = static_cast<int>(numberOr(f, "times", -1));
    // Exactly one effect is allowed, so giving both "error" and "short" fails; an "error" that
    // resolves to 0 counts as absent.
    if ((fault.error != 0) + (fault.shortLength >= 0) + fault.incomplete != 1)
        bad("a fault needs exactly one of \"error\", \"short\" and \"incomplete\": " + f.dump());
    return fault;
}

CpldFlash* flashAt(Bus& bus, uint16_t addr, uint16_t flags)
{
    // Ten-bit addresses never reach a flash, and a flash without mapped state is skipped, so its
    // messages fall through to the register devices.
    if (flags & I2C_M_TEN)
        return nullptr;
    for (auto& flash : bus.flashes)
        if (flash.address == addr && flash.state)
            return &flash;
    return nullptr;
}

RegisterFile* device(Bus& bus, uint16_t addr, uint16_t flags)
{
    if (flags & I2C_M_TEN)
        return nullptr;
    for (auto& dev : bus.devices)
        if (dev.address == addr)
            return &dev;
    return nullptr;
}

Fault* fault(Bus& bus, int addr, int command, bool read)
{
    for (auto& f : bus.faults)
    {
        // A fault whose times reached 0 is used up; the first remaining match in list order wins,
        // so a bus's device faults come before its bus-wide ones.
        if (f.times == 0)
            continue;
        if (f.address >= 0 && f.address != addr)
            continue;
        if (f.command >= 0 && f.command != command)
            continue;
        if ((f.on == Fault::On::Read && !read) || (f.on == Fault::On::Write && read))
            continue;
        // Short faults skip writes, so a write can still match a later fault in the list.
        if (!read && f.shortLength >= 0)
            continue; // a short read says nothing about writes
        return &f;
    }
    return nullptr;
}

void fire(Fault& f)
{
    // Negative counts are never decremented, so unlimited faults stay unlimited.
    if (f.times > 0)
        --f.times;
}

} // namespace

BusModel parseModel(const json& doc, const std::string& modelDir)
{
    if (!doc.is_object())
        bad("the model must be an object");
    BusModel model;
    // Without "backing_dir", flash state files go to the model's own directory.
    model.backingDir = doc.value("backing_dir", modelDir);
    model.logPath = doc.value("log", "");
    const json buses = doc.value("buses", json::object());
    for (const auto& [key, b] : buses.items())
    {
        const long n = number(json(key), "bus");
        if (n < 0 || n > 0xfffff)
            bad("bad bus number " + key);
        Bus& bus = model.buses[static_cast<int>(n)];
        // Without "nodes" a bus has only its dash node, present; a node whose state is ENOENT is
        // left out.
        const json nodes = b.value("nodes", json{{"dash", "ok"}});
        for (const auto& [form, state] : nodes.items())
        {
            NodeForm f = form == "dash" ? NodeForm::Dash : NodeForm::Slash;
            if (form != "dash" && form != "slash")
                bad("node forms are \"dash\" and \"slash\"");
            if (state == "ok")
                bus.nodes[f] = 0;
            else if (parseErrno(state) != ENOENT)
                bus.nodes[f] = parseErrno(state);
        }
        for (const auto& d : b.value("devices", json::array()))
        {
            const std::string type = d.at("type").get<std::string>();
            const std::size_t first = bus.devices.size();
            if (type == "regs")
                addRegs(bus, d);
            else if (type == "backplane")
                addBackplane(bus, d);
            else if (type == "nvme-mi")
                addNvmeMi(bus, d);
            else if (type == "cpld-flash")
                addCpldFlash(bus, d, model.backingDir, static_cast<int>(n));
            else
                bad("unknown device type " + type);
            // Device faults default to the flash's address for cpld-flash, otherwise to the first
            // register file the entry added, such as the base CPLD of a backplane.
            const int own =
                type == "cpld-flash" ? bus.flashes.back().address : bus.devices[first].address;
            for (const auto& f : d.value("faults", json::array()))
                bus.faults.push_back(faultOf(f, own));
        }
        std::vector<int> addresses;
        for (const auto& dev : bus.devices)
            addresses.push_back(dev.address);
        for (const auto& flash : bus.flashes)
            addresses.push_back(flash.address);
        // Register files and flashes share one address space per bus; any repeated address is
        // rejected.
        for (std::size_t i = 0; i < addresses.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (addresses[i] == addresses[j])
                    bad("two devices at address " + std::to_string(addresses[i]) + " on bus " +
                        key);
        // Bus-wide faults default to address -1, matching any address.
        for (const auto& f : b.value("faults", json::array()))
            bus.faults.push_back(faultOf(f, -1));
        for (const auto& a : b.value("claimed", json::array()))
            bus.claimed.insert(address(a));
        bus.ready = b.value("ready", true);
    }
    return model;
}

int transfer(Bus& bus, const Message* msgs, std::size_t count)
{
    std::size_t done = 0;
    // For callers that don't need the count of completed messages.
    return transfer(bus, msgs, count, done);
}

int transfer(Bus& bus, const Message* msgs, std::size_t count, std::size_t& done)
{
    // Notes describe only the latest transfer.
    bus.notes.clear();
    done = 0;
    CpldFlash* counted = nullptr;
    // done counts the messages completed; when a fault or a missing device ends the transfer, it
    // is the index of that message.
    for (std::size_t i = 0; i < count; ++i, done = i)
    {
        const Message& m = msgs[i];
        const bool read = m.flags & I2C_M_RD;
        if (CpldFlash* flash = flashAt(bus, m.addr, m.flags))
        {
            // A flash's transfer count rises once per stretch of messages to it, and again only if
            // another flash was addressed in between.
            if (flash != counted)
            {
                ++flash->state->transfers;
                counted = flash;
            }
            // For flash messages the fault command is the write's first byte, or -1 for reads and
            // empty writes; only error and incomplete faults apply, and a matching short fault is
            // neither fired nor used.
            Fault* f = fault(bus, m.addr, read || m.len == 0 ? -1 : m.buf[0], read);
            if (f && (f->error || f->incomplete))
            {
                fire(*f);
                // An incomplete fault returns 0, with done short of count.
                return f->error;
            }
            flashMessage(*flash, m, bus.notes);
            continue;
        }
        RegisterFile* dev = device(bus, m.addr, m.flags);
        const std::size_t size = dev ? dev->bytes.size() : 0;

        // Writes shorter than the pointer width keep command -1, which only any-command faults
        // match, and leave the pointer unchanged.
        int command = -1;
        if (dev && read)
        {
            command = static_cast<int>(dev->pointer);
        }
        else if (dev && m.len >= dev->pointerWidth)
        {
            // A two-byte pointer is big-endian and wraps at the device size: bytes 0x01 0x05 on a
            // 256-byte device select register 5.
            command = dev->pointerWidth == 1 ? m.buf[0] : (m.buf[0] << 8 | m.buf[1]);
            command = static_cast<int>(static_cast<std::size_t>(command) % size);
        }

        // Faults are checked before the device lookup, so an error can be injected at an address
        // with no device.
        Fault* f = fault(bus, m.addr, command, read);
        if (f && (f->error || f->incomplete))
        {
            fire(*f);
            return f->error;
        }
        if (!dev)
            return ENXIO;

        if (read)
        {
            std::size_t delivered = m.len;
            if (f)
            {
                fire(*f);
                // A short fault delivers shortLength bytes and fills the rest with 0xff; only the
                // delivered bytes move the pointer.
                delivered =
                    std::min<std::size_t>(delivered, static_cast<std::size_t>(f->shortLength));
            }
            for (std::size_t k = 0; k < m.len; ++k)
            {
                if (k < delivered)
                {
                    m.buf[k] = dev->bytes[dev->pointer];
                    // The pointer wraps: reading 2 bytes at 0xff of a 256-byte device returns
                    // bytes 0xff and 0x00 and leaves the pointer at 1.
                    dev->pointer = static_cast<unsigned>((dev->pointer + 1) % size);
                }
                else
                {
                    m.buf[k] = 0xff;
                }
            }
        }
        else if (m.len >= dev->pointerWidth)
        {
            dev->pointer = static_cast<unsigned>(command);
            for (std::size_t k = static_cast<std::size_t>(dev->pointerWidth); k < m.len; ++k)
            {
                dev->bytes[dev->pointer] = m.buf[k];
                dev->pointer = static_cast<unsigned>((dev->pointer + 1) % size);
            }
        }
    }
    return 0;
}

} // namespace sim::i2c
