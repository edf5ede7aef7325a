#include "i2c_model.hpp"

#include <linux/i2c.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "cpld_flash_state.hpp"
#include "model_value.hpp"

namespace sim::i2c
{
namespace
{

using nlohmann::json;

[[noreturn]] void bad(const std::string& what)
{
    throw std::runtime_error("i2c model: " + what);
}

// A number, or a text such as "0x6a" or "106".
long number(const json& v, const char* what)
{
    if (auto n = sim::model::number(v))
        return *n;
    bad(std::string("bad number for ") + what + ": " + v.dump());
}

// Errno from a model value: a number, an errno name ("EACCES") or "nack".
int parseErrno(const json& value)
{
    if (auto e = sim::model::errnoOf(value))
        return *e;
    bad("unknown errno " + value.dump());
}

long numberOr(const json& obj, const char* key, long fallback)
{
    auto it = obj.find(key);
    return it == obj.end() ? fallback : number(*it, key);
}

uint8_t byteOf(const json& v, const char* what)
{
    long n = number(v, what);
    if (n < -128 || n > 255)
        bad(std::string(what) + " out of byte range: " + v.dump());
    return static_cast<uint8_t>(n);
}

int address(const json& v)
{
    long a = number(v, "address");
    if (a < 0 || a > 0x7f)
        bad("address out of 7-bit range: " + v.dump());
    return static_cast<int>(a);
}

// Bytes from an array of numbers, or from a text (its characters), padded
// with fill up to width when width is given.
std::vector<uint8_t> bytesOf(const json& v, const char* what, std::size_t width = 0,
                             uint8_t fill = 0)
{
    std::vector<uint8_t> out;
    if (v.is_string())
    {
        for (char c : v.get<std::string>())
            out.push_back(static_cast<uint8_t>(c));
    }
    else if (v.is_array())
    {
        for (const auto& b : v)
            out.push_back(byteOf(b, what));
    }
    else
    {
        bad(std::string(what) + " must be a text or an array of bytes");
    }
    if (width)
    {
        if (out.size() > width)
            bad(std::string(what) + " longer than " + std::to_string(width) + " bytes");
        out.resize(width, fill);
    }
    return out;
}

void put(RegisterFile& dev, std::size_t offset, const std::vector<uint8_t>& data)
{
    if (offset + data.size() > dev.bytes.size())
        bad("data beyond the register file at address " + std::to_string(dev.address));
    std::copy(data.begin(), data.end(), dev.bytes.begin() + static_cast<long>(offset));
}

RegisterFile registerFile(int addr, std::size_t size, int pointerWidth = 1)
{
    RegisterFile dev;
    dev.address = addr;
    dev.pointerWidth = pointerWidth;
    dev.bytes.assign(size, 0);
    return dev;
}

Fault faultOf(const json& f, int defaultAddress)
{
    Fault fault;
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
    fault.times = static_cast<int>(numberOr(f, "times", -1));
    if ((fault.error != 0) + (fault.shortLength >= 0) + fault.incomplete != 1)
        bad("a fault needs exactly one of \"error\", \"short\" and \"incomplete\": " + f.dump());
    return fault;
}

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

// A CPLD configuration flash; its state file is attached by the caller.
void addCpldFlash(Bus& bus, const json& d, const std::string& backingDir, int busNumber)
{
    CpldFlash flash;
    flash.address = d.contains("address") ? address(d["address"]) : 0x40;
    const long pages = numberOr(d, "pages", 4096);
    if (pages < 1 || pages > (1L << 20))
        bad("cpld-flash pages must be 1..1048576");
    flash.pages = static_cast<uint32_t>(pages);
    flash.statePath =
        d.value("state_file", backingDir + "/cpld-flash-" + std::to_string(busNumber) + "-" +
                                  std::to_string(flash.address));
    flash.fill = byteOf(d.value("fill", json(0)), "fill");
    const long busy = numberOr(d, "busy_reads", 0);
    if (busy < 0)
        bad("busy_reads must not be negative");
    flash.busyReads = static_cast<uint32_t>(busy);
    flash.badPage = numberOr(d, "bad_page", -1);
    flash.neverDone = d.value("never_done", false);
    const long doneBusy = numberOr(d, "done_busy_reads", 0);
    const long eraseSettle = numberOr(d, "erase_settle_us", 0);
    const long pageSettle = numberOr(d, "page_settle_us", 0);
    if (doneBusy < 0 || eraseSettle < 0 || pageSettle < 0)
        bad("done_busy_reads and the settle times must not be negative");
    flash.doneBusyReads = static_cast<uint32_t>(doneBusy);
    flash.eraseSettleNs = static_cast<uint64_t>(eraseSettle) * 1000;
    flash.pageSettleNs = static_cast<uint64_t>(pageSettle) * 1000;
    bus.flashes.push_back(std::move(flash));
}

CpldFlash* flashAt(Bus& bus, uint16_t addr, uint16_t flags)
{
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
        if (f.times == 0)
            continue;
        if (f.address >= 0 && f.address != addr)
            continue;
        if (f.command >= 0 && f.command != command)
            continue;
        if ((f.on == Fault::On::Read && !read) || (f.on == Fault::On::Write && read))
            continue;
        if (!read && f.shortLength >= 0)
            continue; // a short read says nothing about writes
        return &f;
    }
    return nullptr;
}

void fire(Fault& f)
{
    if (f.times > 0)
        --f.times;
}

} // namespace

BusModel parseModel(const json& doc, const std::string& modelDir)
{
    if (!doc.is_object())
        bad("the model must be an object");
    BusModel model;
    model.backingDir = doc.value("backing_dir", modelDir);
    model.logPath = doc.value("log", "");
    const json buses = doc.value("buses", json::object());
    for (const auto& [key, b] : buses.items())
    {
        const long n = number(json(key), "bus");
        if (n < 0 || n > 0xfffff)
            bad("bad bus number " + key);
        Bus& bus = model.buses[static_cast<int>(n)];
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
        for (std::size_t i = 0; i < addresses.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (addresses[i] == addresses[j])
                    bad("two devices at address " + std::to_string(addresses[i]) + " on bus " +
                        key);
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
    return transfer(bus, msgs, count, done);
}

int transfer(Bus& bus, const Message* msgs, std::size_t count, std::size_t& done)
{
    bus.notes.clear();
    done = 0;
    CpldFlash* counted = nullptr;
    for (std::size_t i = 0; i < count; ++i, done = i)
    {
        const Message& m = msgs[i];
        const bool read = m.flags & I2C_M_RD;
        if (CpldFlash* flash = flashAt(bus, m.addr, m.flags))
        {
            if (flash != counted)
            {
                ++flash->state->transfers;
                counted = flash;
            }
            Fault* f = fault(bus, m.addr, read || m.len == 0 ? -1 : m.buf[0], read);
            if (f && (f->error || f->incomplete))
            {
                fire(*f);
                return f->error;
            }
            flashMessage(*flash, m, bus.notes);
            continue;
        }
        RegisterFile* dev = device(bus, m.addr, m.flags);
        const std::size_t size = dev ? dev->bytes.size() : 0;

        int command = -1;
        if (dev && read)
        {
            command = static_cast<int>(dev->pointer);
        }
        else if (dev && m.len >= dev->pointerWidth)
        {
            command = dev->pointerWidth == 1 ? m.buf[0] : (m.buf[0] << 8 | m.buf[1]);
            command = static_cast<int>(static_cast<std::size_t>(command) % size);
        }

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
                delivered =
                    std::min<std::size_t>(delivered, static_cast<std::size_t>(f->shortLength));
            }
            for (std::size_t k = 0; k < m.len; ++k)
            {
                if (k < delivered)
                {
                    m.buf[k] = dev->bytes[dev->pointer];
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
